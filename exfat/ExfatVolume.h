// An exFAT volume of the current drive: its geometry from the boot region, the allocation
// bitmap, the up-case table, the FAT, and directories read from clusters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "exfat/ExfatDecode.h"
#include "volume/Responsiveness.h"

namespace exfat {

// Why a volume could not be opened.
enum class OpenStatus {
    Done,
    Unreadable,      // the boot region, the root directory or the bitmap could not be read
    BootSectorError, // no valid exFAT boot sector, or a checksum that fails in both boot regions
};

// Where a set of directory entries lies: the volume byte of each 32-byte entry.
using EntryPositions = std::vector<std::uint64_t>;

// A directory's bytes as read, with where each entry lies on the volume.
struct Directory {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> clusters; // the cluster of each cluster-sized piece of `bytes`
    bool complete = true;                // false when a cluster could not be read (left zero)
    bool truncated = false;              // longer than we read of one directory

    // The volume byte of the entry at `offset`.
    std::uint64_t VolumeByteOf(std::size_t offset, std::uint64_t clusterBytes,
                               std::uint64_t heapByte) const;
};

class Volume {
public:
    // Opens the volume of `Geometry.CurrentDrive`: reads and checks the boot region (the backup
    // region when the main one fails its checksum), then the root directory, the allocation
    // bitmap and the up-case table (a table that cannot be read gives ASCII capitals only). Sets
    // the sector and cluster sizes and the cluster count of `Geometry`, and `FileSystemCode`.
    static std::optional<Volume> Open(OpenStatus* status = nullptr);

    const BootFields& Boot() const { return m_boot; }
    std::uint64_t ClusterBytes() const;
    std::uint64_t LastCluster() const { return std::uint64_t{m_boot.clusterCount} + 1; }
    bool IsDataCluster(std::uint64_t cluster) const;
    // The volume byte where `cluster` begins (no range check).
    std::uint64_t ClusterByte(std::uint64_t cluster) const;
    // Bytes of the data area: every cluster of the volume.
    std::uint64_t DataBytes() const { return m_boot.clusterCount * ClusterBytes(); }
    bool UsedBackupBootRegion() const { return m_usedBackup; }
    // True when the cluster heap runs past the end of the device (a volume cut short).
    bool HeapPastDeviceEnd() const { return m_deviceClusters < m_boot.clusterCount; }

    // The allocation bitmap as read at Open: bit n is cluster n + 2. The bitmap, not the FAT,
    // says which clusters are free.
    std::span<const std::uint8_t> Bitmap() const { return m_bitmap; }
    bool IsFree(std::uint64_t cluster) const;
    const UpcaseTable& Upcase() const { return m_upcase; }

    // The FAT entry of `cluster`, read through a one-block cache; empty when it cannot be read.
    std::optional<std::uint32_t> FatEntry(std::uint64_t cluster);
    // The chain from `start` through the FAT: ends at an end value, before a repeated cluster, at
    // `maxClusters` or at a Stop. A start outside the data clusters gives nothing.
    std::vector<std::uint64_t> FollowChain(std::uint64_t start, std::uint64_t maxClusters,
                                           const StepHooks& hooks = {});
    // The clusters of a stream of `lengthBytes` from `first`: consecutive for `noFatChain`, else
    // the FAT chain (0 bytes: the whole chain). Never past the last cluster.
    std::vector<std::uint64_t> StreamClusters(std::uint64_t first, std::uint64_t lengthBytes,
                                              bool noFatChain);

    // Reads the directory held in `clusters` (at most the bytes we read of one directory).
    Directory ReadDirectory(const std::vector<std::uint64_t>& clusters);
    // The root directory.
    Directory ReadRoot();

private:
    bool ReadBootRegion(std::uint64_t firstSector);
    bool ReadSystemTables();

    BootFields m_boot;
    bool m_usedBackup = false;
    std::uint64_t m_deviceClusters = 0;
    std::vector<std::uint8_t> m_bitmap;
    UpcaseTable m_upcase = UpcaseTable::AsciiOnly();
    std::uint64_t m_fatBlock = ~0ull;
    std::vector<std::uint8_t> m_fatBytes;
    bool m_fatBlockRead = false;
};

} // namespace exfat
