// NTFS restore: copying a found file's data from its record or its runs into a new host file.
#include "ntfs/NtfsRestore.h"
#include "ntfs/NtfsFoundFiles.h"

#include "ntfs/Lznt1.h"
#include "ntfs/NtfsLayout.h"
#include "platform/NewFile.h"
#include "volume/RestoreTarget.h"
#include "volume/ResultStore.h"
#include "volume/SaveFolder.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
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
               const HoleSink& holes, const StepHooks& hooks)
        : m_file(file), m_sink(sink), m_holes(holes), m_hooks(hooks),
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
            return Finish(Emit(bytes) ? CopyOutcome::Complete : CopyOutcome::SinkFailed);
        }
        if (m_clusterBytes == 0 || m_sectorBytes == 0)
            return Finish(CopyOutcome::Complete);
        const std::uint64_t volumeBytes = CurrentVolumeBytes();
        m_volumeClusters = volumeBytes / m_clusterBytes;
        // A file larger than its volume is damage: its data cannot all be there.
        if (m_total > volumeBytes) {
            m_total = volumeBytes;
            m_result.problems.beyondVolume = true;
        }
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
        if (outcome == CopyOutcome::Complete && m_position < m_total &&
            !m_result.problems.beyondVolume)
            m_result.problems.shortened = true;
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

    bool EmitHole(std::uint64_t lengthBytes) {
        if (m_holes) {
            if (!m_holes(lengthBytes))
                return false;
            m_position += lengthBytes;
            return true;
        }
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
    // into `target` (room for SectorRounded(lengthBytes)). A failed read is tried again sector
    // by sector, so a bad sector costs its own bytes only; those stay zeros and are counted.
    void ReadAt(std::int64_t lcn, std::uint64_t offset, std::uint64_t lengthBytes,
                std::uint8_t* target) {
        const std::uint64_t sector =
            NtfsClusterToSector(static_cast<std::uint64_t>(lcn)) + offset / m_sectorBytes;
        m_result.problems.unreadableBytes +=
            ReadSectorsEach(sector, target, SectorRounded(lengthBytes), lengthBytes);
    }

    // How many of `count` clusters from `lcn` lie inside the volume.
    std::uint64_t ClustersInside(std::int64_t lcn, std::uint64_t count) const {
        return ClustersWithin(lcn, count, m_volumeClusters);
    }

    CopyOutcome CopyPlain() {
        for (const Extent& extent : m_extents) {
            if (m_position >= m_total)
                break;
            // Clusters past the volume's end are not there to copy, nor room for a hole.
            const std::uint64_t inside = extent.sparse ? std::min(extent.count, m_volumeClusters)
                                                       : ClustersInside(extent.lcn, extent.count);
            const std::uint64_t bytes = std::min(inside * m_clusterBytes, m_total - m_position);
            if (extent.sparse) {
                if (!EmitHole(bytes))
                    return CopyOutcome::SinkFailed;
            } else {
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
            if (inside < extent.count && m_position < m_total) {
                m_result.problems.beyondVolume = true;
                break;
            }
        }
        return CopyOutcome::Complete;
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
            return CopyOutcome::Complete; // no such unit size: the data is not there to copy
        const std::uint64_t unitBytes = unitClusters * m_clusterBytes;
        std::vector<std::uint8_t> unit(unitBytes);
        std::vector<std::uint8_t> packed(unitBytes);
        for (std::uint64_t vcn = 0; m_position < m_total; vcn += unitClusters) {
            if (!m_hooks.Step())
                return CopyOutcome::Stopped;
            std::uint64_t mapped = 0;
            const auto pieces = PiecesOf(vcn, unitClusters, mapped);
            if (mapped == 0)
                return CopyOutcome::Complete;
            std::uint64_t realClusters = 0;
            for (const Piece& piece : pieces) {
                if (piece.sparse)
                    continue;
                if (ClustersInside(piece.lcn, piece.count) < piece.count) {
                    m_result.problems.beyondVolume = true;
                    return CopyOutcome::Complete;
                }
                ReadAt(piece.lcn, 0, piece.count * m_clusterBytes,
                       packed.data() + realClusters * m_clusterBytes);
                realClusters += piece.count;
            }
            const std::uint64_t take = std::min(unitBytes, m_total - m_position);
            if (realClusters == 0) {
                if (!EmitHole(take))
                    return CopyOutcome::SinkFailed;
                continue;
            }
            if (realClusters == unitClusters) {
                unit.swap(packed); // a unit that did not shrink is stored as it is
            } else {
                std::fill(unit.begin(), unit.end(), 0);
                if (!Lznt1Decompress(std::span(packed).first(realClusters * m_clusterBytes), unit))
                    m_result.problems.damagedCompression = true;
            }
            if (!Emit(std::span(unit).first(take)))
                return CopyOutcome::SinkFailed;
        }
        return CopyOutcome::Complete;
    }

    const TMFTFile& m_file;
    const DataSink& m_sink;
    const HoleSink& m_holes;
    const StepHooks& m_hooks;
    std::uint64_t m_total;
    const std::uint64_t m_clusterBytes;
    const std::uint64_t m_sectorBytes;
    std::uint64_t m_volumeClusters = 0;
    std::uint64_t m_position = 0;
    std::vector<Extent> m_extents;
    std::size_t m_cursor = 0;
    std::vector<std::uint8_t> m_buffer;
    CopyResult m_result;
};

} // namespace

