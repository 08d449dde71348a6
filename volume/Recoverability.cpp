// Verdict names, the map of clusters in use and the resolution of clusters claimed twice.
#include "volume/Recoverability.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <set>
#include <tuple>
#include <utility>

namespace {

// Looked up by a linear walk in both directions: StateName maps a state to its text, and
// ParseStateName and ParseStateList accept only these exact lowercase texts.
constexpr std::array<std::pair<RecoveryState, std::string_view>, 4> kStateNames{{
    {RecoveryState::Intact, "intact"},
    {RecoveryState::Partial, "partial"},
    {RecoveryState::Overwritten, "overwritten"},
    {RecoveryState::Unknown, "unknown"},
}};

// Sorts spans and joins those that touch or overlap.
std::vector<FileClusterSpan> Merged(std::vector<FileClusterSpan> spans) {
    // Only the start is compared, so spans with equal starts may come in either order; the merge
    // below does not depend on it. A span joins the previous one when it starts at or before that
    // one's end, so {2,3} and {5,1} touch and become {2,4}.
    std::sort(spans.begin(), spans.end(),
              [](const auto& a, const auto& b) { return a.firstCluster < b.firstCluster; });
    std::vector<FileClusterSpan> merged;
    for (const FileClusterSpan& span : spans) {
        // Empty spans are dropped here so they can never open a merged span of their own.
        if (span.clusterCount == 0)
            continue;
        if (!merged.empty() &&
            span.firstCluster <= merged.back().firstCluster + merged.back().clusterCount) {
            const std::uint64_t end =
                std::max(merged.back().firstCluster + merged.back().clusterCount,
                         span.firstCluster + span.clusterCount);
            merged.back().clusterCount = end - merged.back().firstCluster;
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

// The one-letter codes that open a verdict field; ParseVerdictField looks the first character up
// in the same table.
constexpr std::array<std::pair<RecoveryState, char>, 4> kStateLetters{{
    {RecoveryState::Intact, 'i'},
    {RecoveryState::Partial, 'p'},
    {RecoveryState::Overwritten, 'o'},
    {RecoveryState::Unknown, 'u'},
}};

void AppendNumber(std::string& text, std::uint64_t number) {
    // Twenty characters hold the largest 64-bit number, so to_chars cannot run out of room and its
    // end pointer is always usable.
    char digits[20];
    text.append(digits, std::to_chars(std::begin(digits), std::end(digits), number).ptr);
}

// Reads a number that ends the text or is followed by `stop` and more, and drops it and `stop`.
std::optional<std::uint64_t> TakeNumber(std::string_view& text, char stop) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    const std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
    // Fails on no digits, on any character other than `stop` after the number, and on a `stop`
    // with nothing after it, so "5/" or "10:" with a trailing separator is rejected.
    if (error != std::errc{} || (!rest.empty() && (rest.front() != stop || rest.size() == 1)))
        return std::nullopt;
    text = rest.empty() ? rest : rest.substr(1);
    return number;
}

} // namespace

// Intact is the bare letter; overwritten and unknown add "intact/clusters"; partial also lists its
// intact parts as first+count after a colon. For example, a partial verdict of 6 of 10 clusters
// with parts {0,4} and {8,2} gives "p6/10:0+4,8+2".
std::string VerdictField(const Verdict& verdict) {
    std::string field;
    for (const auto& [state, letter] : kStateLetters) {
        if (state == verdict.state)
            field.push_back(letter);
    }
    if (verdict.state == RecoveryState::Intact)
        return field;
    AppendNumber(field, verdict.intactClusters);
    field.push_back('/');
    AppendNumber(field, verdict.clusters);
    if (verdict.state != RecoveryState::Partial)
        return field;
    char separator = ':';
    for (const FileClusterSpan& part : verdict.intactParts) {
        field.push_back(separator);
        AppendNumber(field, part.firstCluster);
        field.push_back('+');
        AppendNumber(field, part.clusterCount);
        separator = ',';
    }
    return field;
}

// Reads the text VerdictField writes and returns nothing for any malformed field, including an
// intact count above the cluster count.
std::optional<Verdict> ParseVerdictField(std::string_view field) {
    if (field.empty())
        return std::nullopt;
    Verdict verdict;
    const auto letter = std::find_if(kStateLetters.begin(), kStateLetters.end(),
                                     [&](const auto& known) { return known.second == field[0]; });
    if (letter == kStateLetters.end())
        return std::nullopt;
    verdict.state = letter->first;
    field.remove_prefix(1);
    if (verdict.state == RecoveryState::Intact)
        return field.empty() ? std::optional(verdict) : std::nullopt;
    const auto intact = TakeNumber(field, '/');
    // The cluster count is read only when the intact count parsed, so a failed first number cannot
    // be followed by a misaligned second one.
    const auto clusters = intact ? TakeNumber(field, ':') : std::nullopt;
    if (!clusters || *intact > *clusters)
        return std::nullopt;
    verdict.intactClusters = *intact;
    verdict.clusters = *clusters;
    while (!field.empty()) {
        const auto first = TakeNumber(field, '+');
        const auto count = first ? TakeNumber(field, ',') : std::nullopt;
        // The bound is checked as count > clusters - first rather than first + count > clusters,
        // so huge numbers cannot wrap; first <= clusters is tested first so the subtraction cannot
        // go below zero.
        if (!count || *first > verdict.clusters || *count > verdict.clusters - *first)
            return std::nullopt;
        verdict.intactParts.push_back({*first, *count});
    }
    return verdict;
}

std::string_view StateName(RecoveryState state) {
    for (const auto& [known, name] : kStateNames) {
        if (known == state)
            return name;
    }
    // A state value outside the table also reads as "unknown".
    return "unknown";
}

std::optional<RecoveryState> ParseStateName(std::string_view name) {
    for (const auto& [state, known] : kStateNames) {
        if (known == name)
            return state;
    }
    return std::nullopt;
}

// Items are separated by single commas with no blanks. An empty text, an empty item or a trailing
// comma fails, because ParseStateName rejects the empty name. "intact,partial" gives {Intact,
// Partial}.
std::optional<std::vector<RecoveryState>> ParseStateList(std::string_view list) {
    std::vector<RecoveryState> states;
    while (true) {
        const auto comma = list.find(',');
        const auto state = ParseStateName(list.substr(0, comma));
        if (!state)
            return std::nullopt;
        states.push_back(*state);
        if (comma == std::string_view::npos)
            return states;
        list.remove_prefix(comma + 1);
    }
}

// Intact parts become inclusive byte ranges, each clipped to the file size, and the walk stops at
// the first part that starts past the end. With 4096-byte clusters, a 10000-byte file and parts
// {0,1},{2,2}, the result is "0-4095, 8192-9999".
std::string DescribeIntactPart(const Verdict& verdict, std::uint64_t bytesPerCluster,
                               std::uint64_t sizeBytes) {
    std::string text;
    for (const FileClusterSpan& span : verdict.intactParts) {
        const std::uint64_t first = span.firstCluster * bytesPerCluster;
        if (first >= sizeBytes)
            break;
        const std::uint64_t end =
            std::min((span.firstCluster + span.clusterCount) * bytesPerCluster, sizeBytes);
        text += (text.empty() ? "" : ", ") + std::to_string(first) + "-" + std::to_string(end - 1);
    }
    return text;
}

// Negative when `a` sorts first. The order is intact, partial, unknown, overwritten, and among
// partial verdicts a larger intact share comes first. A verdict with zero clusters counts as fully
// intact.
int CompareVerdicts(const Verdict& a, const Verdict& b) {
    const auto rank = [](RecoveryState state) {
        switch (state) {
        case RecoveryState::Intact:
            return 0;
        case RecoveryState::Partial:
            return 1;
        case RecoveryState::Unknown:
            return 2;
        case RecoveryState::Overwritten:
            break;
        }
        return 3;
    };
    if (rank(a.state) != rank(b.state))
        return rank(a.state) - rank(b.state);
    if (a.state != RecoveryState::Partial)
        return 0;
    // More intact first.
    const auto share = [](const Verdict& v) {
        return v.clusters == 0
                   ? 1.0
                   : static_cast<double>(v.intactClusters) / static_cast<double>(v.clusters);
    };
    const double left = share(a);
    const double right = share(b);
    return left > right ? -1 : left < right ? 1 : 0;
}

// Leaves the intact count at zero and the intact parts empty; only the state and size are set.
Verdict VerdictWithState(RecoveryState state, std::uint64_t clusters) {
    Verdict verdict;
    verdict.state = state;
    verdict.clusters = clusters;
    return verdict;
}

// `lost` holds file-relative cluster spans, and the intact parts are their gaps within [0,
// clusters). For example, 10 clusters with losses {3,2},{4,3} merge to {3,4}, which leaves parts
// {0,3},{7,3}: 6 intact, so the verdict is Partial. A file of zero clusters comes out Intact.
Verdict VerdictFromLosses(std::uint64_t clusters, std::vector<FileClusterSpan> lost) {
    Verdict verdict;
    verdict.clusters = clusters;
    std::uint64_t next = 0;
    for (const FileClusterSpan& span : Merged(std::move(lost))) {
        // Merged spans are sorted, so once one starts past the file none of the later ones can
        // touch it.
        if (span.firstCluster >= clusters)
            break;
        if (span.firstCluster > next)
            verdict.intactParts.push_back({next, span.firstCluster - next});
        // max keeps `next` from moving back, and min clips a loss that runs past the file's end.
        next = std::max(next, std::min(span.firstCluster + span.clusterCount, clusters));
    }
    if (next < clusters)
        verdict.intactParts.push_back({next, clusters - next});
    for (const FileClusterSpan& part : verdict.intactParts)
        verdict.intactClusters += part.clusterCount;
    verdict.state = verdict.intactClusters == clusters ? RecoveryState::Intact
                    : verdict.intactClusters == 0      ? RecoveryState::Overwritten
                                                       : RecoveryState::Partial;
    return verdict;
}

// One bit per cluster, 64 to a word, with the count rounded up; the spare bits of the last word
// stay zero.
ClusterMap::ClusterMap(std::uint64_t clusterCount)
    : m_clusterCount(clusterCount), m_words((clusterCount + 63) / 64, 0) {}

// Clips the span to the map and sets its bits one word at a time. Clusters 60 to 69 set bits 60-63
// of word 0 (4 bits), then bits 0-5 of word 1.
void ClusterMap::Add(std::uint64_t firstCluster, std::uint64_t clusterCount) {
    if (firstCluster >= m_clusterCount)
        return;
    const std::uint64_t end = firstCluster + std::min(clusterCount, m_clusterCount - firstCluster);
    for (std::uint64_t cluster = firstCluster; cluster < end;) {
        const std::uint64_t bit = cluster % 64;
        const std::uint64_t bits = std::min<std::uint64_t>(64 - bit, end - cluster);
        // A 64-bit shift by 64 is undefined, so a whole word gets its mask directly.
        const std::uint64_t mask =
            bits == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << bits) - 1);
        m_words[cluster / 64] |= mask << bit;
        cluster += bits;
    }
}

