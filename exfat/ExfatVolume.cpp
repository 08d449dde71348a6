// Reading an exFAT volume: boot region, system tables, FAT chains and directories.
#include "exfat/ExfatVolume.h"
#include "exfat/ExfatLayout.h"
#include "volume/BootSector.h"
#include "volume/Endian.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <unordered_set>

using namespace exfat_layout;

namespace exfat {

namespace {

// FAT bytes read at a time.
constexpr std::uint64_t kFatBlockBytes = 64 * 1024;

// The device's sector size as last set in Geometry, never below 1 so the divisions below cannot
// divide by zero. Once Open stores the volume's own sector size in Geometry, this returns that
// size instead.
std::uint64_t SectorBytes() {
    return static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
}

// Reads `count` bytes at volume byte `byte` (both whole sectors). False when any is unreadable.
bool ReadBytes(std::uint64_t byte, std::uint8_t* buffer, std::uint64_t count) {
    return ReadSectorsEach(byte / SectorBytes(), buffer, count, count) == 0;
}

} // namespace

std::uint64_t Directory::VolumeByteOf(std::size_t offset, std::uint64_t clusterBytes,
                                      std::uint64_t heapByte) const {
    // Which cluster-sized piece of `bytes` holds the entry. For example, with 4096-byte clusters,
    // offset 5000 is piece 1, so the result is heapByte + (clusters[1] - 2) * 4096 + 904. An
    // offset past the pieces read gives 0.
    const std::size_t piece = offset / clusterBytes;
    if (piece >= clusters.size())
        return 0;
    return heapByte + (clusters[piece] - kFirstDataCluster) * clusterBytes + offset % clusterBytes;
}

std::uint64_t Volume::ClusterBytes() const {
    // Widened to 64 bits before multiplying, so a large sector count per cluster cannot overflow.
    return std::uint64_t{m_boot.bytesPerSector} * m_boot.sectorsPerCluster;
}

bool Volume::IsDataCluster(std::uint64_t cluster) const {
    // Data clusters are numbered from 2 to clusterCount + 1. With 1000 clusters, 2..1001 pass and
    // 0, 1 and 1002 do not.
    return cluster >= kFirstDataCluster && cluster <= LastCluster();
}

std::uint64_t Volume::ClusterByte(std::uint64_t cluster) const {
    // Cluster 2 starts the heap. For example, with the heap at sector 2048, 512-byte sectors and
    // 4096-byte clusters, cluster 5 begins at 1048576 + 3 * 4096 = 1060864.
    return std::uint64_t{m_boot.clusterHeapSector} * m_boot.bytesPerSector +
           (cluster - kFirstDataCluster) * ClusterBytes();
}

bool Volume::IsFree(std::uint64_t cluster) const {
    return !BitmapShowsUsed(m_bitmap, cluster);
}

bool Volume::ReadBootRegion(std::uint64_t firstSector) {
    // The volume's sector size is unknown until the boot sector is decoded, so only one device
    // sector is read first.
    std::vector<std::uint8_t> first(SectorBytes());
    if (!ReadSectors(firstSector, first.data(), static_cast<std::uint32_t>(first.size())))
        return false;
    const auto boot = DecodeBootSector(first);
    // The volume's own sector size must be a whole number of the device's.
    if (!boot || boot->bytesPerSector % SectorBytes() != 0)
        return false;
    // The checksummed sectors plus the sector after them, which holds the checksum, all at the
    // volume's own sector size.
    std::vector<std::uint8_t> region((kChecksummedSectors + 1) * boot->bytesPerSector);
    if (!ReadSectors(firstSector, region.data(), static_cast<std::uint32_t>(region.size())))
        return false;
    const auto checksum = BootChecksum(region, boot->bytesPerSector);
    const auto checksumSector = std::span<const std::uint8_t>(region).subspan(
        kChecksumSector * boot->bytesPerSector, boot->bytesPerSector);
    if (!checksum || !ChecksumSectorHolds(checksumSector, *checksum))
        return false;
    // `m_boot` changes only once the checksum holds, so a failed main region leaves nothing behind
    // for the backup attempt.
    m_boot = *boot;
    return true;
}

std::optional<Volume> Volume::Open(OpenStatus* status) {
    const auto fail = [status](OpenStatus why) -> std::optional<Volume> {
        if (status)
            *status = why;
        return std::nullopt;
    };
    std::vector<std::uint8_t> probe;
    if (!ProbeSectorSize(probe))
        return fail(OpenStatus::Unreadable);
    Volume volume;
    if (!volume.ReadBootRegion(0)) {
        // The backup region starts at sector 12 of the volume's own sector size, unknown here.
        for (unsigned shift = kMinBytesPerSectorShift;
             !volume.m_usedBackup && shift <= kMaxBytesPerSectorShift; ++shift) {
            // With a shift of 9, the backup starts at byte 6144. On a device with 4096-byte
            // sectors that byte is not on a sector boundary, so that size is skipped. The loop
            // ends at the first region that passes.
            const std::uint64_t backupByte = kBackupBootRegionSector << shift;
            volume.m_usedBackup = backupByte % SectorBytes() == 0 &&
                                  volume.ReadBootRegion(backupByte / SectorBytes());
        }
        if (!volume.m_usedBackup)
            return fail(OpenStatus::BootSectorError);
    }
    // This has to come before the system tables are read: SectorBytes, used by ReadBytes, now
    // returns the volume's sector size.
    Geometry.BytesPerSector = static_cast<std::int32_t>(volume.m_boot.bytesPerSector);
    Geometry.SectorPerCluster = static_cast<std::int32_t>(volume.m_boot.sectorsPerCluster);
    Geometry.BytesPerCluster = static_cast<std::int32_t>(volume.ClusterBytes());
    Geometry.ClusterCount = volume.m_boot.clusterCount;
    Geometry.SectorCount = volume.m_boot.volumeSectors;
    Geometry.FileSystemCode = kExfatFileSystemCode;
    // Chains never run longer than the device has clusters: a hostile cluster count cannot make
    // us hold more than the device's size suggests.
    const std::uint64_t heapByte = volume.ClusterByte(kFirstDataCluster);
    const std::uint64_t deviceBytes = CurrentVolumeBytes();
    // This is set before ReadSystemTables because FollowChain and StreamClusters cap their lengths
    // with it. A heap that starts past the device's end gives 0.
    volume.m_deviceClusters =
        deviceBytes > heapByte ? (deviceBytes - heapByte) / volume.ClusterBytes() : 0;
    if (!volume.ReadSystemTables())
        return fail(OpenStatus::Unreadable);
    if (status)
        *status = OpenStatus::Done;
    return volume;
}

bool Volume::ReadSystemTables() {
    const Directory root = ReadRoot();
    std::optional<SystemEntry> bitmap;
    std::optional<SystemEntry> upcase;
    // Root entries are 32 bytes each. The scan stops at the end-of-directory type or at the end of
    // what was read.
    for (std::size_t offset = 0; offset + kEntryBytes <= root.bytes.size(); offset += kEntryBytes) {
        const std::uint8_t type = root.bytes[offset];
        if (type == kEndOfDirectory)
            break;
        const auto entry = std::span<const std::uint8_t>(root.bytes).subspan(offset, kEntryBytes);
        // The first bitmap belongs to the first FAT, the one we read.
        if (type == kTypeBitmap && !bitmap)
            bitmap = DecodeSystemEntry(entry);
        else if (type == kTypeUpcase && !upcase)
            upcase = DecodeSystemEntry(entry);
    }
    // One bit per cluster, rounded up: 1000 clusters need 125 bytes and 1001 need 126.
    const std::uint64_t bitmapBytes = (std::uint64_t{m_boot.clusterCount} + 7) / 8;
    if (!bitmap || bitmap->dataLength < bitmapBytes || !IsDataCluster(bitmap->firstCluster))
        return false;
    // Only what lies on the device can be read; a bitmap claiming more is not allocated.
    const std::uint64_t firstByte = ClusterByte(bitmap->firstCluster);
    if (firstByte + bitmapBytes > CurrentVolumeBytes())
        return false;
    const auto bitmapClusters = StreamClusters(bitmap->firstCluster, bitmapBytes, false);
    Directory bitmapData = ReadDirectory(bitmapClusters);
    if (!bitmapData.complete || bitmapData.bytes.size() < bitmapBytes)
        return false;
    // The read covers whole clusters; the bytes past the bitmap's length are cut off so they are
    // not taken as allocation bits.
    bitmapData.bytes.resize(bitmapBytes);
    m_bitmap = std::move(bitmapData.bytes);

    // A missing, oversized, unreadable or mismatching up-case table leaves the ASCII-only table in
    // place; Open still succeeds.
    if (upcase && upcase->dataLength > 0 && upcase->dataLength <= kMaxUpcaseTableBytes) {
        Directory table =
            ReadDirectory(StreamClusters(upcase->firstCluster, upcase->dataLength, false));
        if (table.complete && table.bytes.size() >= upcase->dataLength) {
            table.bytes.resize(upcase->dataLength);
            if (UpcaseTable::Checksum(table.bytes) == upcase->checksum)
                m_upcase = UpcaseTable::Decode(table.bytes);
        }
    }
    return true;
}

std::optional<std::uint32_t> Volume::FatEntry(std::uint64_t cluster) {
    if (cluster > LastCluster())
        return std::nullopt;
    // For example, with 4-byte entries, cluster 20000 lies at FAT byte 80000: block 1, offset
    // 14464 within it.
    const std::uint64_t fatByte = cluster * kFatEntryBytes;
    const std::uint64_t block = fatByte / kFatBlockBytes;
    if (block != m_fatBlock) {
        // The initial `m_fatBlock` of all ones matches no block, so the first call always loads
        // one.
        m_fatBlock = block;
        const std::uint64_t fatBytes = std::uint64_t{m_boot.fatSectors} * m_boot.bytesPerSector;
        const std::uint64_t start = block * kFatBlockBytes;
        // The last block of the FAT may be shorter than 64 KiB.
        m_fatBytes.assign(std::min(kFatBlockBytes, fatBytes - start), 0);
        // A failed read is remembered, so every entry of that block gives nothing until another
        // block is loaded.
        m_fatBlockRead = ReadBytes(std::uint64_t{m_boot.fatSector} * m_boot.bytesPerSector + start,
                                   m_fatBytes.data(), m_fatBytes.size());
    }
    const std::uint64_t inBlock = fatByte % kFatBlockBytes;
    if (!m_fatBlockRead || inBlock + kFatEntryBytes > m_fatBytes.size())
        return std::nullopt;
    return Le32(m_fatBytes, inBlock);
}

std::vector<std::uint64_t> Volume::FollowChain(std::uint64_t start, std::uint64_t maxClusters,
                                               const StepHooks& hooks) {
    std::vector<std::uint64_t> chain;
    if (!IsDataCluster(start))
        return chain;
    std::unordered_set<std::uint64_t> seen;
    std::uint64_t cluster = start;
    // A chain is never longer than the device has clusters; the floor of 1 still lets a cut-short
    // volume give its start cluster.
    maxClusters = std::min(maxClusters, std::max<std::uint64_t>(m_deviceClusters, 1));
    // A cluster already in the chain ends it, so a looping FAT cannot run forever.
    while (chain.size() < maxClusters && seen.insert(cluster).second) {
        chain.push_back(cluster);
        // Stop is checked every 4096 clusters, and the chain found so far is returned.
        if (chain.size() % 4096 == 0 && !hooks.Step())
            break;
        const auto entry = FatEntry(cluster);
        // An unreadable entry, or one from which NextCluster gives no next cluster, ends the chain
        // after the current cluster.
        const auto next = entry ? NextCluster(*entry, LastCluster()) : std::nullopt;
        if (!next)
            break;
        cluster = *next;
    }
    return chain;
}

std::vector<std::uint64_t> Volume::StreamClusters(std::uint64_t first, std::uint64_t lengthBytes,
                                                  bool noFatChain) {
    if (!IsDataCluster(first))
        return {};
    // A length of 0 asks for up to every cluster of the volume. Otherwise the length is rounded up
    // to whole clusters, for example 5000 bytes in 4096-byte clusters is 2.
    const std::uint64_t wanted = lengthBytes == 0
                                     ? m_boot.clusterCount
                                     : (lengthBytes + ClusterBytes() - 1) / ClusterBytes();
    if (!noFatChain)
        return FollowChain(first, wanted);
    std::vector<std::uint64_t> clusters;
    // For example, starting one cluster before the last with 10 clusters wanted gives just 2
    // clusters.
    const std::uint64_t count =
        std::min({wanted, LastCluster() - first + 1, std::max<std::uint64_t>(m_deviceClusters, 1)});
    clusters.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        clusters.push_back(first + i);
    return clusters;
}

Directory Volume::ReadDirectory(const std::vector<std::uint64_t>& clusters) {
    Directory directory;
    const std::uint64_t maxClusters =
        std::max<std::uint64_t>(kMaxDirectoryBytes / ClusterBytes(), 1);
    // This is true when more clusters were listed than the cap allows.
    directory.truncated = clusters.size() > maxClusters;
    const std::uint64_t volumeBytes = CurrentVolumeBytes();
    for (const std::uint64_t cluster : clusters) {
        if (directory.clusters.size() >= maxClusters)
            break;
        const std::size_t at = directory.bytes.size();
        directory.bytes.resize(at + ClusterBytes(), 0);
        directory.clusters.push_back(cluster);
        const std::uint64_t byte = ClusterByte(cluster);
        // A cluster past the device's end is not read. Like an unreadable one, it stays zero and
        // marks the directory incomplete, yet its piece is still kept so that offsets map through
        // VolumeByteOf.
        if (byte + ClusterBytes() > volumeBytes ||
            !ReadBytes(byte, directory.bytes.data() + at, ClusterBytes()))
            directory.complete = false;
    }
    return directory;
}

Directory Volume::ReadRoot() {
    // This asks for one cluster more than ReadDirectory keeps, so a root longer than the cap is
    // flagged as truncated.
    return ReadDirectory(FollowChain(m_boot.rootCluster, kMaxDirectoryBytes / ClusterBytes() + 1));
}

} // namespace exfat
