// The verdicts of NTFS finds.
#include "ntfs/NtfsVerdict.h"

#include "ntfs/MftFinds.h"
#include "ntfs/MftLocation.h"
#include "ntfs/MftRecord.h"
#include "ntfs/NtfsLayout.h"
#include "ntfs/NtfsRestore.h"
#include "volume/Endian.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace ntfs {

namespace L = ntfs_layout;

namespace {

// The record of the volume's allocation bitmap.
constexpr std::uint64_t kBitmapRecord = 6;
// Judging checks for Stop this often (extents or finds).
constexpr std::size_t kItemsPerStep = 16 * 1024;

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

// The runs of a file's unnamed $DATA, extent after extent as LoadMftFile follows them; false when
// an extent is damaged or out of turn (the runs so far stay).
bool DecodeDataExtents(const FileAttributes& attributes, std::vector<DataRun>& runs) {
    auto extents = attributes.dataExtents;
    if (extents.empty())
        extents.emplace_back(attributes.dataRecord, attributes.data);
    std::uint64_t nextVcn = 0;
    for (const auto& [extentRecord, extentAttribute] : extents) {
        const auto extent = ReadDataAttribute(extentRecord, extentAttribute);
        if (!extent || extent->resident || extent->lowestVcn != nextVcn)
            return false;
        const std::size_t before = runs.size();
        const bool complete =
            DecodeDataRuns(extentRecord.first(extent->runListEnd), extent->runListOffset, runs);
        for (std::size_t i = before; i < runs.size(); ++i)
            nextVcn += static_cast<std::uint64_t>(runs[i].clusterCount);
        if (!complete)
            return false;
    }
    return true;
}

// Asks the processor for the used bytes of `record` at once. The attribute walk reads one
// attribute after another, each read waiting on the one before; fetched side by side, most live
// records cost one wait on memory instead of one per attribute.
void PrefetchUsedBytes(std::span<const std::uint8_t> record) {
#if defined(__GNUC__)
    constexpr std::size_t kCacheLineBytes = 64;
    const std::size_t used =
        std::min<std::size_t>(Le32(record, L::kRecordUsedBytes), record.size());
    for (std::size_t line = kCacheLineBytes; line < used; line += kCacheLineBytes)
        __builtin_prefetch(record.data() + line);
#else
    (void)record;
#endif
}

// Whether two of `extents` share a cluster; sorts them by volume cluster.
template <class Extents> bool AnyOverlap(Extents& extents) {
    const auto byCluster = [](const RankedExtent& a, const RankedExtent& b) {
        return a.extent.volumeCluster < b.extent.volumeCluster;
    };
    // Files written one after another mostly lie in record order already.
    if (!std::is_sorted(extents.begin(), extents.end(), byCluster))
        std::sort(extents.begin(), extents.end(), byCluster);
    std::uint64_t end = 0;
    for (const RankedExtent& placed : extents) {
        const ClaimExtent& extent = placed.extent;
        if (extent.clusterCount == 0)
            continue;
        if (extent.volumeCluster < end)
            return true;
        end = extent.volumeCluster + std::min(extent.clusterCount, ~extent.volumeCluster);
    }
    return false;
}

// A record in use, as the scan hands them to its sink.
bool IsRecordInUse(std::span<const std::uint8_t> record) {
    return record.size() > L::kRecordFlags && (record[L::kRecordFlags] & L::kRecordInUse) != 0 &&
           record[0] == 'F' && record[1] == 'I';
}

// Appends to `runs` the runs of every non-resident attribute of a record in use: data, index
// allocation, bitmaps, lists (the attributes a base record keeps in extension records come with
// those records). The fixup is applied only once the walk reaches the end of the first stride,
// where it changes bytes: most file records end before it, and their later strides are never
// touched.
void CollectLiveRuns(std::span<std::uint8_t> record, std::vector<DataRun>& runs) {
    PrefetchUsedBytes(record);
    constexpr std::size_t kFirstFixedByte = L::kUsaStrideBytes - 2;
    bool fixedUp = false;
    const auto reachFixedBytes = [&](std::size_t end) {
        if (end > kFirstFixedByte && !fixedUp)
            fixedUp = ApplyFixup(record);
        return end <= kFirstFixedByte || fixedUp;
    };
    std::size_t attribute =
        record.size() >= L::kRecordMinFirstAttribute ? Le16(record, L::kRecordFirstAttribute) : 0;
    while (attribute >= L::kRecordMinFirstAttribute && attribute < record.size() &&
           record.size() - attribute >= L::kAttrHeaderBytes &&
           reachFixedBytes(attribute + L::kAttrHeaderBytes)) {
        const std::uint32_t type = Le32(record, attribute + L::kAttrType);
        const std::uint32_t length = Le32(record, attribute + L::kAttrLength);
        if (type == L::kAttrEndMarker || length < L::kAttrHeaderBytes ||
            length > record.size() - attribute || !reachFixedBytes(attribute + length))
            break;
        if (length >= L::kNonResidentHeaderBytes && Le8(record, attribute + L::kAttrNonResident)) {
            const std::size_t runList = Le16(record, attribute + L::kNonResidentRunListOffset);
            if (runList < length)
                DecodeDataRuns(record.first(attribute + length), attribute + runList, runs);
        }
        attribute += length;
    }
}

} // namespace