CopyResult CopyFileData(const TMFTFile& file, std::uint64_t limitBytes, const DataSink& sink,
                        const StepHooks& hooks, const HoleSink& holes) {
    return DataCopier(file, limitBytes, sink, holes, hooks).Run();
}

std::optional<std::uint64_t> StoreRecordOffset(const std::string& folder, const std::string& name) {
    const auto value = ParseNtfsStoredValue(ResultStore->ReadString(folder, name));
    return value ? std::optional(value->recordOffset) : std::nullopt;
}

std::optional<Verdict> StoreVerdict(const std::string& folder, const std::string& name) {
    const auto value = ParseNtfsStoredValue(ResultStore->ReadString(folder, name));
    return value ? value->verdict : std::nullopt;
}

MftFileLoad LoadFoundFile(const std::string& folder, const std::string& name, TMFTFile& file) {
    const auto value = ParseNtfsStoredValue(ResultStore->ReadString(folder, name));
    if (!value)
        return MftFileLoad::Damaged;
    return LoadMftFile(value->recordOffset, value->sequence, file);
}

namespace {

// Writes the data of `file` (loaded by LoadMftFile, `loaded` its result) into a new file in
// `saveDir`, which exists: what UndeleteFile does once the record is found.
RestoreOutcome RestoreLoadedFile(const TMFTFile& file, MftFileLoad loaded,
                                 const std::optional<Verdict>& verdict, const std::string& name,
                                 int rowIndex, const std::filesystem::path& saveDir,
                                 const StepHooks& hooks) {
    if (loaded == MftFileLoad::Reused)
        return SkippedOutcome(SkipReason::RecordReused);
    if (loaded != MftFileLoad::Loaded)
        return SkippedOutcome(SkipReason::ImpossibleStart);
    if (file.Size <= 0)
        return SkippedOutcome(SkipReason::Empty);
    if (file.Encrypted)
        return NotRestoredOutcome(RestoreFailure::Encrypted);
    RestoreTarget target;
    if (!target.Create(saveDir, name, rowIndex))
        return NotRestoredOutcome(RestoreFailure::CannotCreate, target.ErrorText());
    platform::NewFile& output = target.File();
    RestoreOutcome outcome;
    outcome.expectedBytes = static_cast<std::uint64_t>(file.Size);
    // Progress by bytes: a large file moves the gauge while it is copied.
    std::uint64_t copied = 0;
    const auto advance = [&](std::uint64_t bytes) {
        copied += bytes;
        hooks.Report(copied, outcome.expectedBytes, kRestoreBytesLabel);
    };
    const CopyResult copy = CopyFileData(
        file, static_cast<std::uint64_t>(file.Size),
        [&](std::span<const std::uint8_t> bytes) {
            advance(bytes.size());
            return output.Write(bytes.data(), bytes.size());
        },
        hooks,
        [&](std::uint64_t lengthBytes) {
            advance(lengthBytes);
            return output.Skip(lengthBytes);
        });
    outcome.bytesWritten = copy.bytesCopied;
    outcome.problems = copy.problems;
    if (verdict)
        NoteVerdict(outcome.problems, *verdict);
    target.Finish(outcome, copy.outcome == CopyOutcome::SinkFailed,
                  copy.outcome == CopyOutcome::Stopped);
    return outcome;
}

// The worker threads of UndeleteFiles and what they share.
class BatchRestore {
public:
    explicit BatchRestore(const std::vector<NtfsRestoreJob>& jobs)
        : m_jobs(jobs), m_results(jobs.size()) {}

