// FAT geometry, cluster addressing, FAT entries and cluster chains.
#include "fat/Unit0FAT.h"
#include "fat/FatLayout.h"
#include "platform/Drives.h"
#include "volume/BootSector.h"
#include "volume/Endian.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

std::vector<std::uint64_t> ChainList;

namespace {

// FAT blocks are read this many bytes at a time and a few are kept: a chain walk or a cluster
// scan reads each FAT sector about once, and memory stays bounded on any volume.
constexpr std::uint64_t kFatBlockBytes = 64 * 1024;
constexpr std::size_t kFatBlocksKept = 8;

// The judgement of the copies keeps the clusters in use (TakeJudgedAllocation) for volumes of up
// to this many clusters: a map of 16 MiB at most, what the chain check of a smaller volume takes.
constexpr std::uint64_t kMaxKeptAllocationClusters = 128u << 20;

void ApplyBpb(const FatBpb& bpb) {
    Geometry.BytesPerSector = static_cast<std::int32_t>(bpb.bytesPerSector);
    Geometry.SectorPerCluster = static_cast<std::int32_t>(bpb.sectorsPerCluster);
    Geometry.BytesPerCluster = Geometry.SectorPerCluster * Geometry.BytesPerSector;
    Geometry.SectorCount = bpb.totalSectors;
    Geometry.ClusterCount = static_cast<std::int64_t>(bpb.dataClusters);
    Geometry.SectorBeforeFat = bpb.reservedSectors;
    Geometry.NFATCopy = bpb.fatCount;
    Geometry.FatSectors = bpb.sectorsPerFat;
    Geometry.RootDirSectors = bpb.rootDirSectors;
    // The BPB check keeps the data area below the 32-bit total sector count, so these fit.
    Geometry.FirstDataSector = static_cast<std::uint32_t>(bpb.firstDataSector);
    Geometry.StartDataSector = Geometry.FirstDataSector - bpb.rootDirSectors;
    Geometry.RootCluster = bpb.fatType == 32 ? bpb.rootCluster : 0;
    Geometry.FileSystemCode = bpb.fatType;
}

void ApplyFloppyGeometry() {
    using namespace fat_layout;
    Geometry.FileSystemCode = 12;
    Geometry.SectorPerCluster = kFloppySectorsPerCluster;
    Geometry.BytesPerCluster = Geometry.SectorPerCluster * Geometry.BytesPerSector;
    Geometry.SectorBeforeFat = kFloppyReservedSectors;
    Geometry.NFATCopy = kFloppyFatCount;
    Geometry.FatSectors = kFloppyFatSectors;
    Geometry.SectorCount = kFloppySectorCount;
    Geometry.RootDirSectors = kFloppyRootDirSectors;
    Geometry.StartDataSector = kFloppyReservedSectors + kFloppyFatCount * kFloppyFatSectors;
    Geometry.FirstDataSector = Geometry.StartDataSector + kFloppyRootDirSectors;
    Geometry.ClusterCount =
        static_cast<std::int64_t>(kFloppySectorCount - Geometry.FirstDataSector) /
        Geometry.SectorPerCluster;
    Geometry.RootCluster = 0;
}

std::uint8_t EntryBits(std::uint8_t fatType) {
    return fatType == 12 ? 12 : fatType == 16 ? 16 : 32;
}

// Byte offset of the entry of `cluster` in the FAT.
std::uint64_t EntryByteOffset(std::uint64_t cluster, std::uint8_t fatType) {
    switch (EntryBits(fatType)) {
    case 12:
        return cluster + cluster / 2;
    case 16:
        return cluster * 2;
    default:
        return cluster * 4;
    }
}

std::uint64_t EntryWidthBytes(std::uint8_t fatType) {
    return fatType == 32 ? 4 : 2;
}

// How many entries, from cluster 0 on, lie whole within the first `bytes` bytes of a FAT.
std::uint64_t ClustersWithin(std::uint64_t bytes, std::uint8_t fatType) {
    if (EntryBits(fatType) != 12)
        return bytes / EntryWidthBytes(fatType);
    // A FAT12 entry c takes the two bytes from c + c / 2.
    return bytes < 2 ? 0 : (2 * (bytes - 2) + 1) / 3 + 1;
}

// The entry of `cluster`, whose bytes start at `offset` of `bytes` (0 when they lie outside).
inline std::uint32_t DecodeEntryAt(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                   std::uint64_t cluster, std::uint8_t fatType) {
    switch (EntryBits(fatType)) {
    case 12: {
        const std::uint16_t word = Le16(bytes, offset);
        return cluster % 2 == 0 ? word & 0xFFFu : word >> 4u;
    }
    case 16:
        return Le16(bytes, offset);
    default:
        return Le32(bytes, offset) & fat_layout::kFat32EntryMask;
    }
}

// The last cluster whose entry a FAT of `fatType` holds for the current geometry.
std::uint64_t LastEntryCluster(std::uint8_t fatType) {
    return fatType == 12 ? std::min<std::uint64_t>(LastDataCluster(), 0xFFF) : LastDataCluster();
}

// Bytes of one FAT copy that are ever needed: the entries up to the last data cluster (a FAT
// size field that claims more is not read beyond them), in whole sectors.
std::uint64_t NeededFatBytes(std::uint8_t fatType) {
    const auto bytesPerSector = static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
    const std::uint64_t neededBytes =
        EntryByteOffset(LastEntryCluster(fatType), fatType) + EntryWidthBytes(fatType);
    const std::uint64_t neededSectors = (neededBytes + bytesPerSector - 1) / bytesPerSector;
    return std::min<std::uint64_t>(Geometry.FatSectors, neededSectors) * bytesPerSector;
}

std::uint64_t FirstSectorOfCopy(std::uint32_t copy) {
    return Geometry.SectorBeforeFat + std::uint64_t{copy} * Geometry.FatSectors;
}

// True when every sector holding the entry at `offset` of `bytes` was read.
bool EntryBytesRead(const std::vector<bool>& sectorReadable, std::uint64_t offset,
                    std::uint8_t fatType) {
    const auto bytesPerSector = static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
    const std::uint64_t lastByte = offset + EntryWidthBytes(fatType) - 1;
    for (std::uint64_t sector = offset / bytesPerSector; sector <= lastByte / bytesPerSector;
         ++sector) {
        if (sector >= sectorReadable.size() || !sectorReadable[sector])
            return false;
    }
    return true;
}

struct CopyVerdict {
    bool sound = false;
    bool allRead = true;            // every sector of the copy could be read
    std::vector<std::uint8_t> used; // clusters whose entry is not 0 (TakeJudgedAllocation)
};

// True when some chain of `next` (0: none) loops. Every cluster has one predecessor at most, so
// the chains are paths and loops: the walks from the chain heads cover every path, and a cluster
// with a successor they never reach lies on a loop.
bool AnyChainLoops(const std::vector<std::uint32_t>& next, const std::vector<bool>& targeted) {
    std::vector<bool> reached(next.size(), false);
    for (std::size_t head = 0; head < next.size(); ++head) {
        if (next[head] == 0 || targeted[head])
            continue;
        // A chain that leaves the entries read ends there: nothing is known of what follows.
        for (std::size_t at = head; at != 0 && at < next.size() && !reached[at]; at = next[at])
            reached[at] = true;
    }
    for (std::size_t cluster = 0; cluster < next.size(); ++cluster) {
        if (next[cluster] != 0 && !reached[cluster])
            return true;
    }
    return false;
}

// The last cluster whose entry in `copy` lies on the device, 0 when the copy starts past its end.
std::uint64_t LastClusterOnDevice(std::uint32_t copy, std::uint8_t fatType,
                                  std::uint64_t fatBytes) {
    const auto bytesPerSector = static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
    const std::uint64_t deviceSectors = DeviceSectors();
    if (FirstSectorOfCopy(copy) >= deviceSectors)
        return 0;
    const std::uint64_t sectorsOnDevice = deviceSectors - FirstSectorOfCopy(copy);
    const std::uint64_t bytes =
        sectorsOnDevice >= fatBytes / bytesPerSector ? fatBytes : sectorsOnDevice * bytesPerSector;
    const std::uint64_t width = EntryWidthBytes(fatType);
    if (bytes < width)
        return 0;
    // The cluster whose entry ends last within `bytes` (a FAT12 entry takes 1.5 bytes).
    const std::uint64_t last = fatType == 12 ? (bytes - width) * 2 / 3 : bytes / width - 1;
    return std::min(last, LastEntryCluster(fatType));
}

// The links of one FAT copy's chains, for the crossing and loop checks: sized by the entries
// read, so that a boot sector claiming a huge FAT on a small device costs no more than the device.
class ChainLinks {
public:
    ChainLinks(bool checked, std::uint64_t lastReadCluster)
        : m_checked(checked), m_next(checked ? lastReadCluster + 1 : 0, 0),
          m_targeted(m_next.size(), false) {}

