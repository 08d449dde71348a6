// NTFS geometry and the MFT's location, the data-run decoder and the record loader.
#include "ntfs/Unit0NTFS.h"

#include "ntfs/MftLocation.h"
#include "ntfs/MftRecord.h"
#include "ntfs/NtfsLayout.h"
#include "volume/Endian.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <bit>
#include <deque>

namespace L = ntfs_layout;

// Filled by LoadMftFile(recordOffset), which checks only the signature and flags, not the sequence
// number.
TMFTFile CurrentMftFile;

namespace {

// Upper bound, in clusters, for a run's length and for the boot sector's MFT cluster; values at or
// above 2^48 are refused as damage.
constexpr std::uint64_t kLargestRunClusters = std::uint64_t{1} << 48;

// Little-endian, low byte first: bytes 0x34 0x12 with width 2 give 0x1234, and width 0 gives 0.
// The caller must keep at + width inside `bytes`.
std::uint64_t UnsignedField(std::span<const std::uint8_t> bytes, std::size_t at, unsigned width) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

// The top bit of the last byte read gives the sign, so the single byte 0xFE gives -2. It is only
// called with a non-zero width, since it reads bytes[at + width - 1].
std::int64_t SignedField(std::span<const std::uint8_t> bytes, std::size_t at, unsigned width) {
    std::uint64_t value = UnsignedField(bytes, at, width);
    if (width < 8 && (bytes[at + width - 1] & 0x80) != 0)
        value |= ~std::uint64_t{0} << (8 * width); // sign-extend
    return static_cast<std::int64_t>(value);
}

// A byte above 0x80 stands for 2^(256 - value): 0xF4 gives a shift of 12, so 4096 sectors. Shifts
// past 12 are refused. Values up to 0x80 are taken as they are, but only if they are a power of
// two.
std::optional<std::uint32_t> DecodeSectorsPerCluster(std::uint8_t value) {
    if (value > 0x80) {
        const unsigned shift = 256u - value;
        if (shift > 12)
            return std::nullopt;
        return 1u << shift;
    }
    if (value == 0 || !std::has_single_bit(value))
        return std::nullopt;
    return value;
}

// A negative byte gives 2^-value bytes, so -10 (0xF6) is 1024. A positive one counts clusters, so
// 1 with 4096-byte clusters is 4096. Zero gives 0 bytes, which fails the minimum, and values below
// -31 are refused before the shift.
std::optional<std::uint32_t> DecodeRecordBytes(std::int8_t value, std::uint32_t clusterBytes) {
    std::uint64_t bytes = 0;
    if (value < 0) {
        if (value < -31)
            return std::nullopt;
        bytes = std::uint64_t{1} << -value;
    } else {
        bytes = std::uint64_t(value) * clusterBytes;
    }
    if (bytes < L::kMinRecordBytes || bytes > L::kMaxRecordBytes || !std::has_single_bit(bytes))
        return std::nullopt;
    return static_cast<std::uint32_t>(bytes);
}

// Record 0 agrees with the boot sector's record size: its update sequence covers exactly that
// many bytes and its allocated-size field says the same.
bool RecordZeroAgrees(std::span<const std::uint8_t> record) {
    // The caller runs this before ApplyFixup, so a boot-sector record size that disagrees with
    // record 0 fails before the fixup changes the buffer.
    return Le8(record, 0) == 'F' && Le8(record, 1) == 'I' && FixupFits(record) &&
           Le32(record, L::kRecordAllocatedBytes) == record.size();
}

} // namespace

