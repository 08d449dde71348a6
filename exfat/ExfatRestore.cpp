// Restore of deleted exFAT files by contiguous run or surviving FAT chain, in bounded chunks.
#include "exfat/ExfatRestore.h"
#include "exfat/ExfatLayout.h"
#include "exfat/ExfatVerdict.h"
#include "platform/NewFile.h"
#include "volume/RestoreTarget.h"
#include "volume/SaveFolder.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <map>

namespace exfat {

namespace {

// One read and one write move at most this much.
constexpr std::uint64_t kChunkBytes = 4 * 1024 * 1024;

// Rounds up to whole clusters: with 4096-byte clusters, 5000 bytes give 2 and 0 bytes give 0.
std::uint64_t ClustersOf(const Volume& volume, std::uint64_t lengthBytes) {
    return (lengthBytes + volume.ClusterBytes() - 1) / volume.ClusterBytes();
}

// Merges a cluster that directly follows the last run into that run. With runs {10, 3}, cluster 13
// makes {10, 4}, while cluster 15 starts a new run {15, 1}.
void AppendCluster(std::vector<ClusterRun>& runs, std::uint64_t cluster) {
    if (!runs.empty() && runs.back().firstCluster + runs.back().clusterCount == cluster)
        ++runs.back().clusterCount;
    else
        runs.push_back({cluster, 1});
}

// Copies the runs of one file into its new host file, chunk by chunk.
class RunCopier {
public:
    // The device size is taken once here and bounds every read of the copy. `hooks` is held by
    // reference, so it must outlive the copier.
    RunCopier(Volume& volume, platform::NewFile& file, const EntrySet& set, const StepHooks& hooks)
        : m_volume(volume), m_file(file), m_length(set.dataLength),
          m_validLength(set.validDataLength), m_hooks(hooks),
          m_sectorBytes(static_cast<std::uint64_t>(Geometry.BytesPerSector)),
          m_deviceBytes(CurrentVolumeBytes()) {}

    enum class End { Complete, Shortened, Stopped, WriteFailed, DriveStopped };

    // Walks the runs in order and stops as soon as `m_length` bytes are written, so the slack past
    // the file's end in its last cluster is never copied. `Step` is asked before each chunk, and
    // the first chunk that does not end Complete ends the copy with that result.
    End Copy(const std::vector<ClusterRun>& runs) {
        for (const ClusterRun& run : runs) {
            std::uint64_t byte = m_volume.ClusterByte(run.firstCluster);
            std::uint64_t runBytes = run.clusterCount * m_volume.ClusterBytes();
            while (runBytes > 0 && m_written < m_length) {
                if (!m_hooks.Step())
                    return End::Stopped;
                // For example, a run of 10 MiB for a 5 MiB file moves 4 MiB and then 1 MiB.
                const std::uint64_t take = std::min({runBytes, kChunkBytes, m_length - m_written});
                const auto end = CopyChunk(byte, take);
                if (end != End::Complete)
                    return end;
                byte += take;
                runBytes -= take;
            }
        }
        // The runs held fewer bytes than the data length, as when clusters ran out before the
        // volume end.
        if (m_written < m_length) {
            m_problems.shortened = true;
            return End::Shortened;
        }
        return End::Complete;
    }