    // Records `cluster` -> `target`; false when another entry already leads to `target`.
    bool Link(std::uint64_t cluster, std::uint64_t target) {
        if (!m_checked)
            return true;
        if (target >= m_next.size()) {
            m_farTargets.push_back(target);
            m_next[cluster] = static_cast<std::uint32_t>(target);
            return true;
        }
        if (m_targeted[target])
            return false;
        m_targeted[target] = true;
        m_next[cluster] = static_cast<std::uint32_t>(target);
        return true;
    }

    // True when no two entries lead to the same cluster and no chain loops.
    bool Sound() {
        if (!m_checked)
            return true;
        std::sort(m_farTargets.begin(), m_farTargets.end());
        return std::adjacent_find(m_farTargets.begin(), m_farTargets.end()) == m_farTargets.end() &&
               !AnyChainLoops(m_next, m_targeted);
    }

private:
    bool m_checked;
    std::vector<std::uint32_t> m_next;       // by cluster read: the next cluster, 0 for none
    std::vector<bool> m_targeted;            // clusters read that an entry leads to
    std::vector<std::uint64_t> m_farTargets; // targets past the entries read
};

// Reads one FAT copy whole, in blocks, and judges it (see FatCopies).
CopyVerdict JudgeCopy(std::uint32_t copy, std::uint8_t fatType) {
    CopyVerdict verdict;
    const auto bytesPerSector = static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
    const std::uint64_t fatBytes = NeededFatBytes(fatType);
    const std::uint64_t lastCluster = LastDataCluster();
    const std::uint64_t lastEntry = LastEntryCluster(fatType);
    if (fatBytes == 0)
        return verdict;
    // Past the device's end nothing can be read: those entries stay unknown, and a boot sector
    // that claims a huge FAT costs no reads, nor memory, there.
    const std::uint64_t lastOnDevice = LastClusterOnDevice(copy, fatType, fatBytes);
    if (lastOnDevice < lastEntry)
        verdict.allRead = false;
    if (lastOnDevice < fat_layout::kFirstDataCluster) {
        verdict.sound = true; // nothing it holds speaks against it
        return verdict;
    }
    ChainLinks links(lastEntry <= kMaxCheckedChainClusters, lastOnDevice);
    if (lastOnDevice <= kMaxKeptAllocationClusters)
        verdict.used.assign(lastOnDevice / 8 + 1, 0);
    // A FAT12 entry may straddle two sectors, so its small FAT is read as one block.
    const std::uint64_t blockBytes =
        fatType == 12
            ? fatBytes
            : std::max(kFatBlockBytes / bytesPerSector, std::uint64_t{1}) * bytesPerSector;
    const std::uint64_t readBytes =
        std::min(fatBytes, (EntryByteOffset(lastOnDevice, fatType) + EntryWidthBytes(fatType) +
                            bytesPerSector - 1) /
                               bytesPerSector * bytesPerSector);
    std::vector<std::uint8_t> bytes;
    std::vector<bool> readable;
    const std::uint64_t width = EntryWidthBytes(fatType);
    std::uint64_t cluster = fat_layout::kFirstDataCluster;
    for (std::uint64_t start = 0; start < readBytes && cluster <= lastOnDevice;
         start += blockBytes) {
        const std::uint64_t length = std::min(blockBytes, readBytes - start);
        bytes.assign(length, 0);
        ReadSectorsEach(FirstSectorOfCopy(copy) + start / bytesPerSector, bytes.data(), length,
                        length, &readable);
        const std::uint64_t firstClusterOfBlock = fatType == 12 ? 0 : start / width;
        // Free entries say nothing against a copy: a block of them read whole is passed over at
        // once (most of a FAT is free; a boot sector claiming a huge FAT over a sparse device is
        // nothing else).
        if (fatType != 12 && std::all_of(readable.begin(), readable.end(), std::identity()) &&
            bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, length - 1) == 0) {
            cluster = std::max(cluster, (start + length) / width);
            continue;
        }
        for (; cluster <= lastOnDevice; ++cluster) {
            const std::uint64_t offset =
                EntryByteOffset(cluster, fatType) - (fatType == 12 ? 0 : start);
            if (offset + width > length)
                break;
            if (!EntryBytesRead(readable, offset, fatType)) {
                verdict.allRead = false;
                continue;
            }
            const auto value = DecodeFatEntry(bytes, cluster - firstClusterOfBlock, fatType);
            if (!value || !IsPlausibleFatValue(*value, fatType, lastCluster))
                return verdict;
            if (*value != 0 && !verdict.used.empty())
                verdict.used[cluster / 8] |= static_cast<std::uint8_t>(1u << (cluster % 8));
            const auto target = NextClusterOf(*value, fatType, lastCluster);
            if (target && !links.Link(cluster, *target))
                return verdict; // two chains cross
        }
    }
    // Clusters past the last entry have no value: in use, as FatTable::Entry takes them.
    for (std::uint64_t past = lastOnDevice + 1; past < verdict.used.size() * 8; ++past)
        verdict.used[past / 8] |= static_cast<std::uint8_t>(1u << (past % 8));
    verdict.sound = links.Sound();
    return verdict;
}