// Each run starts with a header byte: its low nibble is the width of the length field and its high
// nibble the width of the offset field. Bytes 21 10 00 04 give 16 clusters at 0x0400 = 1024. A
// following 11 08 FF gives 8 clusters at 1024 - 1 = 1023.
bool DecodeDataRuns(std::span<const std::uint8_t> bytes, std::size_t position,
                    std::vector<DataRun>& runs) {
    // Each offset counts from the previous non-sparse run's start. This running start begins at 0
    // on every call, so each call's first offset is absolute.
    std::int64_t running = 0;
    while (position < bytes.size()) {
        const std::uint8_t header = bytes[position];
        if (header == 0)
            return true;
        const unsigned lengthWidth = header & 0x0F;
        const unsigned offsetWidth = header >> 4;
        // Here position < bytes.size(), so the subtraction cannot wrap. Both fields must end
        // before the end of `bytes`.
        if (lengthWidth == 0 || lengthWidth > L::kRunFieldMaxBytes ||
            offsetWidth > L::kRunFieldMaxBytes ||
            bytes.size() - position - 1 < lengthWidth + offsetWidth)
            return false;
        const std::uint64_t length = UnsignedField(bytes, position + 1, lengthWidth);
        if (length == 0 || length >= kLargestRunClusters)
            return false;
        DataRun run;
        run.clusterCount = static_cast<std::int64_t>(length);
        // A hole leaves `running` unchanged and startCluster at 0, so the next run's offset still
        // counts from the last real run.
        if (offsetWidth == 0) {
            run.sparse = true;
        } else {
            const std::int64_t offset = SignedField(bytes, position + 1 + lengthWidth, offsetWidth);
            // An overflowing or negative start ends decoding with false. Runs already appended
            // stay in `runs`.
            if (__builtin_add_overflow(running, offset, &running) || running < 0)
                return false;
            run.startCluster = running;
        }
        runs.push_back(run);
        position += 1 + lengthWidth + offsetWidth;
    }
    // The bytes ran out before a zero header, so the list has no end mark.
    return false;
}

std::optional<NtfsBootFields> DecodeNtfsBoot(std::span<const std::uint8_t> sector) {
    if (sector.size() < L::kBootSectorMinBytes)
        return std::nullopt;
    NtfsBootFields fields;
    fields.bytesPerSector = Le16(sector, L::kBootBytesPerSector);
    if (fields.bytesPerSector < L::kMinSectorBytes || fields.bytesPerSector > L::kMaxSectorBytes ||
        !std::has_single_bit(fields.bytesPerSector))
        return std::nullopt;
    const auto sectorsPerCluster = DecodeSectorsPerCluster(Le8(sector, L::kBootSectorsPerCluster));
    // The product is taken in 64 bits, so a large sectors-per-cluster value times the sector size
    // is compared without wrapping.
    if (!sectorsPerCluster ||
        std::uint64_t{*sectorsPerCluster} * fields.bytesPerSector > L::kMaxClusterBytes)
        return std::nullopt;
    fields.sectorsPerCluster = *sectorsPerCluster;
    fields.mftCluster = Le64(sector, L::kBootMftCluster);
    if (fields.mftCluster == 0 || fields.mftCluster >= kLargestRunClusters)
        return std::nullopt;
    // The clusters-per-record byte is read as signed, so 0xF6 reaches DecodeRecordBytes as -10.
    const auto recordBytes =
        DecodeRecordBytes(static_cast<std::int8_t>(Le8(sector, L::kBootClustersPerRecord)),
                          fields.sectorsPerCluster * fields.bytesPerSector);
    if (!recordBytes)
        return std::nullopt;
    fields.recordBytes = *recordBytes;
    // The total sector count is taken as it is, with no limits.
    fields.totalSectors = Le64(sector, L::kBootTotalSectors);
    return fields;
}

