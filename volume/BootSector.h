// Pure decoders of a boot sector: the FAT BPB validity test and file-system classification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The file-system code detection gives an exFAT volume (16, 32 and 64 are FAT and NTFS, 0 not
// recognised).
inline constexpr std::uint8_t kExfatFileSystemCode = 128;

// The FAT BPB fields that decide validity and the FAT type.
struct FatBpb {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t fatCount = 0;
    std::uint32_t rootEntries = 0;
    std::uint32_t rootDirSectors = 0; // rounded up
    std::uint32_t sectorsPerFat = 0;  // 16-bit field, or the FAT32 field when it is 0
    std::uint64_t totalSectors = 0;   // 16-bit field, or the 32-bit one when it is 0
    std::uint32_t rootCluster = 0;    // FAT32 only
    std::uint64_t firstDataSector = 0;
    std::uint64_t dataClusters = 0;
    std::uint8_t fatType = 0; // 12, 16 or 32, by the count of data clusters
};

// Decodes and validates a FAT BPB: bytes per sector a power of two from 512 to 4096, sectors per
// cluster a power of two, at least one reserved sector and one FAT, non-zero FAT size and total
// sector count, data area inside the volume. Empty when any of this fails.
std::optional<FatBpb> DecodeFatBpb(std::span<const std::uint8_t> sector);

// 16 for FAT12/FAT16, 32 for FAT32, 64 for NTFS, kExfatFileSystemCode for a sector that names
// itself exFAT and keeps the FAT BPB area zero, 0 otherwise.
std::uint8_t ClassifyBootSector(std::span<const std::uint8_t> sector);
