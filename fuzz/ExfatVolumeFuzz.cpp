// Fuzz target: a whole exFAT volume through detection, the volume reader, the search (deleted
// folders included), browse, then restore, preview and wipe of the first finds, as the
// command-line tool runs them.
#include "exfat/ExfatFind.h"
#include "exfat/ExfatPreview.h"
#include "exfat/ExfatRestore.h"
#include "exfat/ExfatVerdict.h"
#include "exfat/ExfatVolume.h"
#include "exfat/ExfatWipe.h"
#include "fuzz/FuzzSupport.h"
#include "volume/BootSector.h"
#include "volume/Unit0.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFindsRestored = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzsupport::AttachSectorList(data, size))
        return 0;
    if (DetectFileSystem("C:") != kExfatFileSystemCode)
        return 0;
    auto volume = exfat::Volume::Open();
    if (!volume)
        return 0;
    (void)exfat::BrowseFolder(*volume, "C:\\");
    const exfat::SearchResult result = exfat::FindDeleted(*volume, "C:\\", "*", {});
    // Every find gets a verdict, and no more of it is intact than it has.
    const auto verdicts = exfat::JudgeFinds(*volume, result.finds);
    if (!verdicts || verdicts->size() != result.finds.size())
        __builtin_trap();
    for (const Verdict& verdict : *verdicts) {
        if (verdict.intactClusters > verdict.clusters)
            __builtin_trap();
    }
    const fs::path saveDir = fuzzsupport::RestoreFolder();
    for (std::size_t i = 0; i < result.finds.size() && i < kFindsRestored; ++i) {
        const exfat::FoundFile& find = result.finds[i];
        const RestoreOutcome restored =
            exfat::UndeleteFile(*volume, {find, static_cast<int>(i), saveDir}, {});
        // A restored file lands in the folder for restored files and holds no more than its
        // recorded length.
        if (!restored.written.empty() && restored.written.parent_path() != saveDir)
            __builtin_trap();
        if (restored.bytesWritten > find.Set.dataLength)
            __builtin_trap();
        (void)exfat::PreviewFoundFile(*volume, find);
    }
    if (!result.finds.empty())
        (void)exfat::WipeFinds(*volume, {result.finds.front()});
    std::error_code error;
    fs::remove_all(saveDir, error);
    return 0;
}
