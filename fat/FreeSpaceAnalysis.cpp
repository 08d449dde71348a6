// The FAT free-space analysis.
#include "fat/FreeSpaceAnalysis.h"
#include "fat/FatDirectory.h"
#include "fat/FatLayout.h"
#include "fat/FatSearch.h"
#include "fat/FoundRecord.h"
#include "fat/Unit0FAT.h"
#include "volume/ResultStore.h"

#include <algorithm>
#include <map>

using namespace fat_layout;

namespace {

// Free clusters are read in runs of at most this many bytes.
constexpr std::uint64_t kMaxRunBytes = 1024 * 1024;

// Cluster ranges already accounted for by a find; grows with the number of finds only.
class ClusterRanges {
public:
    // Overlapping or touching ranges are merged into one, so the map stays disjoint. For example,
    // with {10→20}, Add(21, 25) gives {10→25}, and Add(5, 30) then replaces it with {5→30}.
    void Add(std::uint64_t first, std::uint64_t last) {
        auto it = m_ranges.upper_bound(first);
        // The range starting at or before `first` is absorbed when it reaches first - 1 or
        // further. The + 1 makes ranges that only touch count as joined.
        if (it != m_ranges.begin() && std::prev(it)->second + 1 >= first) {
            --it;
            first = it->first;
            last = std::max(last, it->second);
        }
        // Each later range that starts no further than last + 1 is swallowed, and its end may
        // stretch `last`.
        while (it != m_ranges.end() && it->first <= last + 1) {
            last = std::max(last, it->second);
            it = m_ranges.erase(it);
        }
        m_ranges[first] = last;
    }
    bool Contains(std::uint64_t cluster) const {
        // upper_bound returns the first range starting after `cluster`. Because the ranges are
        // disjoint, only the range before it can hold `cluster`.
        auto it = m_ranges.upper_bound(cluster);
        return it != m_ranges.begin() && std::prev(it)->second >= cluster;
    }

private:
    std::map<std::uint64_t, std::uint64_t> m_ranges; // first -> last, disjoint
};

struct Analysis {
    const WildcardMask& mask;
    FatTable fat;
    ClusterRanges taken;
    std::string section;
    DistinctNames names; // lost directories often hold files of the same name

    // An unreadable FAT entry makes IsFree false, so such a cluster is never examined.
    bool Candidate(std::uint64_t cluster) {
        return !taken.Contains(cluster) && fat.IsFree(cluster);
    }

    void Record(const FoundFile& file) {
        // Folder entries, names the mask rejects and start clusters past the last data cluster are
        // dropped without being stored or counted.
        if (file.Attr == "Dir" || !MatchesMask(mask, file) || file.StartCluster > LastDataCluster())
            return;
        ResultStore->WriteString(section, names.Give(file.Name), StoredValueText(file));
        ++DeletedFound;
        // A start of 0 or 1, or an empty file, is still stored and counted but sets no clusters
        // aside.
        if (!IsDataCluster(file.StartCluster) || file.Size == 0)
            return;
        const auto bytesPerCluster = static_cast<std::uint64_t>(Geometry.BytesPerCluster);
        // Rounds up: 5120 bytes at 4096 bytes per cluster is 2 clusters, so 1234..1235 are taken.
        const std::uint64_t clusters = (file.Size + bytesPerCluster - 1) / bytesPerCluster;
        taken.Add(file.StartCluster, std::min(file.StartCluster + clusters - 1, LastDataCluster()));
    }

    void Examine(std::uint64_t cluster, std::span<const std::uint8_t> bytes) {
        if (LooksLikeDirectory(bytes))
            ScanDirectoryBuffer(bytes, ClusterToSector(cluster), Geometry.FileSystemCode == 32,
                                [this](const FoundFile& file) { Record(file); });
    }
};

// The last cluster the analysis can examine: one with an entry in the FAT and whose sectors lie
// inside the volume. A damaged boot sector may claim billions of clusters more than either holds;
// walking them all would not end in any useful time.
std::uint64_t LastExaminableCluster() {
    const auto bytesPerSector = static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
    const auto sectorsPerCluster =
        static_cast<std::uint64_t>(std::max(Geometry.SectorPerCluster, 1));
    const std::uint64_t entryBits =
        Geometry.FileSystemCode == 32 ? 32 : (Geometry.FileSystemCode == 12 ? 12 : 16);
    const std::uint64_t fatEntries =
        std::uint64_t{Geometry.FatSectors} * bytesPerSector * 8 / entryBits;
    const std::uint64_t volumeSectors = DeviceSectors();
    // Returning one below the first data cluster makes the scan loop in CheckFreeSpace run zero
    // times.
    if (fatEntries <= kFirstDataCluster || volumeSectors <= Geometry.FirstDataSector)
        return kFirstDataCluster - 1;
    const std::uint64_t clustersInVolume =
        (volumeSectors - Geometry.FirstDataSector) / sectorsPerCluster;
    // For example, 9 FAT sectors of 512 bytes on FAT12 give 9 × 512 × 8 / 12 = 3072 entries, so at
    // most cluster 3071.
    return std::min({LastDataCluster(), fatEntries - 1, clustersInVolume + kFirstDataCluster - 1});
}

} // namespace

