// Update-sequence fixup, attribute walk and field readers of one MFT record.
#include "ntfs/MftRecord.h"

#include "ntfs/NtfsLayout.h"
#include "platform/TextEncoding.h"
#include "volume/Endian.h"

#include <algorithm>

namespace L = ntfs_layout;

namespace {

// The array must end before the first stride's last two bytes, which it overwrites.
constexpr std::size_t kUsaLimit = L::kUsaStrideBytes - 2;
// ReadDataAttribute refuses data sizes at or above 2^62.
constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 62;

} // namespace

// The record must be a whole number of strides. The array must hold one check entry plus one saved
// pair per stride, so count is strides + 1, each entry two bytes. It must start after the count
// field, at an even offset, and end within kUsaLimit. A record of two strides needs count 3 and
// six bytes of array.
bool FixupFits(std::span<const std::uint8_t> record) {
    if (record.size() < L::kUsaStrideBytes || record.size() % L::kUsaStrideBytes != 0)
        return false;
    const std::size_t arrayOffset = Le16(record, L::kRecordUsaOffset);
    const std::size_t count = Le16(record, L::kRecordUsaCount);
    return count == record.size() / L::kUsaStrideBytes + 1 &&
           arrayOffset >= L::kRecordUsaCount + 2 && arrayOffset % 2 == 0 &&
           arrayOffset + 2 * count <= kUsaLimit;
}

// Entry 0 is the check value and is not used here. Entry i puts back the last two bytes of stride
// i, which the volume replaced with that value on write.
bool ApplyFixup(std::span<std::uint8_t> record) {
    if (!FixupFits(record))
        return false;
    const std::size_t arrayOffset = Le16(record, L::kRecordUsaOffset);
    const std::size_t strides = record.size() / L::kUsaStrideBytes;
    for (std::size_t i = 1; i <= strides; ++i) {
        const std::size_t sectorEnd = i * L::kUsaStrideBytes - 2;
        record[sectorEnd] = record[arrayOffset + 2 * i];
        record[sectorEnd + 1] = record[arrayOffset + 2 * i + 1];
    }
    return true;
}

// Records where the wanted attributes start and whether index attributes are present, then returns
// at the end marker. It also returns right after looking at the first attribute whose type exceeds
// `stopType`, so that attribute is still recorded. It returns empty when the first offset is too
// small, when a header would run past the record, or when a length is below a resident header or
// past the record's end.
std::optional<RecordAttributes> WalkAttributes(std::span<const std::uint8_t> record,
                                               std::uint32_t stopType) {
    RecordAttributes found;
    std::size_t position = Le16(record, L::kRecordFirstAttribute);
    if (position < L::kRecordMinFirstAttribute)
        return std::nullopt;
    bool haveLongName = false;
    // Every step moves on by at least the smallest attribute, so the loop ends.
    while (true) {
        if (position > record.size() || record.size() - position < 4)
            return std::nullopt;
        const std::uint32_t type = Le32(record, position + L::kAttrType);
        // The end marker ends the walk whatever follows it (the file system leaves zeros there).
        if (type == L::kAttrEndMarker)
            return found;
        const std::uint32_t length = Le32(record, position + L::kAttrLength);
        if (length < L::kResidentHeaderBytes || length > record.size() - position)
            return std::nullopt;
        switch (type) {
        case L::kAttrStandardInformation:
            // The first $STANDARD_INFORMATION is kept; for the attribute list, the last one seen
            // is kept.
            if (found.standardInformation == 0)
                found.standardInformation = position;
            break;
        case L::kAttrAttributeList:
            found.attributeList = position;
            break;
        case L::kAttrFileName: {
            // A DOS-namespace name is taken only until some other name has been seen; after that,
            // only other names replace it. Order DOS then Win32 keeps the Win32 name, and so does
            // Win32 then DOS.
            const bool dosName = IsDosName(record, position);
            if (!dosName || !haveLongName)
                found.fileName = position;
            haveLongName = haveLongName || !dosName;
            break;
        }
        case L::kAttrData:
            // Only the first unnamed $DATA is kept, the file's main stream; named streams are
            // passed over.
            if (found.data == 0 && Le8(record, position + L::kAttrNameLength) == 0)
                found.data = position;
            break;
        case L::kAttrIndexRoot:
        case L::kAttrIndexAllocation:
            found.hasIndex = true;
            break;
        default:
            break;
        }
        if (type > stopType)
            return found;
        position += length;
    }
}