// Bit i of byte b marks cluster firstCluster + 8b + i. Zero bytes are skipped, and bytes that do
// not fit the fast path go through Add bit by bit, which clips at the map's end.
void ClusterMap::AddBitmap(std::uint64_t firstCluster, std::span<const std::uint8_t> bitmap) {
    for (std::size_t byte = 0; byte < bitmap.size(); ++byte) {
        if (bitmap[byte] == 0)
            continue;
        // A byte that starts on a byte boundary of the map and lies whole inside it is one OR.
        const std::uint64_t cluster = firstCluster + byte * 8;
        // Because 64 is a multiple of 8, a byte-aligned cluster keeps all eight bits inside one
        // word.
        if (cluster % 8 == 0 && cluster + 8 <= m_clusterCount) {
            m_words[cluster / 64] |= std::uint64_t{bitmap[byte]} << (cluster % 64);
            continue;
        }
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((bitmap[byte] >> bit) & 1u)
                Add(firstCluster + byte * 8 + bit, 1);
        }
    }
}

bool ClusterMap::InUse(std::uint64_t cluster) const {
    // Clusters past the map read as in use, so nothing outside the volume is ever taken as free.
    return cluster >= m_clusterCount || ((m_words[cluster / 64] >> (cluster % 64)) & 1u) != 0;
}

