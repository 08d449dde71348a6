// FAT geometry, cluster addressing, FAT entries and cluster chains of the current drive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "volume/Responsiveness.h"
#include "volume/Unit0.h"

// The chain read by the last chain reader: cluster numbers, the start cluster first.
extern std::vector<std::uint64_t> ChainList;

// Fills the FAT fields of `Geometry` for `Geometry.CurrentDrive` from its boot sector. False when
// sector 0 cannot be read or holds no valid FAT BPB, or a FAT32 root cluster outside 2 … last
// cluster (callers show "Error reading boot sector (FAT) !"), except for a 1 474 560-byte medium in
// "A:", which gets the fixed floppy geometry. Sets `FileSystemCode` to 12, 16 or 32 by the volume's
// cluster count.
bool ReadFatGeometry();

// First sector of `cluster` (no range check; see IsDataCluster).
std::uint64_t ClusterToSector(std::uint64_t cluster);
// The highest data cluster number of the volume (ClusterCount + 1).
std::uint64_t LastDataCluster();
// True for 2 … LastDataCluster().
bool IsDataCluster(std::uint64_t cluster);
// The data cluster that begins at `sector`, empty when no cluster begins there.
std::optional<std::uint64_t> SectorToCluster(std::uint64_t sector);
// First sector of the root directory: the fixed area on FAT12/16, its first cluster on FAT32.
std::uint64_t RootDirectorySector();

// The areas the boot sector names, in the order they lie on the volume.
enum class FatArea { None, Fats, RootDirectory, DataArea };

// The first area of the current drive (its FAT copies, the FAT12/16 root directory, the data
// clusters) that does not lie whole inside the device: a volume cut short, or a boot sector that
// claims more than the device holds. None when every area is inside.
FatArea FirstAreaPastDeviceEnd();
// Sectors the device of the current drive holds, in `BytesPerSector` units.
std::uint64_t DeviceSectors();

// Entry `cluster` of a FAT held in `fatBytes`, decoded for `fatType` (12, 16, 32; FAT32 entries
// masked to 28 bits). Empty when the entry lies outside the bytes.
std::optional<std::uint32_t> DecodeFatEntry(std::span<const std::uint8_t> fatBytes,
                                            std::uint64_t cluster, std::uint8_t fatType);

// The cluster an entry value leads to, or empty when it ends the chain: free (0), reserved (1),
// bad-cluster and end-of-chain values, anything beyond `lastCluster`.
std::optional<std::uint64_t> NextClusterOf(std::uint32_t entryValue, std::uint8_t fatType,
                                           std::uint64_t lastCluster);

// Which FAT copies of the current drive can be trusted: the sound ones, the one used first
// leading. A copy is sound when every entry it holds is free, a cluster of the volume, or a
// reserved, bad or end value, and no two entries lead to the same cluster and no chain loops
// (checked on volumes of up to kMaxCheckedChainClusters clusters). Judged once per drive and
// geometry (ReadFatGeometry starts over), reading every copy the boot sector names only when the
// first is not sound or has sectors that cannot be read.
struct FatCopies {
    std::vector<std::uint32_t> sound; // copy indexes, the one used first leading
    bool everyCopyJudged = false;     // false when the first was sound and read whole
    bool Trusted() const { return !sound.empty(); }
};
inline constexpr std::uint64_t kMaxCheckedChainClusters = 4u << 20;
// `judgeEveryCopy` judges the copies after a sound first one too (a sector of it that cannot be
// read now needs a stand-in).
FatCopies JudgeFatCopies(std::uint8_t fatType = 0, bool judgeEveryCopy = false);

// The clusters in use as JudgeFatCopies read them when it last judged the copies of the current
// drive, if the copy used first was read whole and the volume has at most 128 Mi clusters (a map
// of 16 MiB): bit c % 8 of byte c / 8 is set when the entry of cluster c is not 0 or there is none
// (clusters 0 and 1 left out, clusters past the bytes in use); what FatTable::Entry would give,
// without reading the FAT again. Handed over once: a later call gives nothing, so a later verdict
// reads the FAT as it is then.
std::optional<std::vector<std::uint8_t>> TakeJudgedAllocation(std::uint8_t fatType = 0);