// The judgement of the copies, kept for the drive and geometry it was made for.
struct JudgedCopies {
    std::string key;
    FatCopies copies;
    std::optional<std::vector<std::uint8_t>> allocation; // TakeJudgedAllocation's, until taken
};

std::mutex g_judgedLock;
JudgedCopies g_judged;

std::string JudgementKey(std::uint8_t fatType) {
    const auto drive = platform::DriveTable::Find(Geometry.CurrentDrive);
    return Geometry.CurrentDrive + "|" + (drive ? drive->backingPath : std::string()) + "|" +
           std::to_string(drive ? drive->offsetBytes : 0) + "|" + std::to_string(fatType) + "|" +
           std::to_string(Geometry.BytesPerSector) + "|" +
           std::to_string(Geometry.SectorBeforeFat) + "|" + std::to_string(Geometry.FatSectors) +
           "|" + std::to_string(Geometry.NFATCopy) + "|" + std::to_string(Geometry.ClusterCount);
}

} // namespace

bool IsPlausibleFatValue(std::uint32_t entryValue, std::uint8_t fatType,
                         std::uint64_t lastCluster) {
    using namespace fat_layout;
    const std::uint32_t firstReserved = fatType == 12   ? kFat12BadCluster
                                        : fatType == 16 ? kFat16BadCluster
                                                        : kFat32BadCluster;
    if (entryValue == 0 || entryValue >= firstReserved)
        return true;
    return entryValue >= kFirstDataCluster && entryValue <= lastCluster;
}