// Returns the first cluster in [from, end) in the wanted state, or `end` when there is none.
// Clusters past the map count as in use: a search for free clusters on a 100-cluster map whose
// clusters 90-99 are used returns `end` when called from 90.
std::uint64_t ClusterMap::NextWithState(std::uint64_t from, std::uint64_t end, bool inUse) const {
    const std::uint64_t mapEnd = std::min(end, m_clusterCount);
    // Past the map every cluster counts as in use.
    const std::uint64_t none = inUse ? mapEnd : end;
    // After the first word, each step lands on a word boundary; the shift below drops the bits
    // before `from` in the first word.
    for (std::uint64_t cluster = from; cluster < mapEnd; cluster += 64 - cluster % 64) {
        const std::uint64_t word = inUse ? m_words[cluster / 64] : ~m_words[cluster / 64];
        const std::uint64_t rest = word >> (cluster % 64);
        if (rest != 0) {
            const std::uint64_t found =
                cluster + static_cast<std::uint64_t>(std::countr_zero(rest));
            // In the last word the spare bits read as free once inverted, so a hit at or past
            // mapEnd does not count.
            return found < mapEnd ? found : none;
        }
    }
    return std::min(std::max(from, none), end);
}

std::vector<FileClusterSpan> ClusterMap::InUseWithin(std::uint64_t firstCluster,
                                                     std::uint64_t clusterCount) const {
    std::vector<FileClusterSpan> spans;
    // The end saturates instead of wrapping, so a span reaching past 2^64 is scanned to the top.
    const std::uint64_t end =
        firstCluster + clusterCount < firstCluster ? UINT64_MAX : firstCluster + clusterCount;
    for (std::uint64_t cluster = firstCluster; cluster < end;) {
        const std::uint64_t usedFrom = NextWithState(cluster, end, true);
        if (usedFrom >= end)
            break;
        const std::uint64_t usedTo = NextWithState(usedFrom, end, false);
        // Spans are relative to firstCluster: with clusters 5-7 in use, firstCluster 4 and count
        // 10 give {1,3}.
        spans.push_back({usedFrom - firstCluster, usedTo - usedFrom});
        cluster = usedTo;
    }
    return spans;
}

