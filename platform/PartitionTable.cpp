// Reading MBR and GPT partition tables from the start of a backing.
#include "platform/Drives.h"
#include "platform/RawDevice.h"

#include <array>
#include <cstring>

namespace platform {
namespace {

// Every table value is a sector number turned into bytes with this fixed 512-byte size, so sector
// N starts at byte N × 512 whatever the backing's own transfer unit.
constexpr std::uint32_t kSectorBytes = 512;
constexpr std::size_t kMbrEntriesOffset = 446;
constexpr std::size_t kMbrEntryBytes = 16;
constexpr std::uint8_t kProtectiveGptType = 0xEE;
// Each EBR names the next one, so a damaged chain that points back to an earlier EBR would loop
// forever without this cap.
constexpr int kMaxLogicalPartitions = 128; // bounds a looping extended-partition chain
// Caps the entry count taken from the GPT header, so a damaged header cannot make the loop read
// millions of sectors.
constexpr std::uint32_t kMaxGptEntries = 1024;

// Builds the little-endian values MBR and GPT store byte by byte, so the result does not depend on
// the host's byte order: bytes 01 02 00 00 give 513.
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint64_t Le64(const unsigned char* p) {
    return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32;
}

bool HasBootSignature(const unsigned char* sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

// A volume boot record (FAT, NTFS, exFAT) also ends in 55 AA; it must not be taken for an MBR.
bool LooksLikeVolumeBootRecord(const unsigned char* sector) {
    if (std::memcmp(sector + 3, "NTFS    ", 8) == 0 || std::memcmp(sector + 3, "EXFAT   ", 8) == 0)
        return true;
    // Without an OEM name match, the FAT boot sector shape is required: a jump, bytes per sector a
    // power of two from 512 to 4096, a power-of-two cluster size, and a nonzero byte 16. For
    // example, 512 & 511 is 0 and passes, while 1000 & 999 is not and fails.
    const bool jump = sector[0] == 0xE9 || (sector[0] == 0xEB && sector[2] == 0x90);
    const std::uint32_t bytesPerSector = sector[11] | (sector[12] << 8);
    const std::uint32_t sectorsPerCluster = sector[13];
    const bool powerOfTwoSector = bytesPerSector >= 512 && bytesPerSector <= 4096 &&
                                  (bytesPerSector & (bytesPerSector - 1)) == 0;
    const bool powerOfTwoCluster =
        sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
    return jump && powerOfTwoSector && powerOfTwoCluster && sector[16] != 0;
}

bool IsExtendedType(std::uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// Drops an empty entry (start sector 0 or no sectors) and any span not wholly inside the backing.
// Comparing size with backingBytes - offset avoids overflowing offset + size: with a 1 MiB
// backing, offset 1,048,064 and size 1024, only 512 bytes remain, so the span is dropped.
void AddIfInside(std::vector<PartitionSpan>& out, std::uint64_t firstSector,
                 std::uint64_t sectorCount, std::uint64_t backingBytes) {
    if (firstSector == 0 || sectorCount == 0)
        return;
    const std::uint64_t offset = firstSector * kSectorBytes;
    const std::uint64_t size = sectorCount * kSectorBytes;
    if (offset >= backingBytes || size > backingBytes - offset)
        return;
    out.push_back({offset, size});
}

// In each EBR the first entry's start counts from that EBR, while the link in the second entry
// counts from the start of the extended partition.
void ReadLogicalPartitions(RawDevice& device, std::uint64_t extendedStart,
                           std::vector<PartitionSpan>& out) {
    std::array<unsigned char, kSectorBytes> ebr{};
    std::uint64_t current = extendedStart;
    for (int i = 0; i < kMaxLogicalPartitions; ++i) {
        // A failed read or a missing signature ends the chain, keeping the logical partitions
        // already found.
        if (!device.ReadAt(current * kSectorBytes, ebr.data(), ebr.size()) ||
            !HasBootSignature(ebr.data()))
            return;
        const unsigned char* first = ebr.data() + kMbrEntriesOffset;
        const unsigned char* next = first + kMbrEntryBytes;
        if (first[4] != 0)
            AddIfInside(out, current + Le32(first + 8), Le32(first + 12), device.SizeBytes());
        // An empty second entry marks the last EBR of the chain.
        if (next[4] == 0 || Le32(next + 8) == 0)
            return;
        current = extendedStart + Le32(next + 8);
    }
}

std::vector<PartitionSpan> ReadGpt(RawDevice& device) {
    std::vector<PartitionSpan> out;
    std::array<unsigned char, kSectorBytes> header{};
    if (!device.ReadAt(kSectorBytes, header.data(), header.size()) ||
        std::memcmp(header.data(), "EFI PART", 8) != 0)
        return out;
    const std::uint64_t entriesLba = Le64(header.data() + 72);
    const std::uint32_t entryCount = Le32(header.data() + 80);
    const std::uint32_t entryBytes = Le32(header.data() + 84);
    // Entries must be at least 128 bytes and divide 512 evenly so that no entry straddles two
    // sectors; 128-byte entries give 4 per sector.
    if (entryBytes < 128 || entryBytes > kSectorBytes || kSectorBytes % entryBytes != 0 ||
        entryCount > kMaxGptEntries)
        return out;
    std::array<unsigned char, kSectorBytes> sector{};
    const std::uint32_t perSector = kSectorBytes / entryBytes;
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        // A sector is read only at a sector boundary: with 4 entries per sector, entries 0 to 3
        // come from entriesLba and 4 to 7 from the next sector. A failed read stops the loop with
        // the spans found so far.
        if (i % perSector == 0 && !device.ReadAt((entriesLba + i / perSector) * kSectorBytes,
                                                 sector.data(), sector.size()))
            break;
        const unsigned char* entry = sector.data() + (i % perSector) * entryBytes;
        // An entry whose first 16 bytes (its type GUID) are all zero is unused.
        bool used = false;
        for (int b = 0; b < 16; ++b)
            used = used || entry[b] != 0;
        if (!used)
            continue;
        const std::uint64_t first = Le64(entry + 32);
        const std::uint64_t last = Le64(entry + 40);
        // First and last sectors are inclusive: 34 to 2081 is 2048 sectors.
        if (last >= first)
            AddIfInside(out, first, last - first + 1, device.SizeBytes());
    }
    return out;
}

} // namespace

std::vector<PartitionSpan> ReadPartitionTable(const std::string& backingPath) {
    std::vector<PartitionSpan> out;
    AccessError error = AccessError::None;
    // Offset 0 and size 0 open the whole backing read-only.
    auto device = OpenRawDevice(backingPath, 0, 0, false, error);
    if (!device || device->SizeBytes() < kSectorBytes)
        return out;
    std::array<unsigned char, kSectorBytes> mbr{};
    // No signature, or a volume boot record in sector 0, means the backing holds a file system
    // directly and has no table.
    if (!device->ReadAt(0, mbr.data(), mbr.size()) || !HasBootSignature(mbr.data()) ||
        LooksLikeVolumeBootRecord(mbr.data()))
        return out;
    for (int i = 0; i < 4; ++i) {
        const unsigned char* entry = mbr.data() + kMbrEntriesOffset + i * kMbrEntryBytes;
        const std::uint8_t status = entry[0];
        const std::uint8_t type = entry[4];
        // Only status 0x00 or 0x80 is accepted, so sector 0 bytes that are not a real entry are
        // skipped.
        if (type == 0 || (status != 0 && status != 0x80))
            continue;
        // A protective entry means the disk is GPT. The GPT list then replaces everything,
        // including spans added from earlier MBR entries.
        if (type == kProtectiveGptType)
            return ReadGpt(*device);
        // An extended partition contributes its logical partitions, not its own span.
        if (IsExtendedType(type))
            ReadLogicalPartitions(*device, Le32(entry + 8), out);
        else
            AddIfInside(out, Le32(entry + 8), Le32(entry + 12), device->SizeBytes());
    }
    return out;
}

} // namespace platform
