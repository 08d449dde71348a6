// The verdicts of exFAT finds.
#include "exfat/ExfatVerdict.h"
#include "exfat/ExfatLayout.h"
#include "exfat/ExfatRestore.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <map>
#include <utility>

using namespace exfat_layout;

namespace exfat {

namespace {

// Finds judged between two checks for Stop.
constexpr std::size_t kFindsPerStep = 4096;

// Clusters in use by the allocation bitmap, numbered as the FAT numbers them. Clusters past the
// device's end (a volume cut short) hold nothing to restore: the map ends there, and what lies
// past it counts as in use.
ClusterMap ReadAllocation(const Volume& volume) {
    const std::uint64_t heapByte = volume.ClusterByte(kFirstDataCluster);
    const std::uint64_t deviceBytes = CurrentVolumeBytes();
    const std::uint64_t deviceClusters =
        deviceBytes > heapByte ? (deviceBytes - heapByte) / volume.ClusterBytes() : 0;
    ClusterMap map(kFirstDataCluster + std::min(deviceClusters, volume.LastCluster() - 1));
    map.Add(0, kFirstDataCluster);
    map.AddBitmap(kFirstDataCluster, volume.Bitmap());
    return map;
}

// What orders two finds by when they were written: the later time, then the higher first cluster.
using WrittenKey = std::pair<std::int64_t, std::uint64_t>;

WrittenKey KeyOf(const FoundFile& find) {
    return {ModifiedTimeKey(find.Set), find.Set.firstCluster};
}

FirstLook LookAt(Volume& volume, const FoundFile& find, const ClusterMap& inUse) {
    FirstLook look;
    look.clusters = (find.Set.dataLength + volume.ClusterBytes() - 1) / volume.ClusterBytes();
    if (look.clusters == 0) {
        look.settled = VerdictFromLosses(0, {});
        return look;
    }
    if (find.Chain == ChainState::ChainGone && look.clusters > 1) {
        look.settled = VerdictWithState(RecoveryState::Unknown, look.clusters);
        return look;
    }
    bool fits = true;
    const std::vector<ClusterRun> runs = DataRuns(volume, find, fits);
    if (!fits) {
        look.settled = VerdictWithState(RecoveryState::Unknown, look.clusters);
        return look;
    }
    std::uint64_t fileCluster = 0;
    for (const ClusterRun& run : runs) {
        std::uint64_t next = 0;
        for (const FileClusterSpan& used : inUse.InUseWithin(run.firstCluster, run.clusterCount)) {
            look.lost.push_back({fileCluster + used.firstCluster, used.clusterCount});
            if (used.firstCluster > next)
                look.claim.push_back(
                    {fileCluster + next, run.firstCluster + next, used.firstCluster - next});
            next = used.firstCluster + used.clusterCount;
        }
        if (next < run.clusterCount)
            look.claim.push_back(
                {fileCluster + next, run.firstCluster + next, run.clusterCount - next});
        fileCluster += run.clusterCount;
    }
    return look;
}

// A find's claimed clusters as volume ranges [first, end), in volume order.
std::vector<std::pair<std::uint64_t, std::uint64_t>>
VolumeRanges(const std::vector<ClaimExtent>& claim) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    ranges.reserve(claim.size());
    for (const ClaimExtent& extent : claim)
        ranges.emplace_back(extent.volumeCluster, extent.volumeCluster + extent.clusterCount);
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// True when two sorted range lists share a cluster; one pass over both.
bool RangesOverlap(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& a,
                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& b) {
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].first < b[j].second && b[j].first < a[i].second)
            return true;
        if (a[i].second <= b[j].second)
            ++i;
        else
            ++j;
    }
    return false;
}

// More finds than this tying on one key are not compared pair by pair (a hostile image could
// make that endless): all of them are unknown.
constexpr std::size_t kMaxTiedFinds = 64;

// Finds that tie on the written-later key and claim the same clusters: which one holds them
// cannot be told, so both are unknown.
void SettleTies(const std::vector<FoundFile>& finds, std::vector<FirstLook>& looks) {
    std::map<WrittenKey, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < finds.size(); ++i) {
        if (!looks[i].claim.empty())
            byKey[KeyOf(finds[i])].push_back(i);
    }
    for (const auto& [key, group] : byKey) {
        if (group.size() < 2)
            continue;
        std::vector<bool> tied(group.size(), group.size() > kMaxTiedFinds);
        if (group.size() <= kMaxTiedFinds) {
            std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> ranges;
            for (const std::size_t find : group)
                ranges.push_back(VolumeRanges(looks[find].claim));
            for (std::size_t a = 0; a < group.size(); ++a) {
                for (std::size_t b = a + 1; b < group.size(); ++b) {
                    if (RangesOverlap(ranges[a], ranges[b]))
                        tied[a] = tied[b] = true;
                }
            }
        }
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (tied[i])
                looks[group[i]].settled =
                    VerdictWithState(RecoveryState::Unknown, looks[group[i]].clusters);
        }
    }
}

} // namespace

std::optional<std::vector<Verdict>> JudgeFinds(Volume& volume, const std::vector<FoundFile>& finds,
                                               const StepHooks& hooks) {
    const ClusterMap inUse = ReadAllocation(volume);
    std::vector<FirstLook> looks;
    looks.reserve(finds.size());
    for (std::size_t i = 0; i < finds.size(); ++i) {
        if (i % kFindsPerStep == 0 && !hooks.Step())
            return std::nullopt;
        looks.push_back(LookAt(volume, finds[i], inUse));
    }
    SettleTies(finds, looks);
    const std::vector<std::uint32_t> ranks = WrittenOrderRanks(
        static_cast<std::uint32_t>(finds.size()),
        [&finds](std::uint32_t a, std::uint32_t b) { return KeyOf(finds[a]) < KeyOf(finds[b]); });
    std::vector<ClaimingFind> claims;
    claims.reserve(finds.size());
    for (std::size_t i = 0; i < finds.size(); ++i)
        claims.push_back({looks[i].claim, ranks[i]});
    const auto taken = ClustersTakenByLaterFinds(claims);
    std::vector<Verdict> verdicts;
    verdicts.reserve(finds.size());
    for (std::size_t i = 0; i < finds.size(); ++i) {
        FirstLook& look = looks[i];
        if (look.settled) {
            verdicts.push_back(std::move(*look.settled));
            continue;
        }
        look.lost.insert(look.lost.end(), taken[i].begin(), taken[i].end());
        verdicts.push_back(VerdictFromLosses(look.clusters, std::move(look.lost)));
    }
    return verdicts;
}

} // namespace exfat