std::string LostFilesSection() {
    return Geometry.CurrentDrive + "\\???\\";
}

bool LooksLikeDirectory(std::span<const std::uint8_t> cluster) {
    for (std::size_t offset = 0; offset + kEntryBytes <= cluster.size(); offset += kEntryBytes) {
        // An end marker in the first entry does not end the check (offset > 0). Only a later
        // entry's end marker does, and it accepts the cluster before any further attributes are
        // tested.
        if (offset > 0 && cluster[offset + kNameOffset] == kEndOfDirectory)
            return true;
        if (cluster[offset + kAttributeOffset] > kMaxDirectoryLikeAttribute)
            return false;
    }
    return true;
}

FreeSpaceStatus CheckFreeSpace(const std::string& mask, FolderTreeSink& tree,
                               const StepHooks& hooks) {
    const auto compiledMask = WildcardMask::Compile(mask);
    if (!compiledMask)
        return FreeSpaceStatus::MaskInvalid;
    // FatTable{} takes the drive's FAT type, and building it judges the FAT copies.
    Analysis analysis{*compiledMask, FatTable{}, {}, LostFilesSection(), {}};
    // Reading the first data cluster's entry tests whether the FAT can be read at all.
    if (!IsDataCluster(kFirstDataCluster) || !analysis.fat.Entry(kFirstDataCluster))
        return FreeSpaceStatus::FatUnreadable;
    AddFolderToTree(tree, analysis.section, *ResultStore, Geometry.CurrentDrive,
                    [](const std::string& dir) { return FolderExists(dir); });

    const auto bytesPerCluster = static_cast<std::uint64_t>(Geometry.BytesPerCluster);
    // 4096-byte clusters give runs of up to 256 clusters. Clusters larger than 1 MiB still get
    // runs of 1.
    const std::uint64_t maxRunClusters = std::max<std::uint64_t>(kMaxRunBytes / bytesPerCluster, 1);
    const std::uint64_t lastCluster = LastExaminableCluster();
    std::vector<std::uint8_t> buffer;
    std::uint64_t cluster = kFirstDataCluster;
    while (cluster <= lastCluster) {
        // Step and Report are called once per skipped cluster or per run, not per cluster in a
        // run.
        if (!hooks.Step())
            return FreeSpaceStatus::Stopped;
        hooks.Report(cluster, lastCluster);
        if (!analysis.Candidate(cluster)) {
            ++cluster;
            continue;
        }
        // A run of free clusters is read at once; finds inside it may set later ones aside.
        std::uint64_t runLength = 1;
        while (runLength < maxRunClusters && cluster + runLength <= lastCluster &&
               analysis.Candidate(cluster + runLength))
            ++runLength;
        buffer.resize(runLength * bytesPerCluster);
        // If the read of the whole run fails, each cluster is read again alone, so one bad sector
        // costs only its own cluster.
        const bool runRead = ReadSectors(ClusterToSector(cluster), buffer.data(),
                                         static_cast<std::uint32_t>(buffer.size()));
        for (std::uint64_t i = 0; i < runLength; ++i) {
            const std::uint64_t current = cluster + i;
            // A find made earlier in this run may cover later clusters of it. Those are skipped
            // even though their bytes were already read.
            if (analysis.taken.Contains(current))
                continue;
            std::span<std::uint8_t> bytes(buffer.data() + i * bytesPerCluster, bytesPerCluster);
            if (runRead || ReadSectors(ClusterToSector(current), bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size())))
                analysis.Examine(current, bytes);
        }
        cluster += runLength;
    }
    // The final report shows completion even when the loop never ran.
    hooks.Report(lastCluster, lastCluster);
    return FreeSpaceStatus::Done;
}
