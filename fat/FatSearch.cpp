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

SearchStatus SearchDeletedFiles(const std::string& startFolder, const std::string& mask,
                                FolderTreeSink& tree, const StepHooks& hooks) {
    const auto colon = startFolder.find(':');
    if (colon == std::string::npos)
        return SearchStatus::FolderNotFound;
    if (TrimBlanks(mask).empty())
        return SearchStatus::MaskEmpty;
    const auto compiledMask = WildcardMask::Compile(mask);
    if (!compiledMask)
        return SearchStatus::MaskInvalid;
    const std::string drive = platform::NormaliseDriveLetter(startFolder.substr(0, colon + 1));
    if (drive.empty())
        return SearchStatus::FolderNotFound;
    Geometry.CurrentDrive = drive;
    if (!ReadFatGeometry())
        return SearchStatus::BootSectorError;
    const std::string start = WithTrailingBackslash(drive + startFolder.substr(colon + 1));
    if (!FolderExists(start))
        return SearchStatus::FolderNotFound;

    ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
    DeletedFound = 0;
    std::vector<LiveFolderPath> folders = CollectLiveFolders(start, hooks);
    if (!hooks.Step())
        return SearchStatus::Stopped;
    SortCaseInsensitive(folders);

    FatTable fat;
    const auto folderExists = [&fat](const std::string& dir) {
        return LocateFolder(fat, dir).has_value();
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!hooks.Step())
            return SearchStatus::Stopped;
        const std::string& path = folders[i].path;
        hooks.Report(i, folders.size(), path);
        FindDeletedFilesAt(fat, folders[i].firstSector, [&](const FoundFile& file) {
            if (!MatchesMask(*compiledMask, file))
                return;
            AddFolderToTree(tree, path, *ResultStore, Geometry.CurrentDrive, folderExists);
            ResultStore->WriteString(path, file.Name, StoredValueText(file));
            ++DeletedFound;
        });
    }
    hooks.Report(folders.size(), folders.size());
    return SearchStatus::Done;
}