// The cluster, MFT and record-size fields are cleared first. A failed read then leaves them 0,
// which NtfsClusterBytes and WipeMftRecord refuse.
bool ReadNtfsGeometry() {
    Geometry.SectorCount = 0;
    Geometry.SectorPerCluster = 0;
    Geometry.MftCluster = 0;
    Geometry.BytesPerRecordMFT = 0;
    std::vector<std::uint8_t> bootSector;
    if (!ProbeSectorSize(bootSector))
        return false;
    const auto fields = DecodeNtfsBoot(bootSector);
    if (!fields)
        return false;
    Geometry.BytesPerSector = static_cast<std::int32_t>(fields->bytesPerSector);
    Geometry.SectorPerCluster = static_cast<std::int32_t>(fields->sectorsPerCluster);
    Geometry.MftCluster = static_cast<std::int64_t>(fields->mftCluster);
    Geometry.BytesPerRecordMFT = static_cast<std::int32_t>(fields->recordBytes);
    Geometry.SectorCount = fields->totalSectors;
    return true;
}

// For example, 512-byte sectors and 8 sectors per cluster give 4096. A geometry that is unset or
// negative gives 0.
std::uint64_t NtfsClusterBytes() {
    if (Geometry.BytesPerSector <= 0 || Geometry.SectorPerCluster <= 0)
        return 0;
    return std::uint64_t(Geometry.BytesPerSector) * std::uint64_t(Geometry.SectorPerCluster);
}

// No bounds check: with 8 sectors per cluster, cluster 786432 is sector 6291456.
std::uint64_t NtfsClusterToSector(std::uint64_t cluster) {
    return cluster * static_cast<std::uint64_t>(Geometry.SectorPerCluster);
}

// A partial last cluster of the volume does not count. The test at the return is written as a
// subtraction, so start + count cannot overflow. On a 1000-cluster volume, 10 clusters from 990
// fit and 11 do not.
bool ClustersInsideVolume(std::int64_t startCluster, std::int64_t clusterCount,
                          std::uint64_t volumeBytes) {
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    if (clusterBytes == 0 || startCluster < 0 || clusterCount < 0)
        return false;
    const std::uint64_t volumeClusters = volumeBytes / clusterBytes;
    const auto start = static_cast<std::uint64_t>(startCluster);
    const auto count = static_cast<std::uint64_t>(clusterCount);
    return start <= volumeClusters && count <= volumeClusters - start;
}

namespace {

// Clusters of the volume as the boot sector declares it, never fewer than the device holds.
std::uint64_t DeclaredVolumeClusters() {
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    if (clusterBytes == 0)
        return 0;
    // The larger of the boot sector's count and the device's. A device longer than its declared
    // volume therefore still bounds runs by what it holds.
    return std::max(Geometry.SectorCount / static_cast<std::uint64_t>(Geometry.SectorPerCluster),
                    CurrentVolumeBytes() / clusterBytes);
}

} // namespace

namespace {

// Sets `MftRunList` to `runs`; false, with the list empty, when a run is a hole or lies outside
// the volume.
bool SetMftRunList(const std::vector<DataRun>& runs, std::uint64_t declaredBytes) {
    Geometry.MftRunList.clear();
    for (const DataRun& run : runs) {
        // The MFT must lie on disk, so a hole fails the same way as a run past the volume.
        if (run.sparse ||
            !ClustersInsideVolume(run.startCluster, run.clusterCount, declaredBytes)) {
            Geometry.MftRunList.clear();
            return false;
        }
        Geometry.MftRunList.push_back({run.startCluster, run.clusterCount});
    }
    return true;
}

// Every run of the MFT's $DATA, from record 0 and the extension records its attribute list
// names, in cluster order; empty when an extent is damaged. Reads the extension records through
// `MftRunList`.
std::vector<DataRun> MftRunsOfAllExtents(std::span<std::uint8_t> recordZero,
                                         const RecordAttributes& attributes) {
    // A deque's emplace_back leaves earlier elements where they are. Spans already handed out
    // therefore stay valid while the located attributes are used.
    std::deque<std::vector<std::uint8_t>> extensions;
    const FileAttributes located =
        LocateFileAttributes(0, recordZero, attributes, [&extensions](std::uint64_t number) {
            auto& copy = extensions.emplace_back();
            // A record that cannot be read gives an empty span, which LocateFileAttributes passes
            // over.
            if (!ReadMftRecord(number, copy))
                copy.clear();
            return std::span<std::uint8_t>(copy);
        });
    std::vector<DataRun> runs;
    // Extents arrive sorted by lowest VCN, so appending each one's runs gives the MFT's runs in
    // file order.
    for (const auto& [extensionRecord, attribute] : located.dataExtents) {
        const auto extent = ReadDataAttribute(extensionRecord, attribute);
        // One bad extent empties the whole result; the caller treats an empty result as failure.
        if (!extent || extent->resident ||
            !DecodeDataRuns(extensionRecord.first(extent->runListEnd), extent->runListOffset, runs))
            return {};
    }
    return runs;
}

} // namespace