    std::uint64_t Written() const { return m_written; }
    RestoreProblems& Problems() { return m_problems; }

private:
    // `take` file bytes from volume byte `byte`: what lies before the valid length is read,
    // whole sectors at a time, the rest is zero.
    End CopyChunk(std::uint64_t byte, std::uint64_t take) {
        m_buffer.assign(take, 0);
        // Only bytes below the valid data length come from the disk. A chunk that lies wholly past
        // it is written as zeros without a read.
        const std::uint64_t readable =
            m_written < m_validLength ? std::min(take, m_validLength - m_written) : 0;
        bool deviceEnds = false;
        std::uint64_t kept = take;
        if (readable > 0) {
            std::uint64_t sectors = (readable + m_sectorBytes - 1) / m_sectorBytes;
            const std::uint64_t firstSector = byte / m_sectorBytes;
            const std::uint64_t deviceSectors = m_deviceBytes / m_sectorBytes;
            // Cuts the read at the end of the device. With 1000 device sectors, a read of 4
            // sectors from sector 998 becomes 2 sectors, and at most 1024 of the chunk's bytes are
            // kept.
            if (firstSector + sectors > deviceSectors) {
                sectors = firstSector < deviceSectors ? deviceSectors - firstSector : 0;
                deviceEnds = true;
                kept = std::min(take, sectors * m_sectorBytes);
            }
            // The buffer grows to whole sectors for the read, but only `kept` bytes are written.
            m_buffer.resize(std::max(take, sectors * m_sectorBytes), 0);
            const std::uint64_t unreadable = ReadSectorsEach(
                firstSector, m_buffer.data(), sectors * m_sectorBytes, std::min(readable, kept));
            m_problems.unreadableBytes += unreadable;
            // Clears what the last sector brought in beyond the valid length, so data past the
            // valid length is always written as zeros.
            std::fill(m_buffer.begin() + static_cast<std::ptrdiff_t>(readable), m_buffer.end(), 0);
            // Zeros from a drive that has gone are not written on: the batch ends here.
            if (unreadable != 0 && DriveStoppedResponding())
                return End::DriveStopped;
        }
        if (!m_file.Write(m_buffer.data(), static_cast<std::size_t>(kept)))
            return End::WriteFailed;
        m_written += kept;
        m_hooks.Report(m_written, m_length, kRestoreBytesLabel);
        // The part the device still held is written first, then the copy ends short.
        if (deviceEnds) {
            m_problems.shortened = true;
            return End::Shortened;
        }
        return End::Complete;
    }

