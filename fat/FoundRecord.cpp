// Row records and stored values of found FAT files.
#include "fat/FoundRecord.h"
#include "volume/ResultStore.h"

#include <charconv>
#include <limits>

std::vector<std::string> FoundRecords;

namespace {

// Takes the text up to the next "#" off `text`, and the "#". Empty when there is no "#".
std::optional<std::string_view> TakeField(std::string_view& text) {
    // When there is no "#", `text` is left as it was, so a caller can tell a missing separator
    // apart from an empty field.
    const auto hash = text.find('#');
    if (hash == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = text.substr(0, hash);
    // Dropping hash + 1 also removes the "#", so the next call starts at the next field: "12#34#"
    // gives "12" and leaves "34#".
    text.remove_prefix(hash + 1);
    return field;
}

template <typename Number> bool TakeNumber(std::string_view& text, Number& number) {
    const auto field = TakeField(text);
    // An empty field such as the middle of "1##" fails here, while TakeField alone would accept
    // it.
    if (!field || field->empty())
        return false;
    const char* end = field->data() + field->size();
    const auto result = std::from_chars(field->data(), end, number);
    // The whole field must be used and must fit the type. "12x" stops at 'x'. "-1" is rejected for
    // these unsigned types. "4294967296" is out of range for a std::uint32_t field.
    return result.ec == std::errc{} && result.ptr == end;
}

std::string RecordText(std::uint64_t startCluster, std::uint64_t dirSector,
                       std::uint32_t entryOffset, std::uint32_t lfnCount) {
    // Every field, the last included, ends in "#". TakeField needs that "#" to find the fourth
    // number: (1234, 5678, 96, 2) gives "1234#5678#96#2#".
    return std::to_string(startCluster) + "#" + std::to_string(dirSector) + "#" +
           std::to_string(entryOffset) + "#" + std::to_string(lfnCount) + "#";
}

} // namespace

FatStoredValue ToFatStoredValue(const FoundFile& file) {
    return {file.Attr,
            file.Date,
            file.Time,
            file.Size,
            {file.StartCluster, file.DirSector, file.EntryOffset, file.LfnCount}};
}

std::string RowRecordText(const FoundFile& file) {
    return RecordText(file.StartCluster, file.DirSector, file.EntryOffset, file.LfnCount);
}

std::string StoredValueText(const FoundFile& file) {
    return StoredValueText(ToFatStoredValue(file));
}

std::string StoredValueText(const FatStoredValue& find) {
    const ParsedRecord& record = find.Record;
    // The parser splits on "#", so Attr, Date and Time read back as written only when they contain
    // no "#".
    return find.Attr + "#" + find.Date + "#" + find.Time + "#" + std::to_string(find.Size) + "#" +
           RecordText(record.StartCluster, record.DirSector, record.EntryOffset, record.LfnCount);
}

std::optional<ParsedRecord> ParseRecordFields(std::string_view text) {
    ParsedRecord record;
    // The && stops at the first field that fails. Anything after the fourth "#" is ignored.
    if (TakeNumber(text, record.StartCluster) && TakeNumber(text, record.DirSector) &&
        TakeNumber(text, record.EntryOffset) && TakeNumber(text, record.LfnCount))
        return record;
    return std::nullopt;
}

std::optional<ParsedRecord> ParseFoundRecord(std::int64_t index) {
    // The sign is checked before the cast, so a negative index is never turned into a huge
    // unsigned value.
    if (index < 0 || static_cast<std::uint64_t>(index) >= FoundRecords.size())
        return std::nullopt;
    return ParseRecordFields(FoundRecords[static_cast<std::size_t>(index)]);
}

std::optional<FatStoredValue> ParseFatStoredValue(std::string_view value) {
    FatStoredValue find;
    const auto attr = TakeField(value);
    const auto date = TakeField(value);
    const auto time = TakeField(value);
    // Attr, Date and Time may be empty as long as their "#" is present, but Size must be a number.
    // An empty value fails at the first TakeField.
    if (!attr || !date || !time || !TakeNumber(value, find.Size))
        return std::nullopt;
    const auto record = ParseRecordFields(value);
    if (!record)
        return std::nullopt;
    find.Attr = *attr;
    find.Date = *date;
    find.Time = *time;
    find.Record = *record;
    return find;
}

std::optional<ParsedRecord> ParseStoredRecord(const std::string& section, const std::string& key) {
    // Only the record is kept; the shown fields and Size are parsed and then dropped.
    const auto find = ParseFatStoredValue(ResultStore->ReadString(section, key));
    if (!find)
        return std::nullopt;
    return find->Record;
}
