// The FAT disk-wide search.
#include "fat/FatSearch.h"
#include "fat/FatText.h"
#include "fat/FoundRecord.h"
#include "fat/Unit0FAT.h"
#include "platform/Drives.h"
#include "volume/ResultStore.h"

#include <algorithm>

bool MatchesMask(const WildcardMask& mask, const FoundFile& file) {
    return mask.Matches(file.MaskName);
}

bool IsDriveRoot(const std::string& folder) {
    return folder.size() == 3 && folder[1] == ':';
}

namespace {

// Folder indices in the case-insensitive order of their paths.
std::vector<std::size_t> SortedByPath(const LiveFolderWalk& walk) {
    std::vector<std::size_t> order(walk.folders.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&walk](std::size_t a, std::size_t b) { return walk.PathLess(a, b); });
    return order;
}

} // namespace

SearchResult SearchDeletedFiles(const std::string& startFolder, const std::string& mask,
                                FolderTreeSink& tree, const StepHooks& hooks) {
    SearchResult result;
    const auto end = [&result](SearchStatus status) {
        result.status = status;
        return result;
    };
    const auto colon = startFolder.find(':');
    if (colon == std::string::npos)
        return end(SearchStatus::FolderNotFound);
    if (TrimBlanks(mask).empty())
        return end(SearchStatus::MaskEmpty);
    const auto compiledMask = WildcardMask::Compile(mask);
    if (!compiledMask)
        return end(SearchStatus::MaskInvalid);
    const std::string drive = platform::NormaliseDriveLetter(startFolder.substr(0, colon + 1));
    if (drive.empty())
        return end(SearchStatus::FolderNotFound);
    Geometry.CurrentDrive = drive;
    if (!ReadFatGeometry())
        return end(SearchStatus::BootSectorError);
    result.damage.pastDeviceEnd = FirstAreaPastDeviceEnd();
    const std::string start = WithTrailingBackslash(drive + startFolder.substr(colon + 1));
    if (!FolderExists(start))
        return end(SearchStatus::FolderNotFound);

    ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
    DeletedFound = 0;
    const LiveFolderWalk walk = CollectLiveFolders(start, hooks);
    result.damage.foldersTooDeep = walk.tooDeep;
    if (!hooks.Step())
        return end(SearchStatus::Stopped);
    const std::vector<std::size_t> order = SortedByPath(walk);

    FatTable fat;
    // Every folder of a path the walk gives, and each of its ancestors, is a live folder: looking
    // each up again from the root would cost a walk per tree node.
    const auto folderExists = [](const std::string&) { return true; };
    std::vector<FoundFile> finds;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!hooks.Step())
            return end(SearchStatus::Stopped);
        const std::string path = walk.PathOf(order[i]);
        hooks.Report(i, order.size(), path);
        finds.clear();
        if (!FindDeletedFilesAt(fat, walk.folders[order[i]].firstSector,
                                [&](const FoundFile& file) {
                                    if (MatchesMask(*compiledMask, file))
                                        finds.push_back(file);
                                }))
            result.damage.unreadableFolders.push_back(path);
        if (finds.empty())
            continue;
        GiveDistinctNames(finds);
        AddFolderToTree(tree, path, *ResultStore, Geometry.CurrentDrive, folderExists);
        for (const FoundFile& file : finds)
            ResultStore->WriteString(path, file.Name, StoredValueText(file));
        DeletedFound += static_cast<std::int64_t>(finds.size());
    }
    hooks.Report(order.size(), order.size());
    return result;
}