bool ReadMftRunList() {
    Geometry.MftRunList.clear();
    Geometry.MftRunListShortBytes = 0;
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    const auto recordBytes = static_cast<std::uint32_t>(Geometry.BytesPerRecordMFT);
    const std::uint64_t volumeBytes = CurrentVolumeBytes();
    if (clusterBytes == 0 || recordBytes < L::kMinRecordBytes || Geometry.MftCluster <= 0 ||
        !ClustersInsideVolume(Geometry.MftCluster, 1, volumeBytes))
        return false;
    // Whole sectors: a 1024-byte record on 4096-byte sectors is read with its sector.
    const auto sectorBytes = static_cast<std::uint32_t>(Geometry.BytesPerSector);
    // Rounded up to whole sectors: 1024 bytes on 4096-byte sectors gives a 4096-byte buffer, and
    // on 512-byte sectors 1024.
    std::vector<std::uint8_t> buffer((recordBytes + sectorBytes - 1) / sectorBytes * sectorBytes);
    if (!ReadSectors(NtfsClusterToSector(static_cast<std::uint64_t>(Geometry.MftCluster)),
                     buffer.data(), static_cast<std::uint32_t>(buffer.size())))
        return false;
    // Only the record's bytes are checked and fixed up, not the rest of the sector.
    const std::span<std::uint8_t> record(buffer.data(), recordBytes);
    if (!RecordZeroAgrees(record) || !ApplyFixup(record))
        return false;
    const auto attributes = WalkAttributes(record, L::kAttrData);
    const auto data = attributes ? ReadDataAttribute(record, attributes->data) : std::nullopt;
    if (!data || data->resident)
        return false;
    std::vector<DataRun> runs;
    // A list holding only its zero terminator decodes as true but has no runs, so it is refused
    // too.
    if (!DecodeDataRuns(record.first(data->runListEnd), data->runListOffset, runs) || runs.empty())
        return false;
    // The declared volume bounds where runs may lie (the scan loads only what the device holds).
    const std::uint64_t declaredBytes = DeclaredVolumeClusters() * clusterBytes;
    // The list is set from record 0 alone first. ReadMftRecord needs it to reach the extension
    // records read in the next step.
    if (!SetMftRunList(runs, declaredBytes))
        return false;
    if (attributes->attributeList) {
        // An MFT grown in many pieces keeps the rest of its run list in extension records,
        // which the runs read so far reach.
        runs = MftRunsOfAllExtents(record, *attributes);
        // The full list from all extents replaces the one from record 0.
        if (runs.empty() || !SetMftRunList(runs, declaredBytes))
            return false;
    }
    std::uint64_t totalClusters = 0;
    for (const MftExtent& run : Geometry.MftRunList)
        totalClusters += static_cast<std::uint64_t>(run.clusterCount);
    // Bytes of $DATA that no run maps. For example, a size of 1048576 with 192 clusters of 4096
    // (786432 bytes) gives 262144.
    Geometry.MftRunListShortBytes = data->sizeBytes > totalClusters * clusterBytes
                                        ? data->sizeBytes - totalClusters * clusterBytes
                                        : 0;
    // Too many clusters for the volume, or too few for even one record, empties the list.
    if (totalClusters > declaredBytes / clusterBytes ||
        totalClusters * clusterBytes < recordBytes) {
        Geometry.MftRunList.clear();
        return false;
    }
    return true;
}