FatCopies JudgeFatCopies(std::uint8_t fatType, bool judgeEveryCopy) {
    if (fatType == 0)
        fatType = Geometry.FileSystemCode;
    const std::string key = JudgementKey(fatType);
    {
        const std::lock_guard guard(g_judgedLock);
        if (g_judged.key == key && (!judgeEveryCopy || g_judged.copies.everyCopyJudged))
            return g_judged.copies;
    }
    FatCopies copies;
    std::optional<std::vector<std::uint8_t>> allocation;
    copies.everyCopyJudged = true;
    // Every sector of every copy is read: one open drive for all of them.
    const KeepDriveOpen heldDrive;
    const std::uint32_t copyCount = std::max<std::uint32_t>(Geometry.NFATCopy, 1);
    for (std::uint32_t copy = 0; copy < copyCount; ++copy) {
        CopyVerdict verdict = JudgeCopy(copy, fatType);
        if (verdict.sound && verdict.allRead && !verdict.used.empty() && copies.sound.empty())
            allocation = std::move(verdict.used);
        if (verdict.sound)
            copies.sound.push_back(copy);
        // A sound copy read whole needs no other to stand in for it.
        if (verdict.sound && verdict.allRead && !judgeEveryCopy && copy + 1 < copyCount) {
            copies.everyCopyJudged = false;
            break;
        }
    }
    const std::lock_guard guard(g_judgedLock);
    g_judged = {key, copies, std::move(allocation)};
    return copies;
}

