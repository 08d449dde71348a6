// Listing of one folder's deleted entries.
#include "fat/FatBrowse.h"
#include "fat/FatFolders.h"
#include "fat/FoundRecord.h"

// A path without a drive part is refused before any FAT read; a folder that cannot be located
// keeps the default FolderNotFound status and leaves FoundRecords as it was.
BrowseResult BrowseDir(const std::string& path) {
    BrowseResult result;
    if (CheckDrivePart(path) == FolderLookup::NoDrivePart) {
        result.status = BrowseStatus::NoDrivePart;
        return result;
    }
    FatTable fat;
    const auto sector = LocateFolder(fat, path);
    if (!sector)
        return result;
    result.status = BrowseStatus::Done;
    result.damage.pastDeviceEnd = FirstAreaPastDeviceEnd();
    result.damage.fatUntrusted = !fat.Trusted();
    if (!FindDeletedFilesAt(fat, *sector,
                            [&](const FoundFile& file) { result.rows.push_back(file); }))
        result.damage.unreadableFolders.push_back(WithTrailingBackslash(path));
    // Names are made distinct before the records are built, so each row record carries the same
    // numbered name as its row.
    GiveDistinctNames(result.rows);
    FoundRecords.clear();
    for (const FoundFile& file : result.rows)
        FoundRecords.push_back(RowRecordText(file));
    return result;
}