void VerdictCollector::LiveRecord(std::uint64_t number, std::span<std::uint8_t> record) {
    if (number < m_takenFirst || number >= m_takenEnd) {
        m_runs.clear();
        CollectLiveRuns(record, m_runs);
        MarkInUse(m_runs);
    }
    if (m_next)
        m_next->LiveRecord(number, record);
}

void VerdictCollector::Scout(std::size_t slot, std::uint64_t first,
                             std::span<std::uint8_t> records) {
    ScoutedChunk& scouted = m_scouted.at(slot);
    scouted.runs.clear();
    scouted.first = first;
    scouted.end = first;
    if (m_recordBytes == 0)
        return;
    for (std::size_t at = 0; records.size() - at >= m_recordBytes; at += m_recordBytes) {
        const auto record = records.subspan(at, m_recordBytes);
        if (IsRecordInUse(record))
            CollectLiveRuns(record, scouted.runs);
    }
    scouted.end = first + records.size() / m_recordBytes;
}

void VerdictCollector::Take(std::size_t slot) {
    const ScoutedChunk& scouted = m_scouted.at(slot);
    m_takenFirst = scouted.first;
    m_takenEnd = scouted.end;
    MarkInUse(scouted.runs);
}

void VerdictCollector::MarkInUse(const std::vector<DataRun>& runs) {
    if (runs.empty())
        return;
    if (!m_inUse)
        m_inUse.emplace(VolumeClusters());
    for (const DataRun& run : runs) {
        if (!run.sparse && run.clusterCount > 0)
            m_inUse->Add(static_cast<std::uint64_t>(run.startCluster),
                         static_cast<std::uint64_t>(run.clusterCount));
    }
}

void VerdictCollector::Found(const MftFind& find, const FileAttributes& attributes) {
    FindFacts facts;
    facts.recordNumber = find.recordNumber;
    facts.logSequence = Le64(attributes.baseRecord, L::kRecordLogSequence);
    facts.lastChange = ReadLastChangeTime(attributes.baseRecord, attributes.base).value_or(0);
    facts.unknown = !PlaceData(attributes, find.damagedRecord, facts);
    m_finds.push_back(facts);
    if (m_next)
        m_next->Found(find, attributes);
}

bool VerdictCollector::PlaceData(const FileAttributes& attributes, bool damagedRecord,
                                 FindFacts& facts) {
    // A record whose fixup failed may hold torn runs: where its data lies cannot be told.
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    if (damagedRecord || clusterBytes == 0)
        return false;
    if (attributes.data == 0)
        return true; // no data: nothing to lose
    const auto data = ReadDataAttribute(attributes.dataRecord, attributes.data);
    if (!data)
        return false;
    if (data->resident || data->sizeBytes == 0)
        return true;
    facts.clusters = (data->sizeBytes + clusterBytes - 1) / clusterBytes;
    m_runs.clear();
    DecodeDataExtents(attributes, m_runs);
    const auto findIndex = static_cast<std::uint32_t>(m_finds.size());
    std::uint64_t vcn = 0;
    for (const DataRun& run : m_runs) {
        if (vcn >= facts.clusters)
            break;
        const std::uint64_t count =
            std::min(static_cast<std::uint64_t>(run.clusterCount), facts.clusters - vcn);
        if (!run.sparse)
            m_extents.push_back(
                {{vcn, static_cast<std::uint64_t>(run.startCluster), count}, findIndex, 0});
        vcn += count;
    }
    // Runs that end before the data does leave the rest of it nowhere to read from.
    return vcn >= facts.clusters;
}

void FindVerdicts::Add(const Verdict& verdict) {
    if (verdict.state == RecoveryState::Intact)
        return AddIntact();
    m_others.emplace_back(static_cast<std::uint32_t>(m_intact.size()), VerdictField(verdict));
    m_intact.push_back(false);
}

