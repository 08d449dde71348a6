// Restore of deleted FAT files, by chain or by contiguous run, in bounded chunks.
#include "fat/FatRestore.h"
#include "fat/Unit0FAT.h"
#include "volume/HostNames.h"

#include <algorithm>
#include <cstring>

namespace {

// One read and one write move at most this much.
constexpr std::uint64_t kChunkBytes = 4 * 1024 * 1024;

// A run of consecutive clusters.
struct ClusterRun {
    std::uint64_t firstCluster = 0;
    std::uint64_t clusterCount = 0;
};

class RestoreCopier {
public:
    RestoreCopier(QFile& file, std::uint32_t size, const StepHooks& hooks)
        : m_file(file), m_size(size), m_hooks(hooks),
          m_bytesPerCluster(static_cast<std::uint64_t>(Geometry.BytesPerCluster)),
          m_bytesPerSector(static_cast<std::uint64_t>(Geometry.BytesPerSector)) {}

    std::uint64_t Remaining() const { return m_size - m_written; }
    std::uint64_t Written() const { return m_written; }
    std::uint64_t MaxRunClusters() const {
        return std::max<std::uint64_t>(kChunkBytes / m_bytesPerCluster, 1);
    }
    std::uint64_t ClustersLeft() const {
        return (Remaining() + m_bytesPerCluster - 1) / m_bytesPerCluster;
    }

    // Copies the file's bytes of one run; false when the write failed.
    bool Copy(const ClusterRun& run) {
        const std::uint64_t fileBytes = std::min(run.clusterCount * m_bytesPerCluster, Remaining());
        // Whole sectors are read: the tail of the last cluster past the file is never needed.
        const std::uint64_t readBytes =
            std::min(run.clusterCount * m_bytesPerCluster,
                     (fileBytes + m_bytesPerSector - 1) / m_bytesPerSector * m_bytesPerSector);
        m_buffer.resize(readBytes);
        if (!ReadSectors(ClusterToSector(run.firstCluster), m_buffer.data(),
                         static_cast<std::uint32_t>(readBytes)))
            ReadClusterByCluster(run.firstCluster, readBytes);
        const auto length = static_cast<qint64>(fileBytes);
        if (m_file.write(reinterpret_cast<const char*>(m_buffer.data()), length) != length)
            return false;
        m_written += fileBytes;
        m_hooks.Report(m_written, m_size);
        return true;
    }

private:
    // After a failed run read: what reads cluster by cluster is kept, the rest stays zero.
    void ReadClusterByCluster(std::uint64_t firstCluster, std::uint64_t readBytes) {
        for (std::uint64_t offset = 0; offset < readBytes; offset += m_bytesPerCluster) {
            const std::uint64_t length = std::min(m_bytesPerCluster, readBytes - offset);
            ReadSectors(ClusterToSector(firstCluster + offset / m_bytesPerCluster),
                        m_buffer.data() + offset, static_cast<std::uint32_t>(length));
        }
    }

