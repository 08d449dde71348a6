// Listing of one folder's deleted entries.
#include "fat/FatBrowse.h"
#include "fat/FoundRecord.h"

BrowseResult BrowseDir(const std::string& path) {
    BrowseResult result;
    const auto colon = path.find(':');
    if (colon == std::string::npos || colon == 0)
        return result;
    FatTable fat;
    const auto sector = LocateFolder(fat, path);
    if (!sector)
        return result;
    result.status = BrowseStatus::Done;
    FoundRecords.clear();
    FindDeletedFilesAt(fat, *sector, [&](const FoundFile& file) {
        result.rows.push_back(file);
        FoundRecords.push_back(RowRecordText(file));
    });
    return result;
}