void FindVerdicts::AddIntact() {
    m_intact.push_back(true);
}

std::string_view FindVerdicts::Field(std::size_t index) const {
    if (index >= m_intact.size())
        return {};
    if (m_intact[index])
        return kIntactVerdictField;
    const auto other =
        std::lower_bound(m_others.begin(), m_others.end(), index,
                         [](const auto& kept, std::size_t wanted) { return kept.first < wanted; });
    return other != m_others.end() && other->first == index ? std::string_view(other->second)
                                                            : std::string_view();
}

FindVerdicts VerdictCollector::Judge(const StepHooks& hooks) {
    std::optional<ClusterMap> inUse = std::move(m_inUse);
    const std::deque<FindFacts> finds = std::move(m_finds);
    auto extents = std::move(m_extents);
    m_inUse.reset();
    m_finds.clear();
    m_extents.clear();
    FindVerdicts verdicts;
    // After a Stop, the finds not judged yet are unknown.
    const auto restUnknown = [&finds, &verdicts] {
        for (std::size_t i = verdicts.Size(); i < finds.size(); ++i)
            verdicts.Add(VerdictWithState(RecoveryState::Unknown, finds[i].clusters));
        return std::move(verdicts);
    };
    if (!inUse)
        inUse.emplace(VolumeClusters());
    if (!hooks.Step() || !AddVolumeBitmap(*inUse, hooks) || !hooks.Step() ||
        finds.size() > std::numeric_limits<std::uint32_t>::max())
        return restUnknown();

    // What each find lost: clusters a later find claims too, and clusters in use. Ranks matter
    // only where finds claim the same clusters; most volumes have none.
    std::vector<TakenSpan> lost;
    if (AnyOverlap(extents)) {
        // Rank i is the i-th in written-later order.
        const auto key = [&finds](std::uint32_t i) {
            return std::tie(finds[i].lastChange, finds[i].logSequence, finds[i].recordNumber);
        };
        const std::vector<std::uint32_t> ranks =
            WrittenOrderRanks(static_cast<std::uint32_t>(finds.size()),
                              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        for (RankedExtent& extent : extents)
            extent.rank = ranks[extent.find];
        lost = ClustersTakenByLaterFinds(std::span<RankedExtent>(extents));
    }
    for (std::size_t e = 0; e < extents.size(); ++e) {
        if (e % kItemsPerStep == 0 && !hooks.Step())
            return restUnknown();
        const RankedExtent& placed = extents[e];
        const ClaimExtent& extent = placed.extent;
        for (const FileClusterSpan& used :
             inUse->InUseWithin(extent.volumeCluster, extent.clusterCount))
            lost.push_back(
                {placed.find, {extent.fileCluster + used.firstCluster, used.clusterCount}});
    }
    extents.clear();
    extents.shrink_to_fit();
    std::sort(lost.begin(), lost.end(),
              [](const TakenSpan& a, const TakenSpan& b) { return a.find < b.find; });

    auto nextLoss = lost.begin();
    std::vector<FileClusterSpan> losses;
    for (std::uint32_t i = 0; i < finds.size(); ++i) {
        if (i % kItemsPerStep == 0 && !hooks.Step())
            return restUnknown();
        const FindFacts& find = finds[i];
        losses.clear();
        for (; nextLoss != lost.end() && nextLoss->find == i; ++nextLoss)
            losses.push_back(nextLoss->span);
        if (find.unknown)
            verdicts.Add(VerdictWithState(RecoveryState::Unknown, find.clusters));
        else if (losses.empty())
            verdicts.AddIntact(); // most finds: nothing to allocate
        else
            verdicts.Add(VerdictFromLosses(find.clusters, losses));
    }
    return verdicts;
}

bool AddVolumeBitmap(ClusterMap& map, const StepHooks& hooks) {
    std::vector<std::uint8_t> record;
    if (!ReadMftRecord(kBitmapRecord, record))
        return false;
    const auto bitmap = DataOfRecord(record);
    const std::uint64_t neededBytes = (map.ClusterCount() + 7) / 8;
    if (!bitmap || !bitmap->RunsComplete || static_cast<std::uint64_t>(bitmap->Size) < neededBytes)
        return false;
    std::uint64_t nextCluster = 0;
    const CopyResult copy = CopyFileData(
        *bitmap, neededBytes,
        [&](std::span<const std::uint8_t> bytes) {
            map.AddBitmap(nextCluster, bytes);
            nextCluster += bytes.size() * 8;
            return true;
        },
        hooks);
    return copy.outcome == CopyOutcome::Complete && !copy.problems.Any();
}

} // namespace ntfs