std::optional<std::vector<std::uint8_t>> TakeJudgedAllocation(std::uint8_t fatType) {
    if (fatType == 0)
        fatType = Geometry.FileSystemCode;
    const std::string key = JudgementKey(fatType);
    const std::lock_guard guard(g_judgedLock);
    if (g_judged.key != key)
        return std::nullopt;
    return std::exchange(g_judged.allocation, std::nullopt);
}

bool ReadFatGeometry() {
    {
        const std::lock_guard guard(g_judgedLock);
        g_judged = {};
    }
    Geometry.SectorPerCluster = 0;
    Geometry.SectorCount = 0;
    std::vector<std::uint8_t> bootSector;
    if (!ProbeSectorSize(bootSector))
        return false;
    if (const auto bpb = DecodeFatBpb(bootSector)) {
        ApplyBpb(*bpb);
        // A FAT32 root outside the data clusters leaves nothing to read: the boot sector is bad.
        return Geometry.FileSystemCode != 32 || IsDataCluster(Geometry.RootCluster);
    }
    if (Geometry.CurrentDrive == "A:" && Geometry.BytesPerSector == 512 &&
        CurrentVolumeBytes() == fat_layout::kFloppyBytes) {
        ApplyFloppyGeometry();
        return true;
    }
    return false;
}

std::uint64_t ClusterToSector(std::uint64_t cluster) {
    const auto sectorsPerCluster =
        static_cast<std::uint64_t>(std::max(Geometry.SectorPerCluster, 0));
    return (cluster - fat_layout::kFirstDataCluster) * sectorsPerCluster + Geometry.FirstDataSector;
}

std::uint64_t LastDataCluster() {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(Geometry.ClusterCount, 0)) + 1;
}

bool IsDataCluster(std::uint64_t cluster) {
    return Geometry.ClusterCount > 0 && cluster >= fat_layout::kFirstDataCluster &&
           cluster <= LastDataCluster();
}

std::optional<std::uint64_t> SectorToCluster(std::uint64_t sector) {
    if (Geometry.SectorPerCluster <= 0 || sector < Geometry.FirstDataSector)
        return std::nullopt;
    const auto sectorsPerCluster = static_cast<std::uint64_t>(Geometry.SectorPerCluster);
    const std::uint64_t relative = sector - Geometry.FirstDataSector;
    if (relative % sectorsPerCluster != 0)
        return std::nullopt;
    const std::uint64_t cluster = relative / sectorsPerCluster + fat_layout::kFirstDataCluster;
    if (!IsDataCluster(cluster))
        return std::nullopt;
    return cluster;
}