namespace {

// The value of a non-resident attribute, read from the volume (at most `limitBytes`).
std::vector<std::uint8_t> ReadNonResidentValue(std::span<const std::uint8_t> record,
                                               const DataAttribute& attribute,
                                               std::uint64_t limitBytes) {
    std::vector<DataRun> runs;
    // The decode result is ignored: runs decoded before any damage are still read.
    DecodeDataRuns(record.first(attribute.runListEnd), attribute.runListOffset, runs);
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    const std::uint64_t volumeBytes = CurrentVolumeBytes();
    const std::uint64_t wanted = std::min(attribute.sizeBytes, limitBytes);
    std::vector<std::uint8_t> value;
    for (const DataRun& run : runs) {
        // A zero cluster size stops the loop before it divides.
        if (value.size() >= wanted || clusterBytes == 0)
            break;
        const std::uint64_t take = std::min(
            static_cast<std::uint64_t>(run.clusterCount) * clusterBytes, wanted - value.size());
        const std::size_t at = value.size();
        // The read covers whole clusters and is cut back to `take` afterwards. With 4096-byte
        // clusters, a 100-byte tail reads 4096 bytes and keeps 100. Holes and runs outside the
        // volume are not read, so their bytes stay zero from the resize.
        value.resize(at + (take + clusterBytes - 1) / clusterBytes * clusterBytes);
        if (!run.sparse && ClustersInsideVolume(run.startCluster, run.clusterCount, volumeBytes))
            ReadSectors(NtfsClusterToSector(static_cast<std::uint64_t>(run.startCluster)),
                        value.data() + at, static_cast<std::uint32_t>(value.size() - at));
        value.resize(at + take);
    }
    return value;
}

std::vector<std::uint8_t> ReadAttributeList(std::span<const std::uint8_t> record,
                                            std::size_t attribute) {
    const auto list = ReadDataAttribute(record, attribute);
    if (!list)
        return {};
    // A resident list is copied straight from the record, from valueOffset for sizeBytes bytes.
    if (list->resident)
        return {record.begin() + static_cast<std::ptrdiff_t>(list->valueOffset),
                record.begin() + static_cast<std::ptrdiff_t>(list->valueOffset + list->sizeBytes)};
    // A non-resident list is read from the volume, capped at kMaxAttributeListBytes.
    return ReadNonResidentValue(record, *list, L::kMaxAttributeListBytes);
}

// Resident or unreadable attributes give 0, so they sort with the first extent.
std::uint64_t LowestVcnOf(std::span<const std::uint8_t> record, std::size_t attribute) {
    const auto data = ReadDataAttribute(record, attribute);
    return data && !data->resident ? data->lowestVcn : 0;
}

} // namespace