bool IsDosName(std::span<const std::uint8_t> record, std::size_t attribute) {
    const auto value = ResidentValue(record, attribute);
    return value && Le8(*value, L::kFileNameNamespace) == L::kNamespaceDos;
}

std::uint64_t ReadBaseRecord(std::span<const std::uint8_t> record) {
    return RecordNumberOf(Le64(record, L::kRecordBaseReference));
}

// Entries have variable length. Decoding stops at the first entry whose length is below the
// minimum or runs past the list, and the entries before it are returned. Because each length is at
// most what remains, `position` never passes the list's size, so the subtraction in the loop test
// cannot wrap.
std::vector<AttributeListEntry> DecodeAttributeList(std::span<const std::uint8_t> list) {
    std::vector<AttributeListEntry> entries;
    std::size_t position = 0;
    while (list.size() - position >= L::kListEntryMinBytes) {
        const std::size_t length = Le16(list, position + L::kListEntryLength);
        if (length < L::kListEntryMinBytes || length > list.size() - position)
            break;
        AttributeListEntry entry;
        entry.type = Le32(list, position + L::kListEntryType);
        entry.startVcn = Le64(list, position + L::kListEntryStartVcn);
        entry.record = RecordNumberOf(Le64(list, position + L::kListEntryRecord));
        entry.named = Le8(list, position + L::kListEntryNameLength) != 0;
        entries.push_back(entry);
        position += length;
    }
    return entries;
}

// Checks in turn that the header fits, that the attribute is resident, that its length stays in
// the record, and that the value lies inside the attribute. Any failure gives empty rather than a
// span past the record.
std::optional<std::span<const std::uint8_t>> ResidentValue(std::span<const std::uint8_t> record,
                                                           std::size_t attribute) {
    if (attribute > record.size() || record.size() - attribute < L::kResidentHeaderBytes)
        return std::nullopt;
    const std::uint32_t attributeLength = Le32(record, attribute + L::kAttrLength);
    if (Le8(record, attribute + L::kAttrNonResident) != 0 ||
        attributeLength > record.size() - attribute)
        return std::nullopt;
    const std::uint32_t valueLength = Le32(record, attribute + L::kResidentValueLength);
    const std::uint32_t valueOffset = Le16(record, attribute + L::kResidentValueOffset);
    if (valueOffset > attributeLength || valueLength > attributeLength - valueOffset)
        return std::nullopt;
    return record.subspan(attribute + valueOffset, valueLength);
}

// An attribute offset of 0 means none and gives empty text, as does a value too short for its
// stated UTF-16 length. Names whose units are all below 0x80 are copied one byte per unit: "abc"
// stored as 61 00 62 00 63 00 becomes "abc". The first other unit sends the whole name to the
// general decoder.
std::string ReadFileName(std::span<const std::uint8_t> record, std::size_t attribute) {
    const auto value = attribute ? ResidentValue(record, attribute) : std::nullopt;
    if (!value)
        return {};
    const std::size_t units = Le8(*value, L::kFileNameLength);
    if (value->size() < L::kFileNameChars + 2 * units)
        return {};
    const auto* chars = reinterpret_cast<const char*>(value->data() + L::kFileNameChars);
    // Most names are ASCII: copy them without the general decoder.
    std::string name(units, '\0');
    for (std::size_t i = 0; i < units; ++i) {
        // `chars` may be signed, so the low byte is cast before the 0x80 test; the high byte only
        // needs to be non-zero.
        if (chars[2 * i + 1] != 0 || static_cast<unsigned char>(chars[2 * i]) >= 0x80)
            return platform::Utf16LeToUtf8(std::string_view(chars, 2 * units));
        name[i] = chars[2 * i];
    }
    return name;
}

std::optional<std::uint64_t> ReadParentRecord(std::span<const std::uint8_t> record,
                                              std::size_t attribute) {
    const auto reference = ReadParentReference(record, attribute);
    return reference ? std::optional(RecordNumberOf(*reference)) : std::nullopt;
}

