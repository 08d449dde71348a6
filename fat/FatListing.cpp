// Orders and listings of found FAT files.
#include "fat/FatListing.h"
#include "volume/ResultStore.h"

#include <QString>

// With FindSortKey::None every pair compares equal, so a stable sort leaves rows as they were.
// Sizes compare as unsigned numbers: 10 against 4096 gives -1.
int CompareFindRows(const std::string& nameA, std::uint32_t sizeA, const std::string& nameB,
                    std::uint32_t sizeB, FindSortKey key) {
    switch (key) {
    case FindSortKey::Name:
        return QString::compare(QString::fromStdString(nameA), QString::fromStdString(nameB),
                                Qt::CaseInsensitive);
    case FindSortKey::Size:
        return sizeA < sizeB ? -1 : (sizeA > sizeB ? 1 : 0);
    case FindSortKey::None:
        break;
    }
    return 0;
}

std::vector<ListedFind> StoredFindsOf(const std::string& section) {
    std::vector<ListedFind> finds;
    // Without an open store the list is empty.
    if (!ResultStore)
        return finds;
    for (const std::string& key : ResultStore->ReadSection(section)) {
        // Values the parser rejects are dropped, and the store key becomes the row name.
        if (auto stored = ParseFatStoredValue(ResultStore->ReadString(section, key)))
            finds.push_back({key, std::move(*stored)});
    }
    return finds;
}