FileAttributes LocateFileAttributes(
    std::uint64_t recordNumber, std::span<std::uint8_t> record, const RecordAttributes& attributes,
    const std::function<std::span<std::uint8_t>(std::uint64_t number)>& extensionRecord) {
    FileAttributes located;
    // The base record is the default for the name and the data; an extension only replaces it when
    // a check below passes.
    located.baseRecord = located.nameRecord = located.dataRecord = record;
    located.base = attributes;
    located.fileName = attributes.fileName;
    located.data = attributes.data;
    located.hasIndex = attributes.hasIndex;
    if (!attributes.attributeList)
        return located;
    // The base record's own unnamed $DATA is listed as an extent before any extension's.
    if (attributes.data)
        located.dataExtents.emplace_back(record, attributes.data);
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    for (const AttributeListEntry& entry :
         DecodeAttributeList(ReadAttributeList(record, attributes.attributeList))) {
        // Index attributes count even when they lie in an extension record that is never read.
        if (entry.type == L::kAttrIndexRoot || entry.type == L::kAttrIndexAllocation)
            located.hasIndex = true;
        const bool wanted =
            entry.type == L::kAttrFileName || (entry.type == L::kAttrData && !entry.named);
        // Entries naming the base record are skipped, since the base was already walked. Only file
        // names and unnamed $DATA are followed.
        if (!wanted || entry.record == recordNumber || recordBytes == 0)
            continue;
        const auto extension = extensionRecord(entry.record);
        // The fixup is applied to the extension in place. A record whose base field names another
        // record, such as one reused since, is passed over.
        if (extension.empty() || !ApplyFixup(extension) ||
            ReadBaseRecord(extension) != recordNumber)
            continue;
        const auto found = WalkAttributes(extension, entry.type);
        if (!found)
            continue;
        // The first name found is kept unless it is a DOS name and the extension holds a non-DOS
        // one. A base holding only the short name thus takes the long name from its extension.
        if (entry.type == L::kAttrFileName && found->fileName &&
            (!located.fileName || (IsDosName(located.nameRecord, located.fileName) &&
                                   !IsDosName(extension, found->fileName)))) {
            located.nameRecord = extension;
            located.fileName = found->fileName;
        }
        if (entry.type == L::kAttrData && found->data) {
            // Extents are compared by buffer address, so the same buffer listed twice is added
            // once.
            const bool known = std::any_of(
                located.dataExtents.begin(), located.dataExtents.end(),
                [&](const auto& extent) { return extent.first.data() == extension.data(); });
            if (!known)
                located.dataExtents.emplace_back(extension, found->data);
        }
    }
    // A stable sort: extents with equal lowest VCNs keep their list order.
    std::stable_sort(located.dataExtents.begin(), located.dataExtents.end(),
                     [](const auto& a, const auto& b) {
                         return LowestVcnOf(a.first, a.second) < LowestVcnOf(b.first, b.second);
                     });
    // `dataRecord` and `data` move to the extent that starts at cluster 0. When none does, they
    // stay as the base record gave them.
    if (!located.dataExtents.empty() &&
        LowestVcnOf(located.dataExtents.front().first, located.dataExtents.front().second) == 0) {
        located.dataRecord = located.dataExtents.front().first;
        located.data = located.dataExtents.front().second;
    }
    return located;
}

namespace {

// Only the data facts are reset. Name, path, date and record numbers are left as they were.
void ClearDataFacts(TMFTFile& file) {
    file.Runs.clear();
    file.ResidentData.clear();
    file.Resident = false;
    file.ResidentLength = 0;
    file.Size = 0;
    file.RunsComplete = true;
    file.Compressed = false;
    file.Encrypted = false;
    file.CompressionUnitLog2 = 0;
    file.InitializedSize = 0;
}

} // namespace

bool IsSameDeletedRecord(std::span<const std::uint8_t> record,
                         std::optional<std::uint16_t> sequence) {
    // Short buffers are refused before the header bytes are read. Only the flags byte at
    // kRecordFlags is tested, for 0.
    if (record.size() < L::kRecordMinFirstAttribute || record[0] != 'F' || record[1] != 'I' ||
        record[L::kRecordFlags] != 0)
        return false;
    // Without a sequence number, the signature and flags alone decide.
    return !sequence || Le16(record, L::kRecordSequence) == *sequence;
}

