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

void SortCaseInsensitive(std::vector<LiveFolderPath>& folders) {
    std::vector<std::pair<QString, LiveFolderPath>> keyed;
    keyed.reserve(folders.size());
    for (auto& folder : folders)
        keyed.emplace_back(QString::fromStdString(folder.path), std::move(folder));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    folders.clear();
    for (auto& [key, folder] : keyed)
        folders.push_back(std::move(folder));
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
    std::vector<LiveFolderPath> folders = CollectLiveFolders(start, hooks);
    if (!hooks.Step())
        return end(SearchStatus::Stopped);
    SortCaseInsensitive(folders);

    FatTable fat;
    const auto folderExists = [&fat](const std::string& dir) {
        return LocateFolder(fat, dir).has_value();
    };
    std::vector<FoundFile> finds;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!hooks.Step())
            return end(SearchStatus::Stopped);
        const std::string& path = folders[i].path;
        hooks.Report(i, folders.size(), path);
        finds.clear();
        if (!FindDeletedFilesAt(fat, folders[i].firstSector, [&](const FoundFile& file) {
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
    hooks.Report(folders.size(), folders.size());
    return result;
}
