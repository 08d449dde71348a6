// Pure decoders of exFAT structures: boot sector and boot checksum, entry sets with their set
// checksum and name hash, the up-case table, the allocation bitmap and FAT entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace exfat {

// What the main boot sector says about the volume's layout.
struct BootFields {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint64_t volumeSectors = 0;
    std::uint32_t fatSector = 0;
    std::uint32_t fatSectors = 0;
    std::uint32_t clusterHeapSector = 0;
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;
    std::uint8_t fatCount = 0;
};

// True when `sector` names itself exFAT ("EXFAT   " at byte 3). Pure.
bool HasExfatName(std::span<const std::uint8_t> sector);

// Decodes and checks a main boot sector: the name, the signature, the zero BPB area, sector and
// cluster shifts in range, one or two FATs, and the FAT, the cluster heap and the root cluster
// inside the volume. Empty when any of this fails.
std::optional<BootFields> DecodeBootSector(std::span<const std::uint8_t> sector);

// The boot checksum of sectors 0 … 10 held in `region` (11 sectors of `bytesPerSector`), the
// volume flags and percent-in-use bytes left out. Empty when `region` is shorter.
std::optional<std::uint32_t> BootChecksum(std::span<const std::uint8_t> region,
                                          std::uint32_t bytesPerSector);

// True when every 32-bit word of the checksum sector equals `checksum`.
bool ChecksumSectorHolds(std::span<const std::uint8_t> sector, std::uint32_t checksum);

// The up-case table: UTF-16 unit → its capital.
class UpcaseTable {
public:
    // The mapping of a table held in `bytes` (plain, or with 0xFFFF-count runs of identity).
    static UpcaseTable Decode(std::span<const std::uint8_t> bytes);
    // The checksum of a table's bytes as the up-case entry records it.
    static std::uint32_t Checksum(std::span<const std::uint8_t> bytes);
    // ASCII capitals only: for a volume whose table cannot be read.
    static UpcaseTable AsciiOnly();

    char16_t Upper(char16_t unit) const { return unit < m_map.size() ? m_map[unit] : unit; }

private:
    std::vector<char16_t> m_map;
};

// The name hash of a UTF-16 name, capitals taken through `upcase`.
std::uint16_t NameHash(std::u16string_view name, const UpcaseTable& upcase);

// The 16-bit checksum of an entry set (its 32-byte entries in `set`), with the in-use bit of
// every type byte taken as set: a deleted set keeps the checksum it had while in use.
std::uint16_t SetChecksum(std::span<const std::uint8_t> set);

// A file's entry set: the file entry, its stream extension and its name entries.
struct EntrySet {
    bool inUse = false;
    std::uint8_t entryCount = 0; // the file entry and its secondaries
    std::uint16_t attributes = 0;
    std::uint32_t modifiedTimestamp = 0;
    std::uint8_t modified10ms = 0;
    std::uint8_t modifiedUtcOffset = 0; // bit 7 set: bits 0-6 are signed 15-minute steps
    bool noFatChain = false;
    std::uint64_t firstCluster = 0;
    std::uint64_t dataLength = 0;
    std::uint64_t validDataLength = 0;
    std::u16string name;
    std::uint16_t recordedChecksum = 0;
    bool checksumMatches = false;
    bool nameHashMatches = false;

    bool IsFolder() const;
};

// Decodes the set whose file entry starts at `offset` of `directory` (32-byte aligned), live or
// deleted: a file entry with 2 … 18 secondaries, a stream extension and enough name entries for
// the name length, every entry of one state (all in use or none). A set whose checksum and name
// hash both fail is garbage, and a length past the volume's `clusterBytes` × `clusterCount` is
// impossible: both give empty. Pure.
std::optional<EntrySet> DecodeEntrySet(std::span<const std::uint8_t> directory, std::size_t offset,
                                       const UpcaseTable& upcase, std::uint64_t volumeDataBytes);

// The first cluster and length of an allocation bitmap or up-case table entry.
struct SystemEntry {
    std::uint64_t firstCluster = 0;
    std::uint64_t dataLength = 0;
    std::uint32_t checksum = 0; // up-case table only
};
std::optional<SystemEntry> DecodeSystemEntry(std::span<const std::uint8_t> entry);

// True when the bitmap in `bitmap` shows `cluster` in use; a cluster outside it counts as used.
bool BitmapShowsUsed(std::span<const std::uint8_t> bitmap, std::uint64_t cluster);

// The cluster a FAT entry leads to, or empty when it ends the chain: end and bad values, free or
// reserved entries and anything past `lastCluster`.
std::optional<std::uint64_t> NextCluster(std::uint32_t entryValue, std::uint64_t lastCluster);

// When the set's data was last written, in 10 ms steps from 1980-01-01 UTC: the local time the
// set records, its 10 ms steps, and its UTC offset when it records one (else the local time is
// taken as it is). Fields out of range are clamped, so any set gives a key. Pure.
std::int64_t ModifiedTimeKey(const EntrySet& set);

// "yyyy/mm/dd" and "hh:mm" of a timestamp, the forms the FAT lists show.
std::string TimestampDate(std::uint32_t timestamp);
std::string TimestampTime(std::uint32_t timestamp);

} // namespace exfat