// Returns the whole parent reference, sequence number included; ReadParentRecord keeps only the
// record number part.
std::optional<std::uint64_t> ReadParentReference(std::span<const std::uint8_t> record,
                                                 std::size_t attribute) {
    const auto value = attribute ? ResidentValue(record, attribute) : std::nullopt;
    if (!value || value->size() < L::kFileNameChars)
        return std::nullopt;
    return Le64(*value, L::kFileNameParent);
}

// The $STANDARD_INFORMATION creation time is preferred. The $FILE_NAME one is used when the former
// is absent or too short.
std::optional<std::uint64_t> ReadCreationTime(std::span<const std::uint8_t> record,
                                              const RecordAttributes& attributes) {
    if (attributes.standardInformation) {
        const auto value = ResidentValue(record, attributes.standardInformation);
        if (value && value->size() >= L::kStdInfoValueMinBytes)
            return Le64(*value, L::kStdInfoCreationTime);
    }
    if (attributes.fileName) {
        const auto value = ResidentValue(record, attributes.fileName);
        if (value && value->size() >= L::kFileNameChars)
            return Le64(*value, L::kFileNameCreationTime);
    }
    return std::nullopt;
}

// The later of the write and change times. Without a long enough $STANDARD_INFORMATION this falls
// back to the creation time, which may come from $FILE_NAME.
std::optional<std::uint64_t> ReadLastChangeTime(std::span<const std::uint8_t> record,
                                                const RecordAttributes& attributes) {
    if (attributes.standardInformation) {
        const auto value = ResidentValue(record, attributes.standardInformation);
        if (value && value->size() >= L::kStdInfoTimesBytes)
            return std::max(Le64(*value, L::kStdInfoWriteTime),
                            Le64(*value, L::kStdInfoChangeTime));
    }
    return ReadCreationTime(record, attributes);
}

// For resident data, size and initialised size both equal the value's length, and valueOffset
// counts from the record's start. For non-resident data, the header must be full-sized, the size
// must stay below 2^62, and the run list must start inside the attribute. runListOffset and
// runListEnd are offsets in the record: an attribute at 0x98 with run list offset 0x40 and length
// 0x48 gives 0xD8 to 0xE0.
std::optional<DataAttribute> ReadDataAttribute(std::span<const std::uint8_t> record,
                                               std::size_t attribute) {
    if (attribute == 0 || attribute > record.size() ||
        record.size() - attribute < L::kResidentHeaderBytes)
        return std::nullopt;
    const std::uint32_t attributeLength = Le32(record, attribute + L::kAttrLength);
    if (attributeLength > record.size() - attribute)
        return std::nullopt;
    const auto attributeBytes = record.subspan(attribute, attributeLength);
    DataAttribute data;
    const std::uint16_t flags = Le16(attributeBytes, L::kAttrFlags);
    data.compressed = (flags & L::kAttrFlagCompressed) != 0;
    data.encrypted = (flags & L::kAttrFlagEncrypted) != 0;
    data.resident = Le8(attributeBytes, L::kAttrNonResident) == 0;
    if (data.resident) {
        const auto value = ResidentValue(record, attribute);
        if (!value)
            return std::nullopt;
        data.sizeBytes = data.initializedBytes = value->size();
        data.valueOffset = static_cast<std::size_t>(value->data() - record.data());
        return data;
    }
    if (attributeLength < L::kNonResidentHeaderBytes)
        return std::nullopt;
    data.sizeBytes = Le64(attributeBytes, L::kNonResidentDataSize);
    data.initializedBytes = Le64(attributeBytes, L::kNonResidentInitializedSize);
    data.compressionUnitLog2 = Le8(attributeBytes, L::kNonResidentCompressionUnit);
    data.lowestVcn = Le64(attributeBytes, L::kNonResidentLowestVcn);
    const std::size_t runList = Le16(attributeBytes, L::kNonResidentRunListOffset);
    if (data.sizeBytes >= kLargestSize || runList >= attributeLength)
        return std::nullopt;
    // Clipping keeps readers from taking initialised bytes past the data's size.
    data.initializedBytes = std::min(data.initializedBytes, data.sizeBytes);
    data.runListOffset = attribute + runList;
    data.runListEnd = attribute + attributeLength;
    return data;
}
