// The verdicts of NTFS finds.
#include "ntfs/NtfsVerdict.h"

#include "ntfs/MftRecord.h"
#include "ntfs/MftScan.h"
#include "ntfs/NtfsFoundFiles.h"
#include "ntfs/NtfsLayout.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/Endian.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace ntfs {

namespace L = ntfs_layout;

namespace {

// The record of the volume's allocation bitmap.
constexpr std::uint64_t kBitmapRecord = 6;

struct LiveRun {
    std::uint64_t firstCluster = 0;
    std::uint64_t clusterCount = 0;
};

std::vector<LiveRun> g_liveRuns;
std::unordered_map<std::uint64_t, Verdict> g_verdicts;

// The runs of the non-resident attribute at `attribute` (any type, named or not) that hold
// clusters.
void AddAttributeRuns(std::span<const std::uint8_t> record, std::size_t attribute,
                      std::uint32_t attributeLength) {
    if (attributeLength < L::kNonResidentHeaderBytes)
        return;
    const std::size_t runList = Le16(record, attribute + L::kNonResidentRunListOffset);
    if (runList >= attributeLength)
        return;
    // Kept between calls: one live record after another, without an allocation each.
    static std::vector<DataRun> runs;
    runs.clear();
    DecodeDataRuns(record.first(attribute + attributeLength), attribute + runList, runs);
    for (const DataRun& run : runs) {
        if (!run.sparse && run.clusterCount > 0)
            g_liveRuns.push_back({static_cast<std::uint64_t>(run.startCluster),
                                  static_cast<std::uint64_t>(run.clusterCount)});
    }
}

std::uint64_t VolumeClusters() {
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    return clusterBytes == 0 ? 0 : CurrentVolumeBytes() / clusterBytes;
}

// The unnamed $DATA of a record read from the volume, as a file to copy; empty when the record
// or its attribute is damaged.
std::optional<TMFTFile> DataOfRecord(std::vector<std::uint8_t>& record) {
    if (!ApplyFixup(record))
        return std::nullopt;
    const auto attributes = WalkAttributes(record, L::kAttrData);
    if (!attributes || attributes->data == 0)
        return std::nullopt;
    const auto data = ReadDataAttribute(record, attributes->data);
    if (!data || data->resident || data->compressed || data->encrypted || data->lowestVcn != 0)
        return std::nullopt;
    TMFTFile file;
    file.Size = static_cast<std::int64_t>(data->sizeBytes);
    file.InitializedSize = static_cast<std::int64_t>(data->initializedBytes);
    file.RunsComplete =
        DecodeDataRuns(std::span<const std::uint8_t>(record).first(data->runListEnd),
                       data->runListOffset, file.Runs);
    return file;
}

// What a find is judged on, read from its record.
struct FindFacts {
    std::uint64_t recordOffset = 0;
    bool loaded = false;
    std::uint64_t lastChange = 0;
    std::uint64_t logSequence = 0;
};

// The facts of the find at `recordOffset`, its data loaded into `file`.
FindFacts ReadFindFacts(std::uint64_t recordOffset, TMFTFile& file) {
    FindFacts facts;
    facts.recordOffset = recordOffset;
    facts.loaded = LoadMftFile(recordOffset, file);
    const auto record = MftRecordAt(recordOffset);
    if (facts.loaded && !record.empty()) {
        facts.logSequence = Le64(record, L::kRecordLogSequence);
        if (const auto attributes = WalkAttributes(record, L::kAttrData))
            facts.lastChange = ReadLastChangeTime(record, *attributes).value_or(0);
    }
    return facts;
}

// Rank i is the i-th in written-later order.
std::vector<std::uint64_t> WrittenOrderRanks(const std::vector<FindFacts>& finds) {
    std::vector<std::size_t> order(finds.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto key = [&finds](std::size_t i) {
        return std::tie(finds[i].lastChange, finds[i].logSequence, finds[i].recordOffset);
    };
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::uint64_t> ranks(finds.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        ranks[order[i]] = i;
    return ranks;
}

// A find judged on allocation alone, and the clusters it claims against the other finds.
struct FirstLook {
    std::optional<RecoveryState> settled;
    std::uint64_t clusters = 0;
    std::vector<FileClusterSpan> lost;
    std::vector<ClaimExtent> claim;
};

FirstLook LookAt(const FindFacts& facts, const TMFTFile& file, const ClusterMap& inUse) {
    FirstLook look;
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    if (!facts.loaded || clusterBytes == 0) {
        look.settled = RecoveryState::Unknown;
        return look;
    }
    if (file.Resident || file.Size <= 0)
        return look;
    look.clusters = (static_cast<std::uint64_t>(file.Size) + clusterBytes - 1) / clusterBytes;
    std::uint64_t vcn = 0;
    for (const DataRun& run : file.Runs) {
        if (vcn >= look.clusters)
            break;
        const std::uint64_t count =
            std::min(static_cast<std::uint64_t>(run.clusterCount), look.clusters - vcn);
        if (!run.sparse) {
            const auto lcn = static_cast<std::uint64_t>(run.startCluster);
            look.claim.push_back({vcn, lcn, count});
            for (const FileClusterSpan& used : inUse.InUseWithin(lcn, count))
                look.lost.push_back({vcn + used.firstCluster, used.clusterCount});
        }
        vcn += count;
    }
    // Runs that end before the data does leave the rest of it nowhere to read from.
    if (vcn < look.clusters)
        look.settled = RecoveryState::Unknown;
    return look;
}

Verdict UnknownVerdict(std::uint64_t clusters) {
    Verdict verdict;
    verdict.clusters = clusters;
    return verdict;
}

// The find offsets of `ResultStore`, each once.
std::vector<std::uint64_t> StoredFindOffsets() {
    std::vector<std::uint64_t> offsets;
    ResultStore->VisitEntries([&](std::string_view, std::string_view, std::string_view value) {
        if (const auto stored = ParseNtfsStoredValue(value))
            offsets.push_back(stored->recordOffset);
    });
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

} // namespace

void NoteLiveRecord(std::span<std::uint8_t> record) {
    if (record.size() < L::kRecordMinFirstAttribute || record[0] != 'F' || record[1] != 'I' ||
        (Le16(record, L::kRecordFlags) & L::kRecordInUse) == 0 || !ApplyFixup(record))
        return;
    std::size_t attribute = Le16(record, L::kRecordFirstAttribute);
    while (attribute >= L::kRecordMinFirstAttribute && attribute < record.size() &&
           record.size() - attribute >= L::kAttrHeaderBytes) {
        const std::uint32_t type = Le32(record, attribute + L::kAttrType);
        const std::uint32_t length = Le32(record, attribute + L::kAttrLength);
        if (type == L::kAttrEndMarker || length < L::kAttrHeaderBytes ||
            length > record.size() - attribute)
            return;
        if (Le8(record, attribute + L::kAttrNonResident) != 0)
            AddAttributeRuns(record, attribute, length);
        attribute += length;
    }
}

std::optional<ClusterMap> ReadVolumeBitmap(std::uint64_t clusterCount, const StepHooks& hooks) {
    std::vector<std::uint8_t> record;
    if (!ReadMftRecordFromVolume(kBitmapRecord, record))
        return std::nullopt;
    const auto bitmap = DataOfRecord(record);
    const std::uint64_t neededBytes = (clusterCount + 7) / 8;
    if (!bitmap || !bitmap->RunsComplete || static_cast<std::uint64_t>(bitmap->Size) < neededBytes)
        return std::nullopt;
    ClusterMap map(clusterCount);
    std::uint64_t nextCluster = 0;
    const CopyResult copy = CopyFileData(
        *bitmap, neededBytes,
        [&](std::span<const std::uint8_t> bytes) {
            map.AddBitmap(nextCluster, bytes);
            nextCluster += bytes.size() * 8;
            return true;
        },
        hooks);
    if (copy.outcome != CopyOutcome::Complete || copy.problems.Any())
        return std::nullopt;
    return map;
}

void JudgeFinds(const StepHooks& hooks) {
    g_verdicts.clear();
    std::vector<LiveRun> liveRuns;
    liveRuns.swap(g_liveRuns);
    const std::vector<std::uint64_t> offsets = StoredFindOffsets();
    auto inUse = hooks.Step() ? ReadVolumeBitmap(VolumeClusters(), hooks) : std::nullopt;
    if (!inUse || !hooks.Step()) {
        for (const std::uint64_t offset : offsets)
            g_verdicts.emplace(offset, UnknownVerdict(0));
        return;
    }
    for (const LiveRun& run : liveRuns)
        inUse->Add(run.firstCluster, run.clusterCount);

    std::vector<FindFacts> finds;
    std::vector<FirstLook> looks;
    finds.reserve(offsets.size());
    looks.reserve(offsets.size());
    TMFTFile file; // one find's data at a time
    for (const std::uint64_t offset : offsets) {
        finds.push_back(ReadFindFacts(offset, file));
        looks.push_back(LookAt(finds.back(), file, *inUse));
    }
    const std::vector<std::uint64_t> ranks = WrittenOrderRanks(finds);
    std::vector<ClaimingFind> claims;
    claims.reserve(finds.size());
    for (std::size_t i = 0; i < finds.size(); ++i)
        claims.push_back({std::move(looks[i].claim), ranks[i]});
    const auto taken = ClustersTakenByLaterFinds(claims);
    g_verdicts.reserve(finds.size());
    for (std::size_t i = 0; i < finds.size(); ++i) {
        FirstLook& look = looks[i];
        if (look.settled) {
            g_verdicts.emplace(finds[i].recordOffset, UnknownVerdict(look.clusters));
            continue;
        }
        look.lost.insert(look.lost.end(), taken[i].begin(), taken[i].end());
        g_verdicts.emplace(finds[i].recordOffset, VerdictFromLosses(look.clusters, look.lost));
    }
}

std::optional<Verdict> VerdictOf(std::uint64_t recordOffset) {
    const auto found = g_verdicts.find(recordOffset);
    if (found == g_verdicts.end())
        return std::nullopt;
    return found->second;
}

} // namespace ntfs