    QFile& m_file;
    std::uint64_t m_size;
    const StepHooks& m_hooks;
    std::uint64_t m_bytesPerCluster;
    std::uint64_t m_bytesPerSector;
    std::uint64_t m_written = 0;
    std::vector<std::uint8_t> m_buffer;
};

// Copies run after run from `nextRun` until the file is complete or no run is left.
template <typename NextRun>
RestoreStatus CopyRuns(RestoreCopier& copier, const StepHooks& hooks, NextRun nextRun) {
    while (copier.Remaining() > 0) {
        if (!hooks.Step())
            return RestoreStatus::Interrupted;
        const std::optional<ClusterRun> run = nextRun();
        if (!run)
            break;
        if (!copier.Copy(*run))
            return RestoreStatus::WriteFailed;
    }
    return RestoreStatus::Restored;
}

RestoreStatus CopyByChain(RestoreCopier& copier, const std::vector<std::uint64_t>& chain,
                          const StepHooks& hooks) {
    std::size_t index = 0;
    return CopyRuns(copier, hooks, [&]() -> std::optional<ClusterRun> {
        if (index >= chain.size())
            return std::nullopt;
        ClusterRun run{chain[index], 1};
        while (index + run.clusterCount < chain.size() &&
               run.clusterCount < copier.MaxRunClusters() &&
               chain[index + run.clusterCount] == run.firstCluster + run.clusterCount)
            ++run.clusterCount;
        index += run.clusterCount;
        return run;
    });
}

// True when the FAT shows the cluster used; an entry that cannot be read does not count as used.
bool ShownAllocated(FatTable& fat, std::uint64_t cluster) {
    const auto entry = fat.Entry(cluster);
    return entry && *entry != 0;
}

RestoreStatus CopyContiguously(RestoreCopier& copier, std::uint64_t start, const StepHooks& hooks) {
    FatTable fat;
    const std::uint64_t lastCluster = LastDataCluster();
    std::uint64_t cluster = start;
    return CopyRuns(copier, hooks, [&]() -> std::optional<ClusterRun> {
        // The first cluster is always taken; after it, clusters of live files are passed over.
        while (cluster <= lastCluster && cluster != start && ShownAllocated(fat, cluster))
            ++cluster;
        if (cluster > lastCluster)
            return std::nullopt;
        const std::uint64_t limit = std::min(copier.ClustersLeft(), copier.MaxRunClusters());
        ClusterRun run{cluster, 1};
        while (run.clusterCount < limit && cluster + run.clusterCount <= lastCluster &&
               !ShownAllocated(fat, cluster + run.clusterCount))
            ++run.clusterCount;
        cluster += run.clusterCount;
        return run;
    });
}

NewHostFile CreateTarget(const RestoreRequest& request) {
    const std::string fallback = "File" + std::to_string(request.rowIndex);
    if (IsUsableHostName(request.name)) {
        if (auto created = CreateExclusive(request.saveDir, request.name); created.file)
            return created;
    }
    return CreateExclusive(request.saveDir, fallback);
}

} // namespace

bool ChainIsPlausible(const std::vector<std::uint64_t>& chain, std::uint32_t sizeBytes,
                      std::uint32_t bytesPerCluster) {
    if (chain.size() <= 1 || std::find(chain.begin(), chain.end(), 0) != chain.end())
        return false;
    const std::uint64_t chainBytes = chain.size() * std::uint64_t(bytesPerCluster);
    const std::uint64_t difference =
        chainBytes > sizeBytes ? chainBytes - sizeBytes : sizeBytes - chainBytes;
    return difference <= bytesPerCluster;
}

RestoreResult UndeleteFile(const RestoreRequest& request, const StepHooks& hooks) {
    RestoreResult result;
    const std::uint64_t start = request.record.StartCluster;
    if (request.attr == "Dir" || request.size == 0 || !IsDataCluster(start) ||
        Geometry.BytesPerCluster <= 0)
        return result;
    if (!MakeFolderOneLevel(request.saveDir)) {
        result.status = RestoreStatus::SaveDirMissing;
        return result;
    }
    const auto bytesPerCluster = static_cast<std::uint32_t>(Geometry.BytesPerCluster);
    if (request.size >= bytesPerCluster) {
        FatTable fat;
        ChainList =
            FollowChain(fat, start, static_cast<std::uint64_t>(Geometry.ClusterCount), hooks);
        result.byChain = ChainIsPlausible(ChainList, request.size, bytesPerCluster);
    }
    NewHostFile target = CreateTarget(request);
    if (!target.file) {
        result.status = RestoreStatus::CannotCreate;
        return result;
    }
    result.path = target.path;
    RestoreCopier copier(*target.file, request.size, hooks);
    result.status = result.byChain ? CopyByChain(copier, ChainList, hooks)
                                   : CopyContiguously(copier, start, hooks);
    result.bytesWritten = copier.Written();
    target.file->close();
    if (result.status == RestoreStatus::Restored && target.file->error() != QFileDevice::NoError)
        result.status = RestoreStatus::WriteFailed;
    return result;
}
