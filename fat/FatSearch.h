// The disk-wide search of a FAT drive: every live folder below a start folder, deleted entries
// whose short name matches a mask, filed in the result store and the folder tree.
#pragma once

#include <string>
#include <vector>

#include "fat/FatDirectory.h"
#include "fat/FoundRecord.h"
#include "volume/FolderTree.h"
#include "volume/Responsiveness.h"
#include "volume/WildcardMask.h"

// How a search ended; the windows pick their message from it.
enum class SearchStatus {
    Done,
    Stopped,         // Stop was asked for; the finds so far stay
    FolderNotFound,  // "Folder not found !"
    MaskEmpty,       // "File or mask to find is empty !"
    MaskInvalid,     // a mask the matcher cannot use (an unclosed "[")
    BootSectorError, // "Error reading boot sector (FAT) !"
};

// A search's end and the damage it met on the way (reported also when it is Done).
struct SearchResult {
    SearchStatus status = SearchStatus::Done;
    FatVolumeDamage damage;
    // The deleted entries the search read but its mask left out: with the finds, every deleted
    // entry of the folders searched, for judging the finds against them all.
    std::vector<FatStoredValue> unmatched;
};

// The 8.3 test name of a find against a mask (letter case ignored, long name not used).
bool MatchesMask(const WildcardMask& mask, const FoundFile& file);

// True for a drive root such as "C:\" (the free-space analysis is offered only then).
bool IsDriveRoot(const std::string& folder);

// Whether a search of `startFolder` for `mask` can start: Done, or the refusal SearchDeletedFiles
// would give (a path without a drive part or a folder that is not live: FolderNotFound; a blank
// or unusable mask; a boot sector that is not FAT). Sets `CurrentDrive` and reads the geometry;
// touches neither the result store nor `DeletedFound`. `start`, when given, gets the start
// folder in section form ("C:\docs\").
SearchStatus CheckSearch(const std::string& startFolder, const std::string& mask,
                         std::string* start = nullptr);

// Searches `startFolder` (a drive path such as "C:\" or "C:\docs") and the live folders below
// it: sets `CurrentDrive` and reads the geometry, reopens `ResultStore` on "tmp.ini", resets
// `DeletedFound`, and writes every deleted entry whose short name matches `mask` under its folder,
// adding the folder to `tree` (which the caller has cleared). Same-named finds of one folder get
// their own keys, "name (2).ext" and so on in listing order; each counts in `DeletedFound`.
// Folders are searched in the case-insensitive order of their paths. Reports progress as folders
// done of all folders. Areas past the device's end and folders that cannot be read are reported
// in `damage`; the search goes on with what it can read.
SearchResult SearchDeletedFiles(const std::string& startFolder, const std::string& mask,
                                FolderTreeSink& tree, const StepHooks& hooks);