    std::vector<std::optional<RestoreOutcome>> Run(const StepHooks& hooks) {
        // The store is read here only: the workers never touch it.
        m_stored.reserve(m_jobs.size());
        for (const NtfsRestoreJob& job : m_jobs) {
            auto stored = ParseNtfsStoredValue(ResultStore->ReadString(job.folder, job.name));
            m_totalBytes += stored ? stored->sizeBytes : 0;
            m_stored.push_back(std::move(stored));
        }
        GroupBySaveDir();
        // On this thread: the check reads the mount table, which the workers need not share.
        for (const std::vector<std::size_t>& group : m_groups)
            m_refusals.push_back(
                RefuseOrMakeSaveFolder(m_jobs[group.front()].saveDir, Geometry.CurrentDrive));
        const KeepDriveOpen heldDrive(DriveUse::Restore);
        // Without a held drive every read opens the drive through state that is not shared
        // safely between threads: one worker then.
        const std::size_t workerCount =
            std::min<std::size_t>(heldDrive.IsOpen() ? WorkersWanted() : 1, m_groups.size());
        m_running = workerCount;
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < workerCount; ++i)
            workers.emplace_back([this] { Work(); });
        Watch(hooks);
        for (std::thread& worker : workers)
            worker.join();
        return std::move(m_results);
    }

private:
    // How often the calling thread runs the hooks while the workers run.
    static constexpr std::chrono::milliseconds kStepInterval{20};
    // Restores are bound by the host's file creation: more workers than this gain nothing.
    static constexpr unsigned kMaxWorkers = 4;
    static constexpr std::size_t kNoWriteError = ~std::size_t{0};

    static std::size_t WorkersWanted() {
        return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    }

    // The jobs of each save folder, in list order; folders in the order they first appear.
    void GroupBySaveDir() {
        std::unordered_map<std::string, std::size_t> groupOf;
        for (std::size_t i = 0; i < m_jobs.size(); ++i) {
            const auto [it, added] = groupOf.emplace(m_jobs[i].saveDir.native(), m_groups.size());
            if (added)
                m_groups.emplace_back();
            m_groups[it->second].push_back(i);
        }
    }

    // Runs the hooks every few milliseconds until the last worker ends, then reports where the
    // batch ended: workers that finish between two ticks, or before the first, are still counted.
    void Watch(const StepHooks& hooks) {
        std::unique_lock lock(m_mutex);
        while (m_running > 0) {
            m_workerEnded.wait_for(lock, kStepInterval);
            lock.unlock();
            if (!hooks.Step())
                m_stop = true;
            ReportProgress(hooks);
            lock.lock();
        }
        lock.unlock();
        ReportProgress(hooks);
    }

    void ReportProgress(const StepHooks& hooks) const {
        hooks.Report(m_done, m_jobs.size(), kRestoreFilesLabel);
        hooks.Report(m_bytesDone, m_totalBytes, kRestoreBytesLabel);
    }

