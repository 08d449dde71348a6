// Fuzz target: a whole FAT volume through detection, geometry, browse, the disk-wide search with
// the free-space analysis, then restore, preview and wipe of the first finds, as the command-line
// tool runs them.
#include "fat/FatBrowse.h"
#include "fat/FatPreview.h"
#include "fat/FatRestore.h"
#include "fat/FatSearch.h"
#include "fat/FatWipe.h"
#include "fat/FoundRecord.h"
#include "fat/FreeSpaceAnalysis.h"
#include "fuzz/FuzzSupport.h"
#include "volume/ResultStore.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kFindsRestored = 4;

void ExerciseFind(const std::string& section, const std::string& key, int rowIndex) {
    const auto stored = ParseFatStoredValue(ResultStore->ReadString(section, key));
    if (!stored)
        return;
    const fs::path saveDir = fuzzsupport::RestoreFolder();
    const RestoreOutcome restored =
        UndeleteFile({key, stored->Attr, stored->Size, stored->Record, rowIndex, saveDir}, {});
    // A restored file lands in the folder for restored files, whatever its name says, and holds
    // no more than the file's size.
    if (!restored.written.empty() && restored.written.parent_path() != saveDir)
        __builtin_trap();
    if (restored.bytesWritten > stored->Size)
        __builtin_trap();
    (void)PreviewFoundFile(stored->Attr, stored->Size, stored->Record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzsupport::AttachSectorList(data, size))
        return 0;
    const std::uint8_t code = DetectFileSystem("C:");
    if ((code != 16 && code != 32) || !ReadFatGeometry())
        return 0;
    (void)BrowseDir("C:\\");
    FolderTree tree;
    if (SearchDeletedFiles("C:\\", "*.*", tree, {}).status != SearchStatus::Done)
        return 0;
    (void)CheckFreeSpace("*.*", tree, {});
    fuzzsupport::ForFirstFinds(
        kFindsRestored, [](const std::string& folder, const std::string& name, int rowIndex) {
            ExerciseFind(folder, name, rowIndex);
            if (rowIndex == 1)
                (void)WipeStoredFind(folder, name);
        });
    return 0;
}
