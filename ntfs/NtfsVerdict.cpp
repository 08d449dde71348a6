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
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace ntfs {

namespace L = ntfs_layout;

namespace {

// The record of the volume's allocation bitmap.
constexpr std::uint64_t kBitmapRecord = 6;

std::unordered_map<std::uint64_t, Verdict> g_verdicts;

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

Verdict UnknownVerdict(std::uint64_t clusters) {
    Verdict verdict;
    verdict.clusters = clusters;
    return verdict;
}

} // namespace

void VerdictCollector::AddRuns(std::span<const std::uint8_t> record, std::size_t attribute,
                               std::uint32_t attributeLength) {
    if (attribute >= record.size() || attributeLength > record.size() - attribute ||
        attributeLength < L::kNonResidentHeaderBytes ||
        Le8(record, attribute + L::kAttrNonResident) == 0)
        return;
    const std::size_t runList = Le16(record, attribute + L::kNonResidentRunListOffset);
    if (runList >= attributeLength)
        return;
    m_runs.clear();
    DecodeDataRuns(record.first(attribute + attributeLength), attribute + runList, m_runs);
    if (!m_inUse)
        m_inUse.emplace(VolumeClusters());
    for (const DataRun& run : m_runs) {
        if (!run.sparse && run.clusterCount > 0)
            m_inUse->Add(static_cast<std::uint64_t>(run.startCluster),
                         static_cast<std::uint64_t>(run.clusterCount));
    }
}

void VerdictCollector::LiveRecord(std::uint64_t number, const FileAttributes& attributes) {
    // Every non-resident attribute of the base record, then the $DATA extents kept elsewhere.
    const std::span<const std::uint8_t> record = attributes.baseRecord;
    std::size_t attribute =
        record.size() >= L::kRecordMinFirstAttribute ? Le16(record, L::kRecordFirstAttribute) : 0;
    while (attribute >= L::kRecordMinFirstAttribute && attribute < record.size() &&
           record.size() - attribute >= L::kAttrHeaderBytes) {
        const std::uint32_t type = Le32(record, attribute + L::kAttrType);
        const std::uint32_t length = Le32(record, attribute + L::kAttrLength);
        if (type == L::kAttrEndMarker || length < L::kAttrHeaderBytes ||
            length > record.size() - attribute)
            break;
        AddRuns(record, attribute, length);
        attribute += length;
    }
    for (const auto& [extentRecord, extentAttribute] : attributes.dataExtents) {
        if (extentRecord.data() == record.data() || extentAttribute >= extentRecord.size() ||
            extentRecord.size() - extentAttribute < L::kAttrHeaderBytes)
            continue;
        AddRuns(extentRecord, extentAttribute,
                Le32(extentRecord, extentAttribute + L::kAttrLength));
    }
    if (m_next)
        m_next->LiveRecord(number, attributes);
}

void VerdictCollector::Found(const MftFind& find, const FileAttributes& attributes) {
    FindFacts facts;
    facts.recordNumber = find.recordNumber;
    facts.logSequence = Le64(attributes.baseRecord, L::kRecordLogSequence);
    facts.lastChange = ReadLastChangeTime(attributes.baseRecord, attributes.base).value_or(0);
    facts.firstExtent = static_cast<std::uint32_t>(
        std::min<std::size_t>(m_extents.size(), std::numeric_limits<std::uint32_t>::max()));
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    const auto data = attributes.data == 0
                          ? std::nullopt
                          : ReadDataAttribute(attributes.dataRecord, attributes.data);
    if (attributes.data != 0 && !data)
        facts.unknown = true;
    else if (clusterBytes == 0)
        facts.unknown = true;
    else if (data && !data->resident && data->sizeBytes > 0) {
        facts.clusters = (data->sizeBytes + clusterBytes - 1) / clusterBytes;
        m_runs.clear();
        DecodeDataExtents(attributes, m_runs);
        std::uint64_t vcn = 0;
        for (const DataRun& run : m_runs) {
            if (vcn >= facts.clusters)
                break;
            const std::uint64_t count =
                std::min(static_cast<std::uint64_t>(run.clusterCount), facts.clusters - vcn);
            if (!run.sparse) {
                m_extents.push_back({vcn, static_cast<std::uint64_t>(run.startCluster), count});
                ++facts.extentCount;
            }
            vcn += count;
        }
        // Runs that end before the data does leave the rest of it nowhere to read from.
        facts.unknown = vcn < facts.clusters;
    }
    m_finds.push_back(facts);
    if (m_next)
        m_next->Found(find, attributes);
}

void VerdictCollector::Judge(const StepHooks& hooks) {
    g_verdicts.clear();
    std::optional<ClusterMap> inUse = std::move(m_inUse);
    const std::vector<FindFacts> finds = std::move(m_finds);
    const std::vector<ClaimExtent> extents = std::move(m_extents);
    m_inUse.reset();
    m_finds.clear();
    m_extents.clear();
    const auto recordBytes = static_cast<std::uint64_t>(std::max(Geometry.BytesPerRecordMFT, 0));
    const auto offsetOf = [recordBytes](const FindFacts& find) {
        return find.recordNumber * recordBytes;
    };
    if (!inUse)
        inUse.emplace(VolumeClusters());
    if (!hooks.Step() || !AddVolumeBitmap(*inUse, hooks) || !hooks.Step()) {
        for (const FindFacts& find : finds)
            g_verdicts.emplace(offsetOf(find), UnknownVerdict(0));
        return;
    }

    // Rank i is the i-th in written-later order.
    std::vector<std::size_t> order(finds.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto key = [&finds](std::size_t i) {
        return std::tie(finds[i].lastChange, finds[i].logSequence, finds[i].recordNumber);
    };
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::uint64_t> ranks(finds.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        ranks[order[i]] = i;

    const auto extentsOf = [&extents](const FindFacts& find) {
        const std::size_t first = std::min<std::size_t>(find.firstExtent, extents.size());
        return std::span<const ClaimExtent>(extents).subspan(
            first, std::min<std::size_t>(find.extentCount, extents.size() - first));
    };
    std::vector<ClaimingFind> claims;
    claims.reserve(finds.size());
    for (std::size_t i = 0; i < finds.size(); ++i) {
        const auto own = extentsOf(finds[i]);
        claims.push_back({std::vector<ClaimExtent>(own.begin(), own.end()), ranks[i]});
    }
    const auto taken = ClustersTakenByLaterFinds(claims);
    claims.clear();
    g_verdicts.reserve(finds.size());
    for (std::size_t i = 0; i < finds.size(); ++i) {
        const FindFacts& find = finds[i];
        if (find.unknown) {
            g_verdicts.emplace(offsetOf(find), UnknownVerdict(find.clusters));
            continue;
        }
        std::vector<FileClusterSpan> lost = taken[i];
        for (const ClaimExtent& extent : extentsOf(find)) {
            for (const FileClusterSpan& used :
                 inUse->InUseWithin(extent.volumeCluster, extent.clusterCount))
                lost.push_back({extent.fileCluster + used.firstCluster, used.clusterCount});
        }
        g_verdicts.emplace(offsetOf(find), VerdictFromLosses(find.clusters, std::move(lost)));
    }
}

std::optional<Verdict> VerdictOf(std::uint64_t recordOffset) {
    const auto found = g_verdicts.find(recordOffset);
    if (found == g_verdicts.end())
        return std::nullopt;
    return found->second;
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