namespace {

// The stretches of a group of extents (sorted by volume cluster, each overlapping the ones
// before it) that a higher rank than their own claims too: a sweep over the group's edges with
// the open extents ordered by rank.
void SweepOverlappingGroup(std::span<const RankedExtent> group, std::vector<TakenSpan>& taken) {
    struct Edge {
        std::uint64_t cluster = 0;
        bool opens = false;
        std::uint32_t extent = 0; // into `group`
    };
    std::vector<Edge> edges;
    edges.reserve(2 * group.size());
    for (std::uint32_t e = 0; e < group.size(); ++e) {
        edges.push_back({group[e].extent.volumeCluster, true, e});
        edges.push_back({group[e].extent.volumeCluster + group[e].extent.clusterCount, false, e});
    }
    // Closings before openings at the same cluster: extents that only touch do not overlap.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return a.cluster != b.cluster ? a.cluster < b.cluster : a.opens < b.opens;
    });
    // Open extents by (rank, find, extent): the last one owns the stretch.
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> open;
    std::uint64_t stretchStart = 0;
    for (const Edge& edge : edges) {
        // Between the previous edge and this one, every open extent of a find other than the
        // highest-ranked one loses that stretch, expressed in its own file clusters. For example,
        // A (rank 0, clusters 100-109, file cluster 0) and B (rank 1, 105-114) give A the span
        // {5,5} at the edge at 110.
        if (open.size() > 1 && edge.cluster > stretchStart) {
            // The set orders by rank, then find, so its last element is the owner; other extents
            // of the owner's find lose nothing.
            const std::uint32_t owner = std::get<1>(*open.rbegin());
            for (const auto& [rank, find, e] : open) {
                if (find == owner)
                    continue;
                const ClaimExtent& extent = group[e].extent;
                taken.push_back({find,
                                 {extent.fileCluster + (stretchStart - extent.volumeCluster),
                                  edge.cluster - stretchStart}});
            }
        }
        // Moved at every edge, so each stretch is reported once with the set of extents that was
        // open across it.
        stretchStart = edge.cluster;
        const RankedExtent& extent = group[edge.extent];
        const auto key = std::make_tuple(extent.rank, extent.find, edge.extent);
        if (edge.opens)
            open.insert(key);
        else
            open.erase(key);
    }
}