// True when a FAT value (entry of cluster 2 … `lastCluster`) is possible on a sound volume. Pure.
bool IsPlausibleFatValue(std::uint32_t entryValue, std::uint8_t fatType, std::uint64_t lastCluster);

// Entries of the current drive's FAT, read from the sound copy chosen by JudgeFatCopies, on demand
// through a small cache of FAT blocks (a few hundred KiB at most, whatever the volume size). A
// sector that cannot be read is read from the next sound copy; an entry no copy gives is unknown,
// never free. When no copy is sound, the copies are read as they are, first to last, and Trusted()
// says so.
class FatTable {
public:
    // Uses the geometry as it is now; `fatType` 0 takes `Geometry.FileSystemCode`.
    explicit FatTable(std::uint8_t fatType = 0);

    // The entry of `cluster`, empty when it lies outside the FAT or no copy holding it can be read
    // there.
    std::optional<std::uint32_t> Entry(std::uint64_t cluster);
    // The entries of the clusters from `first` on, one per slot of `entries`, each as Entry gives
    // it; decoded a block at a time, so a walk over the whole FAT costs little more than its
    // reading.
    void Entries(std::uint64_t first, std::span<std::optional<std::uint32_t>> entries);
    // True when the FAT shows `cluster` free (entry 0); false when it is used or unknown.
    bool IsFree(std::uint64_t cluster);
    std::uint8_t FatType() const { return m_fatType; }
    // False when no FAT copy is sound: chains and free clusters it shows are guesses.
    bool Trusted() const { return m_trusted; }

private:
    struct Block {
        std::uint32_t copy = 0;
        std::uint64_t index = 0;
        std::vector<std::uint8_t> bytes;
        std::vector<bool> sectorReadable; // one flag per sector of `bytes`
        std::uint64_t lastUse = 0;
    };
    const Block& BlockAt(std::uint32_t copy, std::uint64_t index);
    void ReadBlock(Block& block) const;
    std::optional<std::uint32_t> EntryOfCopy(std::uint32_t copy, std::uint64_t cluster);
    // The entries from `from` on, one per slot of `entries`, of a 16- or 32-bit FAT block read
    // whole that starts at byte `blockStart` of the FAT; false (nothing decoded) for a FAT12 or
    // when `bytes` do not hold them all.
    bool DecodeWholeBlock(std::span<const std::uint8_t> bytes, std::uint64_t blockStart,
                          std::uint64_t from,
                          std::span<std::optional<std::uint32_t>> entries) const;
    void UseCopies(const FatCopies& copies);

    std::uint8_t m_fatType = 0;
    std::vector<std::uint32_t> m_copies; // copies read, in order of use
    bool m_trusted = false;
    bool m_everyCopyJudged = false;
    std::uint64_t m_fatBytes = 0;
    std::uint64_t m_blockBytes = 0;
    std::uint64_t m_useCounter = 0;
    std::vector<Block> m_blocks;
};

// The chain from `start` through `fat`: start first, then each next cluster, ending at an end
// value, before the first cluster that repeats (a looping FAT), at `maxEntries` clusters or at a
// Stop from `hooks`. A start outside the data clusters gives the start alone.
std::vector<std::uint64_t> FollowChain(FatTable& fat, std::uint64_t start, std::uint64_t maxEntries,
                                       const StepHooks& hooks = {});

// Fill `ChainList` with the chain from `start`, reading 12-, 16- or 32-bit FAT entries; never
// longer than the volume has clusters.
void ReadChain12(std::uint64_t start, const StepHooks& hooks = {});
void ReadChain16(std::uint64_t start, const StepHooks& hooks = {});
void ReadChain32(std::uint64_t start, const StepHooks& hooks = {});
// The reader of the drive's FAT type.
void ReadChain(std::uint64_t start, const StepHooks& hooks = {});
