// Fuzz target: a whole NTFS volume through detection, geometry, the MFT load and scan, then the
// data copy, restore, preview and wipe of the first files found, as the command-line tool runs
// them.
#include "fuzz/FuzzSupport.h"
#include "ntfs/MftScan.h"
#include "ntfs/NtfsPreview.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/NtfsWipe.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/FolderTree.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kFilesCopied = 4;
constexpr std::uint64_t kCopyLimitBytes = 1 << 20;

void ExerciseFoundFile(const std::string& folder, const std::string& name, int rowIndex) {
    const auto recordOffset = StoreRecordOffset(folder, name);
    if (!recordOffset || !LoadMftFile(*recordOffset))
        return;
    std::uint64_t handed = 0;
    const CopyResult copy = CopyFileData(CurrentMftFile, kCopyLimitBytes,
                                         [&](std::span<const std::uint8_t> bytes) {
                                             handed += bytes.size();
                                             return true;
                                         },
                                         {});
    if (copy.bytesCopied != handed || handed > kCopyLimitBytes)
        __builtin_trap();

    const fs::path restoreFolder = fuzzsupport::RestoreFolder();
    const RestoreOutcome restored = UndeleteFile(folder, name, rowIndex, restoreFolder, {});
    // A restored file lands in the folder for restored files, whatever its name says.
    if (!restored.written.empty() && restored.written.parent_path() != restoreFolder)
        __builtin_trap();
    (void)PreviewFoundFile(folder, name, fuzzsupport::ScratchFolder() / "temp");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzsupport::AttachSectorList(data, size))
        return 0;
    if (DetectFileSystem("C:") != 64 || !ReadNtfsGeometry() || !ReadMftRunList())
        return 0;
    FolderTree tree;
    if (ScanMft("*", tree, {}).outcome != MftScanOutcome::Finished)
        return 0;
    fuzzsupport::ForFirstFinds(
        kFilesCopied, [](const std::string& folder, const std::string& name, int rowIndex) {
            ExerciseFoundFile(folder, name, rowIndex);
            if (rowIndex == 1)
                (void)WipeFoundFile(folder, name);
        });
    return 0;
}