std::uint64_t RootDirectorySector() {
    if (Geometry.FileSystemCode == 32)
        return ClusterToSector(Geometry.RootCluster);
    return Geometry.StartDataSector;
}

std::uint64_t DeviceSectors() {
    return CurrentVolumeBytes() / static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
}

FatArea FirstAreaPastDeviceEnd() {
    const std::uint64_t deviceSectors = DeviceSectors();
    const std::uint64_t fatsEnd =
        Geometry.SectorBeforeFat + std::uint64_t{Geometry.NFATCopy} * Geometry.FatSectors;
    const std::uint64_t rootEnd =
        std::uint64_t{Geometry.StartDataSector} +
        (Geometry.FileSystemCode == 32 ? 0 : std::uint64_t{Geometry.RootDirSectors});
    const std::uint64_t dataEnd =
        Geometry.FirstDataSector +
        static_cast<std::uint64_t>(std::max<std::int64_t>(Geometry.ClusterCount, 0)) *
            static_cast<std::uint64_t>(std::max(Geometry.SectorPerCluster, 0));
    if (fatsEnd > deviceSectors)
        return FatArea::Fats;
    if (rootEnd > deviceSectors)
        return FatArea::RootDirectory;
    if (dataEnd > deviceSectors)
        return FatArea::DataArea;
    return FatArea::None;
}

std::optional<std::uint32_t> DecodeFatEntry(std::span<const std::uint8_t> fatBytes,
                                            std::uint64_t cluster, std::uint8_t fatType) {
    const std::uint64_t offset = EntryByteOffset(cluster, fatType);
    if (offset > fatBytes.size() || fatBytes.size() - offset < EntryWidthBytes(fatType))
        return std::nullopt;
    return DecodeEntryAt(fatBytes, offset, cluster, fatType);
}

std::optional<std::uint64_t> NextClusterOf(std::uint32_t entryValue, std::uint8_t fatType,
                                           std::uint64_t lastCluster) {
    using namespace fat_layout;
    const std::uint32_t firstReserved = fatType == 12   ? kFat12BadCluster
                                        : fatType == 16 ? kFat16BadCluster
                                                        : kFat32BadCluster;
    if (entryValue < kFirstDataCluster || entryValue >= firstReserved || entryValue > lastCluster)
        return std::nullopt;
    return entryValue;
}

FatTable::FatTable(std::uint8_t fatType) : m_fatType(fatType ? fatType : Geometry.FileSystemCode) {
    const auto bytesPerSector = static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
    m_fatBytes = NeededFatBytes(m_fatType);
    // A FAT12 entry may straddle two sectors, so its small FAT is one block.
    m_blockBytes = m_fatType == 12 ? std::max<std::uint64_t>(m_fatBytes, bytesPerSector)
                                   : std::max(kFatBlockBytes / bytesPerSector, std::uint64_t{1}) *
                                         bytesPerSector;
    UseCopies(JudgeFatCopies(m_fatType));
}

void FatTable::UseCopies(const FatCopies& copies) {
    m_trusted = copies.Trusted();
    m_everyCopyJudged = copies.everyCopyJudged;
    m_copies.clear();
    if (m_trusted) {
        m_copies = copies.sound;
    } else {
        for (std::uint32_t copy = 0; copy < std::max<std::uint32_t>(Geometry.NFATCopy, 1); ++copy)
            m_copies.push_back(copy);
    }
}

