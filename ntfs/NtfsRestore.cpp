// NTFS restore: copying a found file's data from its record or its runs into a new host file.
#include "ntfs/NtfsRestore.h"

#include "ntfs/Lznt1.h"
#include "ntfs/NtfsLayout.h"
#include "volume/HostNames.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace L = ntfs_layout;

namespace {

// One read and one write move at most this much: enough for full device speed, small enough
// that a huge run never needs a huge buffer.
constexpr std::uint64_t kCopyChunkBytes = 4u << 20;

// A run placed at its first virtual cluster (its position in the file, in clusters).
struct Extent {
    std::uint64_t vcn = 0;
    std::uint64_t count = 0;
    std::int64_t lcn = 0;
    bool sparse = false;
};

class DataCopier {
public:
    DataCopier(const TMFTFile& file, std::uint64_t limitBytes, const DataSink& sink,
               const StepHooks& hooks)
        : m_file(file), m_sink(sink), m_hooks(hooks),
          m_total(std::min(limitBytes,
                           static_cast<std::uint64_t>(std::max<std::int64_t>(file.Size, 0)))),
          m_clusterBytes(NtfsClusterBytes()),
          m_sectorBytes(static_cast<std::uint64_t>(Geometry.BytesPerSector)) {}

    CopyResult Run() {
        if (m_file.Encrypted)
            return Finish(CopyOutcome::Encrypted);
        if (m_file.Resident) {
            std::vector<std::uint8_t> bytes(m_file.ResidentData);
            bytes.resize(std::min<std::uint64_t>(bytes.size(), m_total));
            if (!Emit(bytes))
                return Finish(CopyOutcome::SinkFailed);
            return Finish(m_position < m_total ? CopyOutcome::Shortened : CopyOutcome::Complete);
        }
        if (m_clusterBytes == 0 || m_sectorBytes == 0)
            return Finish(CopyOutcome::Shortened);
        m_volumeBytes = CurrentVolumeBytes();
        std::uint64_t vcn = 0;
        for (const DataRun& run : m_file.Runs) {
            const auto count = static_cast<std::uint64_t>(run.clusterCount);
            m_extents.push_back({vcn, count, run.startCluster, run.sparse});
            vcn += count;
        }
        if (m_file.Compressed && m_file.CompressionUnitLog2 != 0)
            return Finish(CopyCompressed());
        return Finish(CopyPlain());
    }

private:
    CopyResult Finish(CopyOutcome outcome) {
        m_result.outcome = outcome;
        m_result.bytesCopied = m_position;
        return m_result;
    }

    // Hands on bytes at the current file position, zeroing what lies past the initialized size.
    bool Emit(std::span<std::uint8_t> bytes) {
        const auto initialized =
            static_cast<std::uint64_t>(std::max<std::int64_t>(m_file.InitializedSize, 0));
        if (m_position + bytes.size() > initialized) {
            const std::uint64_t keep = initialized > m_position ? initialized - m_position : 0;
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(keep), bytes.end(), 0);
        }
        if (!m_sink(bytes))
            return false;
        m_position += bytes.size();
        return true;
    }

    bool EmitZeros(std::uint64_t lengthBytes) {
        m_buffer.assign(std::min(lengthBytes, kCopyChunkBytes), 0);
        for (std::uint64_t done = 0; done < lengthBytes;) {
            const std::uint64_t step = std::min(lengthBytes - done, kCopyChunkBytes);
            if (!Emit(std::span(m_buffer).first(step)))
                return false;
            done += step;
        }
        return true;
    }

    // Whole sectors that hold `lengthBytes`.
    std::uint64_t SectorRounded(std::uint64_t lengthBytes) const {
        return (lengthBytes + m_sectorBytes - 1) / m_sectorBytes * m_sectorBytes;
    }

