// The working tables of found files shared by the FAT search and the NTFS windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "volume/IniTable.h"

// Found files: one section per folder path ("C:\docs\"), key = file name, value = fields.
extern std::unique_ptr<IniTable> ResultStore;
// NTFS only: section = upper-cased file name, keys = the folders holding a find of that name.
extern std::unique_ptr<IniTable> NameIndex;
// Deleted files counted by the last FAT search or NTFS scan.
extern std::int64_t DeletedFound;

// Replaces the table with a new one bound to `path` (loaded when the file exists).
void ReopenTable(std::unique_ptr<IniTable>& table, const std::string& path);

// The folder holding the working tables ("find.ini", "tmp.ini", "opt.ini"); the program folder
// in the program, any folder in tools and tests.
extern std::string WorkingTablesFolder;
std::string WorkingTablePath(const std::string& fileName);
