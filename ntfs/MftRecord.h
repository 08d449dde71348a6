// Pure decoders of one MFT record: the update-sequence fixup, the attribute walk and the readers
// of the name, parent, creation time and data attribute. Every offset is checked against the
// record, so a damaged or hostile record never reads outside its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// True when the record's update sequence array matches the record: its count is
// size / 512 + 1 and the array lies inside the record, after the header fields.
bool FixupFits(std::span<const std::uint8_t> record);

// Writes the update sequence entries over the last two bytes of each 512-byte stride. Applying
// it twice gives the same bytes. False, and nothing changed, when the array does not fit.
bool ApplyFixup(std::span<std::uint8_t> record);

// Where the attributes the program reads lie in one record (offsets from the record start;
// 0 means absent, as no attribute starts at the record's first byte).
struct RecordAttributes {
    std::size_t standardInformation = 0;
    std::size_t fileName = 0; // the Win32 or POSIX name when there is one, otherwise the DOS name
    std::size_t data = 0;     // the unnamed $DATA; named streams are never taken
    bool hasIndex = false;    // $INDEX_ROOT or $INDEX_ALLOCATION: the record is a folder's
    std::size_t attributeList = 0; // $ATTRIBUTE_LIST: further attributes lie in other records
};

// Walks the attributes from the first one on, up to the first with a type above `stopType` or
// the end marker. Empty when an attribute length is zero or too small, or the walk would leave
// the record.
std::optional<RecordAttributes> WalkAttributes(std::span<const std::uint8_t> record,
                                               std::uint32_t stopType);

// True when the $FILE_NAME at `attribute` holds a DOS 8.3 name (the alias of a long name).
bool IsDosName(std::span<const std::uint8_t> record, std::size_t attribute);

// The base record number of an extension record (0 for a base record).
std::uint64_t ReadBaseRecord(std::span<const std::uint8_t> record);

// One entry of an $ATTRIBUTE_LIST: an attribute of the file and the record that holds it.
struct AttributeListEntry {
    std::uint32_t type = 0;
    std::uint64_t record = 0;
    std::uint64_t startVcn = 0;
    bool named = false;
};

// Decodes the entries of an $ATTRIBUTE_LIST value, stopping at the first that does not fit.
std::vector<AttributeListEntry> DecodeAttributeList(std::span<const std::uint8_t> list);

// The value bytes of the resident attribute at `attribute`; empty when it does not fit.
std::optional<std::span<const std::uint8_t>> ResidentValue(std::span<const std::uint8_t> record,
                                                           std::size_t attribute);

// The UTF-8 name of the $FILE_NAME attribute at `attribute`; empty when there is none.
std::string ReadFileName(std::span<const std::uint8_t> record, std::size_t attribute);

// The 48-bit record number of the parent folder, from the $FILE_NAME at `attribute`.
std::optional<std::uint64_t> ReadParentRecord(std::span<const std::uint8_t> record,
                                              std::size_t attribute);
// The whole parent reference of the $FILE_NAME at `attribute`: record number and, in the top 16
// bits, the sequence number the folder's record had when the name was written.
std::optional<std::uint64_t> ReadParentReference(std::span<const std::uint8_t> record,
                                                 std::size_t attribute);
// The parts of a file reference.
inline std::uint64_t RecordNumberOf(std::uint64_t reference) {
    return reference & 0xFFFFFFFFFFFFULL;
}
inline std::uint16_t SequenceOf(std::uint64_t reference) {
    return static_cast<std::uint16_t>(reference >> 48);
}

// Creation time as a FILETIME (UTC): from $STANDARD_INFORMATION, or from $FILE_NAME when the
// record has none. Empty when neither holds one.
std::optional<std::uint64_t> ReadCreationTime(std::span<const std::uint8_t> record,
                                              const RecordAttributes& attributes);

// When the file last changed: the later of its data write and record change times in
// $STANDARD_INFORMATION, or its creation time when the record holds no such times.
std::optional<std::uint64_t> ReadLastChangeTime(std::span<const std::uint8_t> record,
                                                const RecordAttributes& attributes);

// The facts of a $DATA attribute.
struct DataAttribute {
    bool resident = false;
    bool compressed = false;
    bool encrypted = false;
    std::uint64_t sizeBytes = 0;        // data size
    std::uint64_t initializedBytes = 0; // bytes beyond this read as zeros
    std::uint64_t lowestVcn = 0;        // non-resident: first cluster of the file it maps
    unsigned compressionUnitLog2 = 0;   // clusters per compression unit, as a power of two
    std::size_t valueOffset = 0;        // resident: value start in the record
    std::size_t runListOffset = 0;      // non-resident: run list start in the record
    std::size_t runListEnd = 0; // non-resident: the attribute's end, where the list must stop
};

// Decodes the $DATA attribute at `attribute`. Empty when its header does not fit the record.
std::optional<DataAttribute> ReadDataAttribute(std::span<const std::uint8_t> record,
                                               std::size_t attribute);