    // Reads the whole sectors holding `lengthBytes` from byte `offset` of cluster `lcn` straight
    // into `target` (room for SectorRounded(lengthBytes)); a failed read leaves zeros and is
    // counted.
    void ReadAt(std::int64_t lcn, std::uint64_t offset, std::uint64_t lengthBytes,
                std::uint8_t* target) {
        const std::uint64_t sector =
            NtfsClusterToSector(static_cast<std::uint64_t>(lcn)) + offset / m_sectorBytes;
        if (!ReadSectors(sector, target, static_cast<std::uint32_t>(SectorRounded(lengthBytes))))
            m_result.unreadableBytes += lengthBytes;
    }

    CopyOutcome CopyPlain() {
        for (const Extent& extent : m_extents) {
            if (m_position >= m_total)
                break;
            const std::uint64_t bytes =
                std::min(extent.count * m_clusterBytes, m_total - m_position);
            if (extent.sparse) {
                if (!EmitZeros(bytes))
                    return CopyOutcome::SinkFailed;
                continue;
            }
            if (!ClustersInsideVolume(extent.lcn, static_cast<std::int64_t>(extent.count),
                                      m_volumeBytes))
                return CopyOutcome::Shortened;
            for (std::uint64_t done = 0; done < bytes;) {
                if (!m_hooks.Step())
                    return CopyOutcome::Stopped;
                const std::uint64_t step = std::min(bytes - done, kCopyChunkBytes);
                m_buffer.resize(SectorRounded(step));
                ReadAt(extent.lcn, done, step, m_buffer.data());
                if (!Emit(std::span(m_buffer).first(step)))
                    return CopyOutcome::SinkFailed;
                done += step;
            }
        }
        return m_position < m_total ? CopyOutcome::Shortened : CopyOutcome::Complete;
    }

    // The pieces of the virtual clusters [vcn, vcn + count): real, hole, or (past the run list)
    // missing. `m_cursor` moves forward with the units.
    struct Piece {
        std::int64_t lcn = 0;
        std::uint64_t count = 0;
        bool sparse = false;
    };
    std::vector<Piece> PiecesOf(std::uint64_t vcn, std::uint64_t count, std::uint64_t& mapped) {
        std::vector<Piece> pieces;
        mapped = 0;
        while (m_cursor < m_extents.size() &&
               m_extents[m_cursor].vcn + m_extents[m_cursor].count <= vcn)
            ++m_cursor;
        for (std::size_t i = m_cursor; i < m_extents.size() && mapped < count; ++i) {
            const Extent& extent = m_extents[i];
            const std::uint64_t from = vcn + mapped;
            if (extent.vcn > from)
                break;
            const std::uint64_t skip = from - extent.vcn;
            const std::uint64_t take = std::min(extent.count - skip, count - mapped);
            pieces.push_back({extent.lcn + static_cast<std::int64_t>(skip), take, extent.sparse});
            mapped += take;
        }
        return pieces;
    }

    CopyOutcome CopyCompressed() {
        const unsigned log2 = m_file.CompressionUnitLog2;
        const std::uint64_t unitClusters = std::uint64_t{1} << std::min(log2, 31u);
        if (log2 > 16 || unitClusters * m_clusterBytes > kCopyChunkBytes)
            return CopyOutcome::Shortened;
        const std::uint64_t unitBytes = unitClusters * m_clusterBytes;
        std::vector<std::uint8_t> unit(unitBytes);
        std::vector<std::uint8_t> packed(unitBytes);
        for (std::uint64_t vcn = 0; m_position < m_total; vcn += unitClusters) {
            if (!m_hooks.Step())
                return CopyOutcome::Stopped;
            std::uint64_t mapped = 0;
            const auto pieces = PiecesOf(vcn, unitClusters, mapped);
            if (mapped == 0)
                return CopyOutcome::Shortened;
            std::uint64_t realClusters = 0;
            for (const Piece& piece : pieces) {
                if (piece.sparse)
                    continue;
                if (!ClustersInsideVolume(piece.lcn, static_cast<std::int64_t>(piece.count),
                                          m_volumeBytes))
                    return CopyOutcome::Shortened;
                ReadAt(piece.lcn, 0, piece.count * m_clusterBytes,
                       packed.data() + realClusters * m_clusterBytes);
                realClusters += piece.count;
            }
            if (realClusters == unitClusters) {
                unit.swap(packed); // a unit that did not shrink is stored as it is
            } else {
                std::fill(unit.begin(), unit.end(), 0);
                if (realClusters > 0 &&
                    !Lznt1Decompress(std::span(packed).first(realClusters * m_clusterBytes), unit))
                    m_result.damagedCompression = true;
            }
            const std::uint64_t take = std::min(unitBytes, m_total - m_position);
            if (!Emit(std::span(unit).first(take)))
                return CopyOutcome::SinkFailed;
        }
        return CopyOutcome::Complete;
    }

