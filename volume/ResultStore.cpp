// Globals of the working tables.
#include "volume/ResultStore.h"

#include <filesystem>

std::unique_ptr<IniTable> ResultStore = std::make_unique<IniTable>();
std::unique_ptr<IniTable> NameIndex = std::make_unique<IniTable>();
std::int64_t DeletedFound = 0;
std::string WorkingTablesFolder;

// The old table is destroyed by this assignment, so anything still pointing at it is left
// dangling.
void ReopenTable(std::unique_ptr<IniTable>& table, const std::string& path) {
    table = std::make_unique<IniTable>(path);
}

std::string WorkingTablePath(const std::string& fileName) {
    // With no folder set, the bare name is used, which resolves against the process's current
    // directory.
    if (WorkingTablesFolder.empty())
        return fileName;
    return (std::filesystem::path(WorkingTablesFolder) / fileName).string();
}
