// The listing of one folder for the folder-browse window: its deleted entries and row records.
#pragma once

#include <string>
#include <vector>

#include "fat/FatDirectory.h"

enum class BrowseStatus {
    Done,
    FolderNotFound, // "Folder not found !"
};

struct BrowseResult {
    BrowseStatus status = BrowseStatus::FolderNotFound;
    std::vector<FoundFile> rows; // in directory order; same-named rows get "name (2).ext", ...
    FatVolumeDamage damage;      // why the rows may be incomplete
};

// Lists the deleted entries of the live folder `path` ("C:\docs") of the current drive and refills
// `FoundRecords` with one row record per row. A path without a drive part, or a folder that is not
// a live folder, gives FolderNotFound and leaves `FoundRecords` alone.
BrowseResult BrowseDir(const std::string& path);