    void Work() {
        TMFTFile file;               // reused: its vectors keep their room from file to file
        std::uint64_t fileBytes = 0; // of the file being copied, already in m_bytesDone
        StepHooks hooks;
        hooks.keepGoing = [this] { return !m_stop.load(std::memory_order_relaxed); };
        hooks.progress = [this, &fileBytes](std::uint64_t done, std::uint64_t, const std::string&) {
            m_bytesDone += done - fileBytes;
            fileBytes = done;
        };
        for (std::size_t group = m_nextGroup++; group < m_groups.size() && !m_stop;
             group = m_nextGroup++) {
            for (const std::size_t index : m_groups[group]) {
                if (m_stop || m_driveStopped || index > m_firstWriteError)
                    break;
                fileBytes = 0;
                m_results[index] =
                    m_refusals[group] ? *m_refusals[group] : RestoreJob(index, file, hooks);
                if (m_results[index]->failure == RestoreFailure::WriteFailed)
                    KeepFirstWriteError(index);
                // Every later file would be zeros from a drive that has gone.
                if (m_results[index]->problems.unreadableBytes != 0 && DriveStoppedResponding()) {
                    MarkDriveStopped(*m_results[index]);
                    m_driveStopped = true;
                }
                ++m_done;
            }
        }
        const std::lock_guard lock(m_mutex);
        --m_running;
        m_workerEnded.notify_one();
    }

    RestoreOutcome RestoreJob(std::size_t index, TMFTFile& file, const StepHooks& hooks) {
        const auto& stored = m_stored[index];
        if (!stored)
            return SkippedOutcome(SkipReason::NoEntry);
        // Each worker reads its own copy of the record: loads never share bytes.
        const MftFileLoad loaded = LoadMftFile(stored->recordOffset, stored->sequence, file);
        const NtfsRestoreJob& job = m_jobs[index];
        return RestoreLoadedFile(file, loaded, stored->verdict, job.name, job.rowIndex, job.saveDir,
                                 hooks);
    }

    void KeepFirstWriteError(std::size_t index) {
        std::size_t first = m_firstWriteError;
        while (index < first && !m_firstWriteError.compare_exchange_weak(first, index)) {
        }
    }

    const std::vector<NtfsRestoreJob>& m_jobs;
    std::vector<std::optional<RestoreOutcome>> m_results; // each slot written by one worker
    std::vector<std::optional<NtfsStoredValue>> m_stored;
    std::vector<std::vector<std::size_t>> m_groups;
    std::vector<std::optional<RestoreOutcome>> m_refusals; // per group: why its folder is refused
    std::atomic<std::size_t> m_nextGroup{0};
    std::atomic<std::size_t> m_done{0};
    std::uint64_t m_totalBytes = 0; // the stored sizes of all jobs
    std::atomic<std::uint64_t> m_bytesDone{0};
    std::atomic<std::size_t> m_firstWriteError{kNoWriteError};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_driveStopped{false};
    std::mutex m_mutex; // guards m_running
    std::condition_variable m_workerEnded;
    std::size_t m_running = 0;
};

} // namespace

RestoreOutcome UndeleteFile(const std::string& folder, const std::string& name, int rowIndex,
                            const std::filesystem::path& saveDir, const StepHooks& hooks) {
    if (auto refused = RefuseOrMakeSaveFolder(saveDir, Geometry.CurrentDrive))
        return std::move(*refused);
    const auto stored = ParseNtfsStoredValue(ResultStore->ReadString(folder, name));
    if (!stored)
        return SkippedOutcome(SkipReason::NoEntry);
    const MftFileLoad loaded = LoadMftFile(stored->recordOffset, stored->sequence, CurrentMftFile);
    return RestoreLoadedFile(CurrentMftFile, loaded, stored->verdict, name, rowIndex, saveDir,
                             hooks);
}

std::vector<std::optional<RestoreOutcome>> UndeleteFiles(const std::vector<NtfsRestoreJob>& jobs,
                                                         const StepHooks& hooks) {
    return BatchRestore(jobs).Run(hooks);
}
