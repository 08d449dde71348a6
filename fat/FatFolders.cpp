// Live-folder lookups of the current FAT drive.
#include "fat/FatFolders.h"
#include "fat/FatDirectory.h"

#include <QString>

#include <algorithm>

// A colon at position 0 counts as no drive part, so ":docs" gives NoDrivePart, while "C:\docs"
// gives Found, as does any path with a colon further in.
FolderLookup CheckDrivePart(const std::string& path) {
    const auto colon = path.find(':');
    return colon == std::string::npos || colon == 0 ? FolderLookup::NoDrivePart
                                                    : FolderLookup::Found;
}

SubfolderList ListSubfolders(const std::string& path) {
    SubfolderList result;
    result.status = CheckDrivePart(path);
    if (result.status != FolderLookup::Found)
        return result;
    // The folder is resolved through this table to its first sector; an empty result means no such
    // folder.
    FatTable fat;
    const auto sector = LocateFolder(fat, path);
    if (!sector) {
        result.status = FolderLookup::FolderNotFound;
        return result;
    }
    // An unreadable directory still leaves the status Found, with no names.
    if (const auto directory = ReadDirectory(fat, *sector)) {
        for (LiveFolder& folder :
             ListLiveFolders(directory->bytes, Geometry.FileSystemCode == 32, LastDataCluster()))
            result.names.push_back(std::move(folder.name));
    }
    // Stable sort, so names equal but for letter case keep the order the directory listed them in.
    std::stable_sort(
        result.names.begin(), result.names.end(), [](const std::string& a, const std::string& b) {
            return QString::compare(QString::fromStdString(a), QString::fromStdString(b),
                                    Qt::CaseInsensitive) < 0;
        });
    return result;
}
