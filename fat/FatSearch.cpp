// The FAT disk-wide search.
#include "fat/FatSearch.h"
#include "fat/FatText.h"
#include "fat/FoundRecord.h"
#include "fat/Unit0FAT.h"
#include "platform/Drives.h"
#include "volume/ResultStore.h"

#include <QString>

#include <algorithm>

bool MatchesMask(const WildcardMask& mask, const FoundFile& file) {
    return mask.Matches(file.MaskName);
}

bool IsDriveRoot(const std::string& folder) {
    return folder.size() == 3 && folder[1] == ':';
}

namespace {

// Folder indices in the case-insensitive order of their paths, without building them: an
// ancestor sorts before its descendants, and folders first differ within two sibling names,
// each followed by a backslash (names equal but for letter case keep walk order). Each name is
// made a QString once, not per comparison.
std::vector<std::size_t> SortedByPath(const LiveFolderWalk& walk) {
    const std::vector<LiveFolderWalk::Folder>& folders = walk.folders;
    std::vector<QString> names;
    names.reserve(folders.size());
    for (const LiveFolderWalk::Folder& folder : folders)
        names.push_back(QString::fromStdString(folder.name + "\\"));
    const auto less = [&](std::size_t a, std::size_t b) {
        if (a == b)
            return false;
        // Lift the deeper folder to the other's level.
        std::size_t x = a;
        std::size_t y = b;
        while (folders[x].depth > folders[y].depth)
            x = folders[x].parent;
        while (folders[y].depth > folders[x].depth)
            y = folders[y].parent;
        if (x == y)
            return folders[a].depth < folders[b].depth;
        while (folders[x].parent != folders[y].parent) {
            x = folders[x].parent;
            y = folders[y].parent;
        }
        const int order = QString::compare(names[x], names[y], Qt::CaseInsensitive);
        return order != 0 ? order < 0 : x < y;
    };
    std::vector<std::size_t> order(folders.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

} // namespace

SearchStatus CheckSearch(const std::string& startFolder, const std::string& mask,
                         std::string* start) {
    const auto colon = startFolder.find(':');
    if (colon == std::string::npos)
        return SearchStatus::FolderNotFound;
    if (TrimBlanks(mask).empty())
        return SearchStatus::MaskEmpty;
    if (!WildcardMask::Compile(mask))
        return SearchStatus::MaskInvalid;
    const std::string drive = platform::NormaliseDriveLetter(startFolder.substr(0, colon + 1));
    if (drive.empty())
        return SearchStatus::FolderNotFound;
    Geometry.CurrentDrive = drive;
    if (!ReadFatGeometry())
        return SearchStatus::BootSectorError;
    const std::string folder = WithTrailingBackslash(drive + startFolder.substr(colon + 1));
    if (!FolderExists(folder))
        return SearchStatus::FolderNotFound;
    if (start)
        *start = folder;
    return SearchStatus::Done;
}

SearchResult SearchDeletedFiles(const std::string& startFolder, const std::string& mask,
                                FolderTreeSink& tree, const StepHooks& hooks) {
    SearchResult result;
    const auto end = [&result](SearchStatus status) {
        result.status = status;
        return result;
    };
    std::string start;
    if (const SearchStatus refusal = CheckSearch(startFolder, mask, &start);
        refusal != SearchStatus::Done)
        return end(refusal);
    const auto compiledMask = WildcardMask::Compile(mask);
    result.damage.pastDeviceEnd = FirstAreaPastDeviceEnd();
    result.damage.fatUntrusted = !JudgeFatCopies().Trusted();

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
                                [&](const FoundFile& file) { finds.push_back(file); }))
            result.damage.unreadableFolders.push_back(path);
        // Numbered among all the folder's deleted entries, as the folder's listing numbers them;
        // the mask tests the 8.3 name, which numbering leaves alone.
        GiveDistinctNames(finds);
        std::erase_if(finds, [&](const FoundFile& file) {
            if (MatchesMask(*compiledMask, file))
                return false;
            result.unmatched.push_back(ToFatStoredValue(file));
            return true;
        });
        if (finds.empty())
            continue;
        AddFolderToTree(tree, path, *ResultStore, Geometry.CurrentDrive, folderExists);
        for (const FoundFile& file : finds)
            ResultStore->WriteString(path, file.Name, StoredValueText(file));
        DeletedFound += static_cast<std::int64_t>(finds.size());
    }
    hooks.Report(order.size(), order.size());
    return result;
}
