// The text forms of a found FAT file: the row record of the browse list, the stored value of the
// result store, and their parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fat/FatDirectory.h"

// The row records of the browse list, one per row: "StartCluster#DirSector#EntryOffset#LfnCount#".
extern std::vector<std::string> FoundRecords;

// The four numbers of a row record or stored value.
struct ParsedRecord {
    std::uint64_t StartCluster = 0;
    std::uint64_t DirSector = 0;
    std::uint32_t EntryOffset = 0;
    std::uint32_t LfnCount = 0;
};

// The stored value of a FAT find: the four fields shown, and its record.
struct FatStoredValue {
    std::string Attr;
    std::string Date;
    std::string Time;
    std::uint32_t Size = 0;
    ParsedRecord Record;
};

// The shown fields and record of a found file.
FatStoredValue ToFatStoredValue(const FoundFile& file);

// "1234#5678#96#2#".
std::string RowRecordText(const FoundFile& file);
// "R#2005/03/07#14:14#5120#1234#5678#96#2#".
std::string StoredValueText(const FoundFile& file);
std::string StoredValueText(const FatStoredValue& find);

// Reads four "#"-terminated decimal numbers from the start of `text`. Empty when a "#" is missing
// or a field is not a decimal number in its range.
std::optional<ParsedRecord> ParseRecordFields(std::string_view text);
// The record of row `index` of `FoundRecords`.
std::optional<ParsedRecord> ParseFoundRecord(std::int64_t index);
// A stored value: the four shown fields, then the record. Empty when malformed (an empty value
// marks a wiped find).
std::optional<FatStoredValue> ParseFatStoredValue(std::string_view value);
// The record of the `ResultStore` entry (section, key).
std::optional<ParsedRecord> ParseStoredRecord(const std::string& section, const std::string& key);
