// The verdicts of exFAT finds.
#include "exfat/ExfatVerdict.h"
#include "exfat/ExfatLayout.h"
#include "exfat/ExfatRestore.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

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

// Written-later order of the finds: rank i is the i-th oldest.
std::vector<std::uint64_t> WrittenOrderRanks(const std::vector<FoundFile>& finds) {
    std::vector<std::size_t> order(finds.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&finds](std::size_t a, std::size_t b) {
        return KeyOf(finds[a]) < KeyOf(finds[b]);
    });
    std::vector<std::uint64_t> ranks(finds.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        ranks[order[i]] = i;
    return ranks;
}

// A find judged on allocation alone: its verdict when that settles it, else the clusters it has
// lost to files in use and the clusters it claims against the other finds.
struct FirstLook {
    std::optional<Verdict> settled;
    std::uint64_t clusters = 0;
    std::vector<FileClusterSpan> lost;
    std::vector<ClaimExtent> claim;
};

Verdict UnknownVerdict(std::uint64_t clusters) {
    Verdict verdict;
    verdict.state = RecoveryState::Unknown;
    verdict.clusters = clusters;
    return verdict;
}

FirstLook LookAt(Volume& volume, const FoundFile& find, const ClusterMap& inUse) {
    FirstLook look;
    look.clusters = (find.Set.dataLength + volume.ClusterBytes() - 1) / volume.ClusterBytes();
    if (look.clusters == 0) {
        look.settled = VerdictFromLosses(0, {});
        return look;
    }
    if (find.Chain == ChainState::ChainGone && look.clusters > 1) {
        look.settled = UnknownVerdict(look.clusters);
        return look;
    }
    bool fits = true;
    const std::vector<ClusterRun> runs = DataRuns(volume, find, fits);
    if (!fits) {
        look.settled = UnknownVerdict(look.clusters);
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

bool ClaimsOverlap(const std::vector<ClaimExtent>& a, const std::vector<ClaimExtent>& b) {
    for (const ClaimExtent& x : a) {
        for (const ClaimExtent& y : b) {
            if (x.volumeCluster < y.volumeCluster + y.clusterCount &&
                y.volumeCluster < x.volumeCluster + x.clusterCount)
                return true;
        }
    }
    return false;
}

// Finds that tie on the written-later key and claim the same clusters: which one holds them
// cannot be told, so both are unknown.
void SettleTies(const std::vector<FoundFile>& finds, std::vector<FirstLook>& looks) {
    std::map<WrittenKey, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < finds.size(); ++i) {
        if (!looks[i].claim.empty())
            byKey[KeyOf(finds[i])].push_back(i);
    }
    for (const auto& [key, group] : byKey) {
        for (std::size_t a = 0; a < group.size(); ++a) {
            for (std::size_t b = a + 1; b < group.size(); ++b) {
                FirstLook& first = looks[group[a]];
                FirstLook& second = looks[group[b]];
                if (!ClaimsOverlap(first.claim, second.claim))
                    continue;
                first.settled = UnknownVerdict(first.clusters);
                second.settled = UnknownVerdict(second.clusters);
            }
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
    const std::vector<std::uint64_t> ranks = WrittenOrderRanks(finds);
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
