// The verdicts of FAT finds.
#include "fat/FatVerdict.h"
#include "fat/FatDirectory.h"
#include "fat/FatListing.h"
#include "fat/FatRestore.h"
#include "fat/Unit0FAT.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace fat {

namespace {

// The verdicts of JudgeStoredFinds by section and key, letter case aside as in the store.
std::unordered_map<std::string, Verdict> g_storedVerdicts;

std::string StoredKey(const std::string& section, const std::string& key) {
    return IniTable::FoldName(section) + '\n' + IniTable::FoldName(key);
}

// The FAT is read in steps of this many entries between two checks for Stop.
constexpr std::uint64_t kEntriesPerStep = 16 * 1024;

// Clusters the FAT shows in use; an entry that cannot be read counts as in use, since nothing
// says it is free.
std::optional<ClusterMap> ReadAllocation(FatTable& fat, const StepHooks& hooks) {
    // Clusters past the device's end (a boot sector may claim far more) hold nothing to restore:
    // the map ends there, and what lies past it counts as in use.
    const std::uint64_t sectorsPerCluster =
        static_cast<std::uint64_t>(std::max(Geometry.SectorPerCluster, 1));
    const std::uint64_t deviceSectors = DeviceSectors();
    const std::uint64_t deviceClusters =
        deviceSectors > Geometry.FirstDataSector
            ? (deviceSectors - Geometry.FirstDataSector) / sectorsPerCluster
            : 0;
    const std::uint64_t last = std::min(LastDataCluster(), deviceClusters + 1);
    // Numbered as the FAT numbers them: the two reserved entries stay out of use.
    ClusterMap map(last + 1);
    map.Add(0, 2);
    if (!hooks.Step())
        return std::nullopt;
    // The search that came before judged the FAT copies, reading the one used here whole.
    if (const auto judged = TakeJudgedAllocation(fat.FatType())) {
        map.AddBitmap(0, *judged);
        // Clusters past its bytes are in use, as Entry gives them no value.
        const std::uint64_t read = judged->size() * 8;
        if (read <= last)
            map.Add(read, last + 1 - read);
        return map;
    }
    // Steps start at cluster 0 and hold whole bytes of the map, so each is laid in a byte at a
    // time.
    std::vector<std::optional<std::uint32_t>> entries;
    std::vector<std::uint8_t> bits;
    for (std::uint64_t step = 0; step <= last; step += kEntriesPerStep) {
        if (!hooks.Step())
            return std::nullopt;
        entries.resize(std::min(kEntriesPerStep, last + 1 - step));
        fat.Entries(step, entries);
        // Bit i: entry i is not free (in use, or unknown).
        bits.assign((entries.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < entries.size(); ++i)
            bits[i / 8] |= static_cast<std::uint8_t>((entries[i].value_or(1) != 0) << (i % 8));
        map.AddBitmap(step, bits);
    }
    return map;
}

// What orders two finds by when they were written: the entry's date and time, then the higher
// first cluster, then the later directory entry.
auto WrittenKey(const FatStoredValue& f) {
    return std::tie(f.Date, f.Time, f.Record.StartCluster, f.Record.DirSector,
                    f.Record.EntryOffset);
}

FirstLook LookAt(const FatStoredValue& find, const ClusterMap& inUse, FatTable& fat) {
    FirstLook look;
    const auto bytesPerCluster = static_cast<std::uint64_t>(std::max(Geometry.BytesPerCluster, 1));
    const std::uint64_t start = find.Record.StartCluster;
    look.clusters =
        find.Attr == "Dir" ? 1 : (std::uint64_t{find.Size} + bytesPerCluster - 1) / bytesPerCluster;
    if (look.clusters == 0) {
        look.settled = VerdictFromLosses(0, {});
        return look;
    }
    if (!IsDataCluster(start) || look.clusters > LastDataCluster() - start + 1) {
        look.settled = VerdictWithState(RecoveryState::Unknown, look.clusters);
        return look;
    }
    // The first cluster in use again is lost, unless the FAT still chains a file of this size
    // from it: that may be this very file (a system that leaves the chain alone) or a later one.
    if (inUse.InUse(start) && find.Attr != "Dir" &&
        ChainIsPlausible(FollowChain(fat, start, look.clusters + 2), find.Size,
                         static_cast<std::uint32_t>(bytesPerCluster))) {
        look.settled = VerdictWithState(RecoveryState::Unknown, look.clusters);
        return look;
    }
    const auto used = inUse.InUseWithin(start, look.clusters);
    std::uint64_t next = 0;
    for (const FileClusterSpan& span : used) {
        if (span.firstCluster > next)
            look.claim.push_back({next, start + next, span.firstCluster - next});
        next = span.firstCluster + span.clusterCount;
    }
    if (next < look.clusters)
        look.claim.push_back({next, start + next, look.clusters - next});
    const bool firstInUse = !used.empty() && used.front().firstCluster == 0;
    if (firstInUse)
        look.lost.push_back({0, 1});
    // Clusters in use after the first: the file went around them (fragmented) or lost them.
    const bool inUseAfterFirst =
        used.size() > (firstInUse ? 1u : 0u) || (firstInUse && used.front().clusterCount > 1);
    if (inUseAfterFirst)
        look.settled = VerdictWithState(RecoveryState::Unknown, look.clusters);
    return look;
}

// The finds, then the other entries that are not among them (an entry given twice counts once,
// as a find).
std::vector<const FatStoredValue*> Claimants(const std::vector<FatStoredValue>& finds,
                                             const std::vector<FatStoredValue>& others) {
    std::vector<const FatStoredValue*> claimants;
    claimants.reserve(finds.size() + others.size());
    for (const FatStoredValue& find : finds)
        claimants.push_back(&find);
    if (others.empty())
        return claimants;
    const auto entryOf = [](const FatStoredValue& value) {
        return std::pair(value.Record.DirSector, value.Record.EntryOffset);
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> findEntries;
    findEntries.reserve(finds.size());
    for (const FatStoredValue& find : finds)
        findEntries.push_back(entryOf(find));
    std::sort(findEntries.begin(), findEntries.end());
    for (const FatStoredValue& other : others) {
        if (!std::binary_search(findEntries.begin(), findEntries.end(), entryOf(other)))
            claimants.push_back(&other);
    }
    return claimants;
}

// The stretches of each claimant's clusters that a claimant written later claims too, by
// claimant and file cluster. Only claimants whose extents overlap another's are put in
// written-later order: on most volumes that is few of them.
std::vector<TakenSpan> TakenByLaterClaimants(const std::vector<const FatStoredValue*>& claimants,
                                             std::vector<RankedExtent>& extents) {
    std::sort(extents.begin(), extents.end(), [](const RankedExtent& a, const RankedExtent& b) {
        return a.extent.volumeCluster < b.extent.volumeCluster;
    });
    // In volume order, an extent overlaps another when it starts before an earlier one ends or
    // the next one starts before it ends.
    std::vector<RankedExtent> overlapping;
    std::uint64_t furthestEnd = 0;
    for (std::size_t e = 0; e < extents.size(); ++e) {
        const ClaimExtent& extent = extents[e].extent;
        const std::uint64_t end = extent.volumeCluster + extent.clusterCount;
        if (extent.volumeCluster < furthestEnd ||
            (e + 1 < extents.size() && extents[e + 1].extent.volumeCluster < end))
            overlapping.push_back(extents[e]);
        furthestEnd = std::max(furthestEnd, end);
    }
    std::vector<std::uint32_t> ranked;
    for (const RankedExtent& extent : overlapping)
        ranked.push_back(extent.find);
    std::sort(ranked.begin(), ranked.end());
    ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
    const std::vector<std::uint32_t> ranks = WrittenOrderRanks(
        static_cast<std::uint32_t>(ranked.size()), [&](std::uint32_t a, std::uint32_t b) {
            return WrittenKey(*claimants[ranked[a]]) < WrittenKey(*claimants[ranked[b]]);
        });
    for (RankedExtent& extent : overlapping) {
        const auto at = std::lower_bound(ranked.begin(), ranked.end(), extent.find);
        extent.rank = ranks[static_cast<std::size_t>(at - ranked.begin())];
    }
    return ClustersTakenByLaterFinds(std::span<RankedExtent>(overlapping));
}

} // namespace

std::optional<std::vector<Verdict>> JudgeFinds(const std::vector<FatStoredValue>& finds,
                                               const StepHooks& hooks,
                                               const std::vector<FatStoredValue>& others) {
    FatTable fat;
    const auto inUse = ReadAllocation(fat, hooks);
    if (!inUse)
        return std::nullopt;
    const std::vector<const FatStoredValue*> claimants = Claimants(finds, others);
    std::vector<FirstLook> looks;
    std::vector<RankedExtent> extents;
    looks.reserve(claimants.size());
    extents.reserve(claimants.size());
    for (std::uint32_t i = 0; i < claimants.size(); ++i) {
        looks.push_back(LookAt(*claimants[i], *inUse, fat));
        for (const ClaimExtent& extent : looks.back().claim)
            extents.push_back({extent, i, 0});
    }
    const std::vector<TakenSpan> taken = TakenByLaterClaimants(claimants, extents);
    std::vector<Verdict> verdicts;
    verdicts.reserve(finds.size());
    auto nextTaken = taken.begin();
    for (std::uint32_t i = 0; i < finds.size(); ++i) {
        FirstLook& look = looks[i];
        for (; nextTaken != taken.end() && nextTaken->find == i; ++nextTaken)
            look.lost.push_back(nextTaken->span);
        verdicts.push_back(look.settled ? std::move(*look.settled)
                                        : VerdictFromLosses(look.clusters, std::move(look.lost)));
    }
    return verdicts;
}

std::optional<std::vector<FatStoredValue>> EveryDeletedEntry(const StepHooks& hooks) {
    const LiveFolderWalk walk = CollectLiveFolders(Geometry.CurrentDrive + "\\", hooks);
    FatTable fat;
    std::vector<FatStoredValue> entries;
    for (const LiveFolderWalk::Folder& folder : walk.folders) {
        if (!hooks.Step())
            return std::nullopt;
        FindDeletedFilesAt(fat, folder.firstSector, [&entries](const FoundFile& file) {
            entries.push_back(ToFatStoredValue(file));
        });
    }
    return entries;
}

std::optional<std::vector<Verdict>> JudgeFindsOnVolume(const std::vector<FatStoredValue>& finds,
                                                       const StepHooks& hooks) {
    const auto others = EveryDeletedEntry(hooks);
    if (!others)
        return std::nullopt;
    return JudgeFinds(finds, hooks, *others);
}

void JudgeStoredFinds(const StepHooks& hooks, const std::vector<FatStoredValue>* others) {
    g_storedVerdicts.clear();
    std::vector<std::string> keys;
    std::vector<FatStoredValue> finds;
    for (const std::string& section : ResultStore->ReadSections()) {
        for (ListedFind& listed : StoredFindsOf(section)) {
            keys.push_back(StoredKey(section, listed.name));
            finds.push_back(std::move(listed.find));
        }
    }
    const auto verdicts =
        others ? JudgeFinds(finds, hooks, *others) : JudgeFindsOnVolume(finds, hooks);
    if (!verdicts)
        return;
    for (std::size_t i = 0; i < keys.size(); ++i)
        g_storedVerdicts.emplace(std::move(keys[i]), (*verdicts)[i]);
}

std::optional<Verdict> StoredVerdict(const std::string& section, const std::string& key) {
    const auto found = g_storedVerdicts.find(StoredKey(section, key));
    if (found == g_storedVerdicts.end())
        return std::nullopt;
    return found->second;
}

} // namespace fat