MftFileLoad LoadMftFile(std::uint64_t recordOffset, std::optional<std::uint16_t> sequence,
                        TMFTFile& file) {
    ClearDataFacts(file);
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    // A zero record size, or an offset off a record boundary, gives Damaged rather than
    // Unreadable.
    if (recordBytes == 0 || recordOffset % recordBytes != 0)
        return MftFileLoad::Damaged;
    const std::uint64_t number = recordOffset / recordBytes;
    std::vector<std::uint8_t> record;
    if (!ReadMftRecord(number, record))
        return MftFileLoad::Unreadable;
    // Header fields lie before the first fixup position: they read right before the fixup.
    if (!IsSameDeletedRecord(record, sequence))
        return MftFileLoad::Reused;
    std::deque<std::vector<std::uint8_t>> extensions;
    // The same deque pattern as for the MFT's own extents keeps every extension buffer alive until
    // loading ends.
    const bool loaded = LoadMftFile(record, number, file, [&extensions](std::uint64_t extension) {
        auto& copy = extensions.emplace_back();
        if (!ReadMftRecord(extension, copy))
            copy.clear();
        return std::span<std::uint8_t>(copy);
    });
    return loaded ? MftFileLoad::Loaded : MftFileLoad::Damaged;
}

bool LoadMftFile(std::uint64_t recordOffset) {
    // The sequence number is not passed, so a record reused and deleted again still loads.
    return LoadMftFile(recordOffset, std::nullopt, CurrentMftFile) == MftFileLoad::Loaded;
}

bool LoadMftFile(
    std::span<std::uint8_t> record, std::uint64_t recordNumber, TMFTFile& file,
    const std::function<std::span<std::uint8_t>(std::uint64_t number)>& extensionRecord) {
    ClearDataFacts(file);
    // The fixup is applied here, so callers pass the record as read.
    if (!ApplyFixup(record))
        return false;
    const auto attributes = WalkAttributes(record, L::kAttrData);
    if (!attributes)
        return false;
    const FileAttributes located =
        LocateFileAttributes(recordNumber, record, *attributes, extensionRecord);
    // No unnamed $DATA: true, with Size 0 and no runs, as ClearDataFacts left them.
    if (located.data == 0)
        return true;
    const auto data = ReadDataAttribute(located.dataRecord, located.data);
    if (!data)
        return false;
    file.Resident = data->resident;
    file.Compressed = data->compressed;
    file.Encrypted = data->encrypted;
    file.CompressionUnitLog2 = data->compressionUnitLog2;
    file.Size = static_cast<std::int64_t>(data->sizeBytes);
    file.InitializedSize = static_cast<std::int64_t>(data->initializedBytes);
    if (data->resident) {
        const auto value = located.dataRecord.subspan(data->valueOffset, data->sizeBytes);
        file.ResidentLength = static_cast<std::int32_t>(data->sizeBytes);
        file.ResidentData.assign(value.begin(), value.end());
        return true;
    }
    // The extents follow each other: each maps the clusters after the one before.
    auto extents = located.dataExtents;
    // Without an attribute list, dataExtents is empty and the one `data` attribute is the only
    // extent.
    if (extents.empty())
        extents.emplace_back(located.dataRecord, located.data);
    // Each extent must start at the cluster after the last one mapped so far. If the first extent
    // maps 100 clusters, the next needs a lowest VCN of 100; holes count toward this.
    std::uint64_t nextVcn = 0;
    for (const auto& [extentRecord, extentAttribute] : extents) {
        const auto extent = ReadDataAttribute(extentRecord, extentAttribute);
        // A gap, overlap, resident extent or unreadable attribute ends the loop with RunsComplete
        // false; the runs already decoded stay.
        if (!extent || extent->resident || extent->lowestVcn != nextVcn) {
            file.RunsComplete = false;
            break;
        }
        const std::size_t before = file.Runs.size();
        // Each extent's decode result overwrites RunsComplete, so the last extent decoded decides
        // it.
        file.RunsComplete = DecodeDataRuns(extentRecord.first(extent->runListEnd),
                                           extent->runListOffset, file.Runs);
        for (std::size_t i = before; i < file.Runs.size(); ++i)
            nextVcn += static_cast<std::uint64_t>(file.Runs[i].clusterCount);
        if (!file.RunsComplete)
            break;
    }
    // True even with RunsComplete false: the record loaded, and RunsComplete tells whether the
    // runs are whole.
    return true;
}