    const TMFTFile& m_file;
    const DataSink& m_sink;
    const StepHooks& m_hooks;
    const std::uint64_t m_total;
    const std::uint64_t m_clusterBytes;
    const std::uint64_t m_sectorBytes;
    std::uint64_t m_volumeBytes = 0;
    std::uint64_t m_position = 0;
    std::vector<Extent> m_extents;
    std::size_t m_cursor = 0;
    std::vector<std::uint8_t> m_buffer;
    CopyResult m_result;
};

} // namespace

CopyResult CopyFileData(const TMFTFile& file, std::uint64_t limitBytes, const DataSink& sink,
                        const StepHooks& hooks) {
    return DataCopier(file, limitBytes, sink, hooks).Run();
}

std::optional<std::uint64_t> StoreRecordOffset(const std::string& folder, const std::string& name) {
    const std::string value = ResultStore->ReadString(folder, name);
    const auto hash = value.find('#');
    if (hash == std::string::npos)
        return std::nullopt;
    std::uint64_t offset = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + hash, offset);
    if (error != std::errc() || end != value.data() + hash || offset == 0)
        return std::nullopt;
    return offset;
}

bool CountsAsRestored(NtfsRestoreStatus status) {
    return status == NtfsRestoreStatus::Restored || status == NtfsRestoreStatus::Stopped;
}

NtfsRestoreResult UndeleteFile(const std::string& folder, const std::string& name, int rowIndex,
                               const std::filesystem::path& saveDir, const StepHooks& hooks) {
    NtfsRestoreResult result;
    if (!MakeFolderOneLevel(saveDir)) {
        result.status = NtfsRestoreStatus::FolderMissing;
        return result;
    }
    const auto offset = StoreRecordOffset(folder, name);
    if (!offset) {
        result.status = NtfsRestoreStatus::NoEntry;
        return result;
    }
    if (!LoadMftFile(*offset) || CurrentMftFile.Size <= 0) {
        result.status = NtfsRestoreStatus::NothingToCopy;
        return result;
    }
    if (CurrentMftFile.Encrypted) {
        result.status = NtfsRestoreStatus::Encrypted;
        return result;
    }
    NewHostFile output;
    if (IsUsableHostName(name))
        output = CreateExclusive(saveDir, name);
    if (!output.file)
        output = CreateExclusive(saveDir, "File" + std::to_string(rowIndex));
    if (!output.file) {
        result.status = NtfsRestoreStatus::CannotCreate;
        return result;
    }
    result.written = output.path;
    QFile& file = *output.file;
    result.copy = CopyFileData(
        CurrentMftFile, static_cast<std::uint64_t>(CurrentMftFile.Size),
        [&file](std::span<const std::uint8_t> bytes) {
            return file.write(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qint64>(bytes.size())) ==
                   static_cast<qint64>(bytes.size());
        },
        hooks);
    if (result.copy.outcome == CopyOutcome::SinkFailed) {
        result.status = NtfsRestoreStatus::WriteFailed;
        result.errorText = file.errorString().toStdString();
    } else {
        result.status = result.copy.outcome == CopyOutcome::Stopped ? NtfsRestoreStatus::Stopped
                                                                    : NtfsRestoreStatus::Restored;
    }
    file.close();
    return result;
}
