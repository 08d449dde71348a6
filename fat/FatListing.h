// How the FAT windows list found files: the order of a sorted browse list, and the finds of one
// folder of the result store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fat/FoundRecord.h"

// The column a browse list is sorted by: names without regard to letter case, sizes as unsigned
// numbers; other columns leave rows in their order.
enum class FindSortKey { None, Name, Size };

// Negative, 0 or positive as row a sorts before, with or after row b. Pure.
int CompareFindRows(const std::string& nameA, std::uint32_t sizeA, const std::string& nameB,
                    std::uint32_t sizeB, FindSortKey key);

// A find of the result store as a list shows it.
struct ListedFind {
    std::string name; // the store key
    FatStoredValue find;
};

// The finds of `section` of `ResultStore`, in store order; wiped (empty) and malformed values are
// left out.
std::vector<ListedFind> StoredFindsOf(const std::string& section);
