// Boot-sector decoding shared by detection and the FAT geometry.
#include "volume/BootSector.h"
#include "volume/Endian.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets of the BPB fields within the boot sector; the highest read is the four bytes at 44,
// well inside the 512 bytes DecodeFatBpb demands.
constexpr std::size_t kBytesPerSectorOffset = 11;
constexpr std::size_t kSectorsPerClusterOffset = 13;
constexpr std::size_t kReservedSectorsOffset = 14;
constexpr std::size_t kFatCountOffset = 16;
constexpr std::size_t kRootEntriesOffset = 17;
constexpr std::size_t kTotalSectors16Offset = 19;
constexpr std::size_t kSectorsPerFat16Offset = 22;
constexpr std::size_t kTotalSectors32Offset = 32;
constexpr std::size_t kSectorsPerFat32Offset = 36;
constexpr std::size_t kRootClusterOffset = 44;
constexpr std::size_t kOemNameOffset = 3;
constexpr std::size_t kDirEntryBytes = 32;
// The FAT format decides the type by the count of data clusters alone.
constexpr std::uint64_t kMaxFat12Clusters = 4084;
// A volume with 4085 to 65524 data clusters is FAT16; more is FAT32.
constexpr std::uint64_t kMaxFat16Clusters = 65524;

bool IsPowerOfTwo(std::uint32_t value) {
    // value & (value - 1) clears the lowest set bit, so it is zero only when one bit is set: 512 &
    // 511 is 0, 768 & 767 is 512.
    return value != 0 && (value & (value - 1)) == 0;
}

bool OemNameIs(std::span<const std::uint8_t> sector, const char* name) {
    // Exactly eight bytes are compared, so the names passed in are padded with spaces; a sector
    // shorter than 11 bytes never matches.
    return sector.size() >= kOemNameOffset + 8 &&
           std::memcmp(sector.data() + kOemNameOffset, name, 8) == 0;
}

// exFAT keeps the 53 bytes where FAT has its BPB zero, so no FAT driver takes it for FAT.
bool ExfatBpbAreaIsZero(std::span<const std::uint8_t> sector) {
    // Offsets 11 up to 64, the 53 bytes the comment above speaks of.
    constexpr std::size_t kFirst = 11;
    constexpr std::size_t kEnd = 64;
    if (sector.size() < kEnd)
        return false;
    return std::all_of(sector.begin() + kFirst, sector.begin() + kEnd,
                       [](std::uint8_t byte) { return byte == 0; });
}

} // namespace

std::optional<FatBpb> DecodeFatBpb(std::span<const std::uint8_t> sector) {
    // Sectors shorter than 512 are refused before any field is read.
    if (sector.size() < 512)
        return std::nullopt;
    FatBpb bpb;
    bpb.bytesPerSector = Le16(sector, kBytesPerSectorOffset);
    bpb.sectorsPerCluster = Le8(sector, kSectorsPerClusterOffset);
    bpb.reservedSectors = Le16(sector, kReservedSectorsOffset);
    bpb.fatCount = Le8(sector, kFatCountOffset);
    bpb.rootEntries = Le16(sector, kRootEntriesOffset);
    bpb.sectorsPerFat = Le16(sector, kSectorsPerFat16Offset);
    // A zero 16-bit FAT size means the FAT32 field holds it.
    if (bpb.sectorsPerFat == 0)
        bpb.sectorsPerFat = Le32(sector, kSectorsPerFat32Offset);
    bpb.totalSectors = Le16(sector, kTotalSectors16Offset);
    if (bpb.totalSectors == 0)
        bpb.totalSectors = Le32(sector, kTotalSectors32Offset);

    if (!IsPowerOfTwo(bpb.bytesPerSector) || bpb.bytesPerSector < 512 ||
        bpb.bytesPerSector > 4096 || !IsPowerOfTwo(bpb.sectorsPerCluster) ||
        bpb.reservedSectors == 0 || bpb.fatCount == 0 || bpb.sectorsPerFat == 0 ||
        bpb.totalSectors == 0)
        return std::nullopt;

    // Rounded up: 512 entries of 32 bytes fill 32 sectors of 512, and 10 entries (320 bytes) still
    // take one sector.
    bpb.rootDirSectors = static_cast<std::uint32_t>(
        (std::uint64_t(bpb.rootEntries) * kDirEntryBytes + bpb.bytesPerSector - 1) /
        bpb.bytesPerSector);
    // Done in 64 bits so that fatCount times sectorsPerFat cannot overflow.
    bpb.firstDataSector = std::uint64_t(bpb.reservedSectors) +
                          std::uint64_t(bpb.fatCount) * bpb.sectorsPerFat + bpb.rootDirSectors;
    // The data area must start inside the volume; this also keeps the subtraction below from
    // wrapping.
    if (bpb.firstDataSector >= bpb.totalSectors)
        return std::nullopt;
    // For example, 20000 total sectors, data from sector 100 and 4 sectors per cluster give 4975
    // clusters, so FAT16.
    bpb.dataClusters = (bpb.totalSectors - bpb.firstDataSector) / bpb.sectorsPerCluster;
    if (bpb.dataClusters == 0)
        return std::nullopt;
    if (bpb.dataClusters <= kMaxFat12Clusters)
        bpb.fatType = 12;
    else if (bpb.dataClusters <= kMaxFat16Clusters)
        bpb.fatType = 16;
    else
        bpb.fatType = 32;
    // Only FAT32 keeps its root directory in a cluster; for FAT12 and FAT16 rootCluster stays 0.
    if (bpb.fatType == 32)
        bpb.rootCluster = Le32(sector, kRootClusterOffset);
    return bpb;
}

std::uint8_t ClassifyBootSector(std::span<const std::uint8_t> sector) {
    // NTFS is taken on its OEM name alone, with no BPB check.
    if (OemNameIs(sector, "NTFS    "))
        return 64;
    if (OemNameIs(sector, "EXFAT   "))
        return ExfatBpbAreaIsZero(sector) ? kExfatFileSystemCode : 0;
    const auto bpb = DecodeFatBpb(sector);
    if (!bpb)
        return 0;
    // FAT12 and FAT16 both report 16.
    return bpb->fatType == 32 ? 32 : 16;
}