    Volume& m_volume;
    platform::NewFile& m_file;
    std::uint64_t m_length;
    std::uint64_t m_validLength;
    const StepHooks& m_hooks;
    std::uint64_t m_sectorBytes;
    std::uint64_t m_deviceBytes;
    std::uint64_t m_written = 0;
    RestoreProblems m_problems;
    std::vector<std::uint8_t> m_buffer;
};

// The runs are worked out before the target file is created. `Finish` gets a failure flag for a
// write failure or a stopped drive, and a separate flag for a user stop.
RestoreOutcome RestoreData(Volume& volume, const RestoreJob& job, const StepHooks& hooks) {
    bool fits = true;
    const std::vector<ClusterRun> runs = DataRuns(volume, job.file, fits);
    RestoreTarget target;
    if (!target.Create(job.saveDir, job.file.Name, job.rowIndex))
        return NotRestoredOutcome(RestoreFailure::CannotCreate, target.ErrorText());
    RunCopier copier(volume, target.File(), job.file.Set, hooks);
    const RunCopier::End end = copier.Copy(runs);
    RestoreOutcome outcome;
    outcome.bytesWritten = copier.Written();
    outcome.problems = copier.Problems();
    outcome.problems.beyondVolume = !fits;
    if (job.verdict)
        NoteVerdict(outcome.problems, *job.verdict);
    // A drive that stopped answering leaves no file: what was read is not this file's data.
    const bool driveStopped = end == RunCopier::End::DriveStopped;
    target.Finish(outcome, end == RunCopier::End::WriteFailed || driveStopped,
                  end == RunCopier::End::Stopped);
    if (driveStopped)
        MarkDriveStopped(outcome);
    return outcome;
}

using FolderRefusals = std::map<std::filesystem::path, std::optional<RestoreOutcome>>;

RestoreOutcome RestoreJobOnce(Volume& volume, const RestoreJob& job, const StepHooks& hooks,
                              FolderRefusals& refusals) {
    RestoreOutcome outcome;
    if (const auto skip = WhyNotRestorable(volume, job)) {
        outcome = SkippedOutcome(*skip);
    } else {
        // The save folder is checked only the first time a folder comes up. A refusal is kept and
        // returned again for every later job that saves to that folder.
        auto [folder, firstTime] = refusals.try_emplace(job.saveDir);
        if (firstTime)
            folder->second = RefuseOrMakeSaveFolder(job.saveDir, Geometry.CurrentDrive);
        outcome = folder->second ? *folder->second : RestoreData(volume, job, hooks);
    }
    // Set on every outcome, skipped or refused ones included.
    outcome.expectedBytes = job.file.Set.dataLength;
    return outcome;
}

} // namespace

// `fits` first says whether the whole length fits between the first cluster and the last cluster
// of the volume. For example, with LastCluster 100, first cluster 95 and 10 wanted clusters, only
// 6 clusters remain, so `fits` is false and a NoFatChain run is cut to {95, 6}.
std::vector<ClusterRun> DataRuns(Volume& volume, const FoundFile& file, bool& fits) {
    const EntrySet& set = file.Set;
    const std::uint64_t wanted = ClustersOf(volume, set.dataLength);
    std::vector<ClusterRun> runs;
    fits = volume.IsDataCluster(set.firstCluster) &&
           wanted <= volume.LastCluster() - set.firstCluster + 1;
    if (!volume.IsDataCluster(set.firstCluster) || wanted == 0)
        return runs;
    // Takes `wanted` clusters along the surviving FAT chain and merges the consecutive ones into
    // runs.
    if (file.Chain == ChainState::FatChain) {
        for (const std::uint64_t cluster : volume.FollowChain(set.firstCluster, wanted))
            AppendCluster(runs, cluster);
        return runs;
    }
    const std::uint64_t lastCluster = volume.LastCluster();
    if (file.Chain == ChainState::NoFatChain) {
        runs.push_back({set.firstCluster, std::min(wanted, lastCluster - set.firstCluster + 1)});
        return runs;
    }
    // The first cluster is always taken; after it, clusters of live files are passed over.
    std::uint64_t taken = 0;
    // For example, with first cluster 50 and 3 wanted clusters, a used cluster 51 and free
    // clusters 52 and 53 give the runs {50, 1} and {52, 2}.
    for (std::uint64_t cluster = set.firstCluster; cluster <= lastCluster && taken < wanted;
         ++cluster) {
        if (cluster != set.firstCluster && !volume.IsFree(cluster))
            continue;
        AppendCluster(runs, cluster);
        ++taken;
    }
    // Replaces the earlier answer: it is true only when enough free clusters were found before the
    // volume end.
    fits = taken == wanted;
    return runs;
}

// The checks run in this order: folder, empty, then a first cluster outside the data area or
// starting past the device's current size.
std::optional<SkipReason> WhyNotRestorable(const Volume& volume, const RestoreJob& job) {
    if (job.file.IsFolder())
        return SkipReason::Folder;
    if (job.file.Set.dataLength == 0)
        return SkipReason::Empty;
    if (!volume.IsDataCluster(job.file.Set.firstCluster) ||
        volume.ClusterByte(job.file.Set.firstCluster) >= CurrentVolumeBytes())
        return SkipReason::ImpossibleStart;
    return std::nullopt;
}

namespace {

// `jobs` with a verdict each: those without one are judged among all the jobs.
std::vector<RestoreJob> WithVerdicts(Volume& volume, std::vector<RestoreJob> jobs,
                                     const StepHooks& hooks) {
    // Jobs that already carry a verdict are returned unchanged. Otherwise every find is judged
    // together, and verdicts are matched to jobs by index. When `JudgeFinds` gives nothing back,
    // the jobs without a verdict keep none.
    if (std::all_of(jobs.begin(), jobs.end(), [](const RestoreJob& job) { return job.verdict; }))
        return jobs;
    std::vector<FoundFile> finds;
    finds.reserve(jobs.size());
    for (const RestoreJob& job : jobs)
        finds.push_back(job.file);
    if (const auto verdicts = JudgeFinds(volume, finds, hooks)) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (!jobs[i].verdict)
                jobs[i].verdict = (*verdicts)[i];
        }
    }
    return jobs;
}

} // namespace

// A fresh refusal map is made for this single job, so its save folder is always checked.
RestoreOutcome UndeleteFile(Volume& volume, const RestoreJob& job, const StepHooks& hooks) {
    FolderRefusals refusals;
    // One find is judged at once: no Stop is needed, and the copy gets every step.
    return RestoreJobOnce(volume, WithVerdicts(volume, {job}, {}).front(), hooks, refusals);
}

std::vector<std::optional<RestoreOutcome>>
UndeleteFiles(Volume& volume, const std::vector<RestoreJob>& givenJobs, const StepHooks& hooks) {
    // The drive is held open for the whole batch.
    const KeepDriveOpen heldDrive(DriveUse::Restore);
    const std::vector<RestoreJob> jobs = WithVerdicts(volume, givenJobs, hooks);
    // Judging uses the caller's hooks. Each file copy gets hooks that carry only `keepGoing` from
    // the caller, and their other members stay default.
    StepHooks fileHooks;
    fileHooks.keepGoing = hooks.keepGoing;
    FolderRefusals refusals;
    return RestoreInTurn(jobs.size(), hooks, [&](std::size_t job) {
        return RestoreJobOnce(volume, jobs[job], fileHooks, refusals);
    });
}

} // namespace exfat