bool Wraps(const ClaimExtent& extent) {
    // True when the extent's end does not fit in 64 bits; such extents are left out of every
    // group.
    return extent.volumeCluster + extent.clusterCount < extent.volumeCluster;
}

} // namespace

std::vector<TakenSpan> ClustersTakenByLaterFinds(std::span<RankedExtent> extents) {
    // Sorts the caller's span in place.
    std::sort(extents.begin(), extents.end(), [](const RankedExtent& a, const RankedExtent& b) {
        return a.extent.volumeCluster < b.extent.volumeCluster;
    });
    std::vector<TakenSpan> taken;
    // Groups of extents that overlap one another, directly or through others; most extents are
    // a group of their own.
    for (std::size_t first = 0; first < extents.size();) {
        const ClaimExtent& opening = extents[first].extent;
        if (opening.clusterCount == 0 || Wraps(opening)) {
            ++first;
            continue;
        }
        std::uint64_t groupEnd = opening.volumeCluster + opening.clusterCount;
        std::size_t end = first + 1;
        // A group grows while the next extent starts before the furthest end seen so far; one that
        // only touches that end starts a new group.
        for (; end < extents.size() && extents[end].extent.volumeCluster < groupEnd; ++end) {
            const ClaimExtent& extent = extents[end].extent;
            if (extent.clusterCount != 0 && !Wraps(extent))
                groupEnd = std::max(groupEnd, extent.volumeCluster + extent.clusterCount);
        }
        // A group of one extent has no overlap to resolve.
        if (end - first > 1) {
            std::vector<RankedExtent> group;
            for (std::size_t i = first; i < end; ++i) {
                if (extents[i].extent.clusterCount != 0 && !Wraps(extents[i].extent))
                    group.push_back(extents[i]);
            }
            SweepOverlappingGroup(group, taken);
        }
        first = end;
    }
    // Results come out by find and then file cluster, not in sweep order.
    std::sort(taken.begin(), taken.end(), [](const TakenSpan& a, const TakenSpan& b) {
        return std::tie(a.find, a.span.firstCluster) < std::tie(b.find, b.span.firstCluster);
    });
    return taken;
}

std::vector<std::vector<FileClusterSpan>>
ClustersTakenByLaterFinds(const std::vector<ClaimingFind>& finds) {
    std::vector<RankedExtent> extents;
    for (std::size_t f = 0; f < finds.size(); ++f) {
        for (const ClaimExtent& extent : finds[f].extents)
            extents.push_back({extent, static_cast<std::uint32_t>(f), 0});
    }
    // Ranks as given may be any numbers: their order is what counts.
    const std::vector<std::uint32_t> ranks = WrittenOrderRanks(
        static_cast<std::uint32_t>(finds.size()),
        [&finds](std::uint32_t a, std::uint32_t b) { return finds[a].rank < finds[b].rank; });
    // Each extent takes the rank WrittenOrderRanks gives its find, so the sweep compares only
    // those values and the find indices that break ties.
    for (RankedExtent& extent : extents)
        extent.rank = ranks[extent.find];
    // One list per find, empty for finds that lose nothing; each list is merged, so stretches cut
    // from several groups that meet end to end become one span.
    std::vector<std::vector<FileClusterSpan>> taken(finds.size());
    for (const TakenSpan& span : ClustersTakenByLaterFinds(std::span<RankedExtent>(extents)))
        taken[span.find].push_back(span.span);
    for (auto& spans : taken)
        spans = Merged(std::move(spans));
    return taken;
}
