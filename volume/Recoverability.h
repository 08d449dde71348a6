// Whether a find's data is still there: the verdict type, the map of clusters in use, and the
// resolution of clusters that several deleted finds claim (the one written later owns them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class RecoveryState {
    Intact,      // every cluster of its data is free and claimed by no later find
    Partial,     // some clusters belong to a live file or to a deleted file written later
    Overwritten, // none of its data remains (or its first cluster is in use again)
    Unknown,     // the volume cannot tell (for example a fragmented FAT file without its chain)
};

// A stretch of a file's own clusters: `firstCluster` counts from the file's start.
struct FileClusterSpan {
    std::uint64_t firstCluster = 0;
    std::uint64_t clusterCount = 0;
    bool operator==(const FileClusterSpan&) const = default;
};

struct Verdict {
    RecoveryState state = RecoveryState::Unknown;
    std::uint64_t intactClusters = 0;         // k of a partly overwritten file
    std::uint64_t clusters = 0;               // n: the clusters its data takes
    std::vector<FileClusterSpan> intactParts; // where the k lie in the file, in order

    std::uint64_t OverwrittenClusters() const { return clusters - intactClusters; }
    bool operator==(const Verdict&) const = default;
};

// "intact", "partial", "overwritten", "unknown": the names the command-line tool uses.
std::string_view StateName(RecoveryState state);
std::optional<RecoveryState> ParseStateName(std::string_view name);
// The states of a comma-separated list ("intact,partial"); empty when a name is not a state.
std::optional<std::vector<RecoveryState>> ParseStateList(std::string_view list);

// A verdict as a short text for a stored value: a letter for its state ("i", "p", "o", "u"),
// then, unless intact, "k/n" clusters and, when partly overwritten, ":" and its intact parts as
// "first+count" joined by ",". An intact file's cluster count is not kept (only partial ones
// show it).
std::string VerdictField(const Verdict& verdict);
// The field of an intact file, without making a verdict for it.
constexpr std::string_view kIntactVerdictField = "i";
// Reads VerdictField's text back; empty when it is not such a text.
std::optional<Verdict> ParseVerdictField(std::string_view field);

// The intact part of a file as byte ranges ("0-8191, 16384-20479"), its size cutting the last
// cluster short; empty when nothing is intact.
std::string DescribeIntactPart(const Verdict& verdict, std::uint64_t bytesPerCluster,
                               std::uint64_t sizeBytes);

// Order of two verdicts by what is left of the file: intact first, then partly overwritten files
// by the share still intact, then unknown, then overwritten. Below 0, 0 or above 0.
int CompareVerdicts(const Verdict& a, const Verdict& b);

// The verdict of a file of `clusters` clusters of which `lost` (file spans, in any order, may
// overlap) are no longer its own: intact with none lost, overwritten with all lost, else partial.
Verdict VerdictFromLosses(std::uint64_t clusters, std::vector<FileClusterSpan> lost);

// A verdict of `state` over `clusters` clusters, with nothing more to say.
Verdict VerdictWithState(RecoveryState state, std::uint64_t clusters);

// Clusters in use on a volume, one bit each (a 1 TiB volume of 4 KiB clusters takes 32 MiB).
// Clusters past the volume count as in use: no file's data can be read back from there.
class ClusterMap {
public:
    explicit ClusterMap(std::uint64_t clusterCount = 0);

    std::uint64_t ClusterCount() const { return m_clusterCount; }
    // Marks `clusterCount` clusters from `firstCluster` in use; what lies past the volume is
    // left out.
    void Add(std::uint64_t firstCluster, std::uint64_t clusterCount);
    // Marks the clusters a bitmap byte by byte says are in use (bit i of byte j: cluster
    // `firstCluster` + 8j + i), as the volume's own allocation bitmap holds them.
    void AddBitmap(std::uint64_t firstCluster, std::span<const std::uint8_t> bitmap);

    bool InUse(std::uint64_t cluster) const;
    // The parts of `clusterCount` clusters from `firstCluster` that are in use, as spans
    // relative to `firstCluster`, in order.
    std::vector<FileClusterSpan> InUseWithin(std::uint64_t firstCluster,
                                             std::uint64_t clusterCount) const;

private:
    // The first cluster from `from` (below `end`) whose bit is `inUse`; `end` when none is.
    std::uint64_t NextWithState(std::uint64_t from, std::uint64_t end, bool inUse) const;

    std::uint64_t m_clusterCount = 0;
    std::vector<std::uint64_t> m_words;
};

// Where one piece of a find's data would be read from: `clusterCount` clusters of the volume
// from `volumeCluster`, which hold the file's clusters from `fileCluster` on.
struct ClaimExtent {
    std::uint64_t fileCluster = 0;
    std::uint64_t volumeCluster = 0;
    std::uint64_t clusterCount = 0;
};

// A find judged on allocation alone: its verdict when that settles it, else the clusters it has
// lost to files in use and the clusters it claims against the other finds.
struct FirstLook {
    std::optional<Verdict> settled;
    std::uint64_t clusters = 0;
    std::vector<FileClusterSpan> lost;
    std::vector<ClaimExtent> claim;
};

// The written-later rank of each of `count` finds: rank i is the i-th oldest by `older` (a strict
// order over indexes); finds that compare equal keep their index order.
template <class Older>
std::vector<std::uint32_t> WrittenOrderRanks(std::uint32_t count, Older older) {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), older);
    std::vector<std::uint32_t> ranks(count);
    for (std::uint32_t i = 0; i < count; ++i)
        ranks[order[i]] = i;
    return ranks;
}

struct ClaimingFind {
    std::vector<ClaimExtent> extents;
    // Written-later order: of two finds claiming a cluster, the higher rank owns it. Ranks should
    // differ (equal ranks fall to the later find in the list).
    std::uint64_t rank = 0;
};

// For every find, the spans of its file clusters that a find of higher rank claims too. One sweep
// over all extents: time grows with extents times the finds that overlap at one place.
std::vector<std::vector<FileClusterSpan>>
ClustersTakenByLaterFinds(const std::vector<ClaimingFind>& finds);

// One extent of the finds of a volume given flat, for many finds without a list each: `find` is
// the caller's index of the find, `rank` its written-later rank (as ClaimingFind's).
struct RankedExtent {
    ClaimExtent extent;
    std::uint32_t find = 0;
    std::uint32_t rank = 0;
};

// A stretch of find `find`'s file clusters that another find owns.
struct TakenSpan {
    std::uint32_t find = 0;
    FileClusterSpan span;
};

// ClustersTakenByLaterFinds for extents given flat: the stretches taken, by find and file
// cluster, not joined. Sorts `extents` by volume cluster (they stay sorted); extents that
// overlap no other cost nothing but that sort.
std::vector<TakenSpan> ClustersTakenByLaterFinds(std::span<RankedExtent> extents);