const FatTable::Block& FatTable::BlockAt(std::uint32_t copy, std::uint64_t index) {
    ++m_useCounter;
    for (auto& block : m_blocks) {
        if (block.copy == copy && block.index == index) {
            block.lastUse = m_useCounter;
            return block;
        }
    }
    Block* slot = nullptr;
    if (m_blocks.size() < kFatBlocksKept) {
        slot = &m_blocks.emplace_back();
    } else {
        slot = &*std::min_element(
            m_blocks.begin(), m_blocks.end(),
            [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    }
    slot->copy = copy;
    slot->index = index;
    slot->lastUse = m_useCounter;
    ReadBlock(*slot);
    return *slot;
}

void FatTable::ReadBlock(Block& block) const {
    const auto bytesPerSector = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    const std::uint64_t startByte = block.index * m_blockBytes;
    const std::uint64_t lengthBytes = std::min(m_blockBytes, m_fatBytes - startByte);
    const std::uint64_t firstSector = FirstSectorOfCopy(block.copy) + startByte / bytesPerSector;
    block.bytes.assign(lengthBytes, 0);
    // One bad sector should cost only its own entries.
    ReadSectorsEach(firstSector, block.bytes.data(), lengthBytes, lengthBytes,
                    &block.sectorReadable);
}

std::optional<std::uint32_t> FatTable::EntryOfCopy(std::uint32_t copy, std::uint64_t cluster) {
    const std::uint64_t offset = EntryByteOffset(cluster, m_fatType);
    const std::uint64_t index = offset / m_blockBytes;
    const Block& block = BlockAt(copy, index);
    // The entry's bytes (a FAT12 entry may straddle two sectors) must all have been read.
    if (!EntryBytesRead(block.sectorReadable, offset - index * m_blockBytes, m_fatType))
        return std::nullopt;
    // Entries per block is whole for 16- and 32-bit FATs; a FAT12 table is a single block.
    const std::uint64_t firstClusterOfBlock =
        m_fatType == 12 ? 0 : index * m_blockBytes / EntryWidthBytes(m_fatType);
    return DecodeFatEntry(block.bytes, cluster - firstClusterOfBlock, m_fatType);
}

std::optional<std::uint32_t> FatTable::Entry(std::uint64_t cluster) {
    if (m_blockBytes == 0 || m_fatBytes == 0 || cluster > LastDataCluster())
        return std::nullopt;
    if (EntryByteOffset(cluster, m_fatType) >= m_fatBytes)
        return std::nullopt;
    // A sector the chosen copy cannot give is read from the next sound copy; the copies after a
    // sound first one are judged when one is first needed.
    for (int round = 0; round < 2; ++round) {
        for (const std::uint32_t copy : m_copies) {
            if (const auto entry = EntryOfCopy(copy, cluster))
                return entry;
        }
        if (m_everyCopyJudged)
            break;
        UseCopies(JudgeFatCopies(m_fatType, true));
    }
    return std::nullopt;
}

bool FatTable::DecodeWholeBlock(std::span<const std::uint8_t> bytes, std::uint64_t blockStart,
                                std::uint64_t from,
                                std::span<std::optional<std::uint32_t>> entries) const {
    // One loop per entry width, over bytes known to hold every entry: no decision per entry.
    const std::uint64_t width = EntryWidthBytes(m_fatType);
    const std::uint64_t offset = from * width - blockStart;
    if (m_fatType == 12 || from * width < blockStart || offset > bytes.size() ||
        (bytes.size() - offset) / width < entries.size())
        return false;
    const std::uint8_t* at = bytes.data() + offset;
    if (m_fatType == 32) {
        for (auto& entry : entries) {
            entry = (std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                     std::uint32_t{at[3]} << 24) &
                    fat_layout::kFat32EntryMask;
            at += 4;
        }
    } else {
        for (auto& entry : entries) {
            entry = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
            at += 2;
        }
    }
    return true;
}

void FatTable::Entries(std::uint64_t first, std::span<std::optional<std::uint32_t>> entries) {
    std::vector<std::uint64_t> fromOtherCopies;
    for (std::size_t i = 0; i < entries.size();) {
        const std::uint64_t cluster = first + i;
        const std::uint64_t offset = EntryByteOffset(cluster, m_fatType);
        if (m_copies.empty() || m_blockBytes == 0 || cluster > LastDataCluster() ||
            offset >= m_fatBytes) {
            entries[i++] = Entry(cluster);
            continue;
        }
        // The block of the copy used first that holds this entry, decoded to its end (or the
        // last entry asked for); entries whose bytes it could not read, and one that straddles
        // its end, are asked of Entry afterwards, which reads the other copies.
        const std::uint64_t index = offset / m_blockBytes;
        const std::uint64_t blockStart = index * m_blockBytes;
        const Block& block = BlockAt(m_copies.front(), index);
        const std::uint64_t end =
            std::max(std::min({first + entries.size(), LastDataCluster() + 1,
                               ClustersWithin(blockStart + block.bytes.size(), m_fatType)}),
                     cluster);
        const bool wholeRead =
            std::all_of(block.sectorReadable.begin(), block.sectorReadable.end(), std::identity());
        const auto out = entries.subspan(i, end - cluster);
        if (!wholeRead || !DecodeWholeBlock(block.bytes, blockStart, cluster, out)) {
            for (std::uint64_t at = cluster; at < end; ++at) {
                const std::uint64_t inBlock = EntryByteOffset(at, m_fatType) - blockStart;
                if (wholeRead || EntryBytesRead(block.sectorReadable, inBlock, m_fatType))
                    out[at - cluster] = DecodeEntryAt(block.bytes, inBlock, at, m_fatType);
                else
                    fromOtherCopies.push_back(at);
            }
        }
        if (end == cluster)
            fromOtherCopies.push_back(cluster);
        for (const std::uint64_t other : fromOtherCopies)
            entries[other - first] = Entry(other);
        fromOtherCopies.clear();
        i = std::max(end, cluster + 1) - first;
    }
}

bool FatTable::IsFree(std::uint64_t cluster) {
    const auto entry = Entry(cluster);
    return entry && *entry == 0;
}

std::vector<std::uint64_t> FollowChain(FatTable& fat, std::uint64_t start, std::uint64_t maxEntries,
                                       const StepHooks& hooks) {
    std::vector<std::uint64_t> chain{start};
    if (!IsDataCluster(start))
        return chain;
    const std::uint64_t lastCluster = LastDataCluster();
    // Brent's cycle check: a damaged FAT that loops ends the chain at its first repeat, in time
    // and memory proportional to the chain itself.
    std::uint64_t tortoise = start;
    std::size_t power = 1;
    std::size_t loopLength = 1;
    std::uint64_t current = start;
    while (chain.size() < maxEntries && hooks.Step()) {
        const auto entry = fat.Entry(current);
        const auto next = entry ? NextClusterOf(*entry, fat.FatType(), lastCluster) : std::nullopt;
        if (!next)
            break;
        chain.push_back(*next);
        if (*next == tortoise) {
            std::size_t firstRepeat = 0;
            while (chain[firstRepeat] != chain[firstRepeat + loopLength])
                ++firstRepeat;
            chain.resize(firstRepeat + loopLength);
            break;
        }
        if (power == loopLength) {
            tortoise = *next;
            power *= 2;
            loopLength = 0;
        }
        ++loopLength;
        current = *next;
    }
    return chain;
}

namespace {

void ReadChainOfType(std::uint8_t fatType, std::uint64_t start, const StepHooks& hooks) {
    FatTable fat(fatType);
    ChainList = FollowChain(
        fat, start, static_cast<std::uint64_t>(std::max<std::int64_t>(Geometry.ClusterCount, 1)),
        hooks);
}

} // namespace

void ReadChain12(std::uint64_t start, const StepHooks& hooks) {
    ReadChainOfType(12, start, hooks);
}
void ReadChain16(std::uint64_t start, const StepHooks& hooks) {
    ReadChainOfType(16, start, hooks);
}
void ReadChain32(std::uint64_t start, const StepHooks& hooks) {
    ReadChainOfType(32, start, hooks);
}

void ReadChain(std::uint64_t start, const StepHooks& hooks) {
    ReadChainOfType(Geometry.FileSystemCode, start, hooks);
}
