// Restore of deleted FAT files, by chain or by contiguous run, in bounded chunks.
#include "fat/FatRestore.h"
#include "fat/FatVerdict.h"
#include "fat/Unit0FAT.h"
#include "platform/NewFile.h"
#include "volume/RestoreTarget.h"
#include "volume/SaveFolder.h"

#include <algorithm>
#include <map>

namespace {

// One read and one write move at most this much.
constexpr std::uint64_t kChunkBytes = 4 * 1024 * 1024;

// A run of consecutive clusters.
struct ClusterRun {
    std::uint64_t firstCluster = 0;
    std::uint64_t clusterCount = 0;
};

// Copies cluster runs of one file into its new host file, whole sectors at a time, never past
// the device's end; keeps count of what could not be read.
class RestoreCopier {
public:
    enum class Result { Copied, DeviceEnded, WriteFailed, DriveStopped };

    RestoreCopier(platform::NewFile& file, std::uint64_t bytesToWrite, const StepHooks& hooks)
        : m_file(file), m_size(bytesToWrite), m_hooks(hooks),
          m_bytesPerCluster(static_cast<std::uint64_t>(Geometry.BytesPerCluster)),
          m_bytesPerSector(static_cast<std::uint64_t>(Geometry.BytesPerSector)),
          m_deviceSectors(DeviceSectors()) {}

    std::uint64_t Remaining() const { return m_size - m_written; }
    std::uint64_t Written() const { return m_written; }
    RestoreProblems& Problems() { return m_problems; }
    std::uint64_t MaxRunClusters() const {
        return std::max<std::uint64_t>(kChunkBytes / m_bytesPerCluster, 1);
    }
    std::uint64_t ClustersLeft() const {
        return (Remaining() + m_bytesPerCluster - 1) / m_bytesPerCluster;
    }

    // Copies the file's bytes of one run: those inside the device, whose end shortens the file.
    Result Copy(const ClusterRun& run) {
        const std::uint64_t firstSector = ClusterToSector(run.firstCluster);
        std::uint64_t fileBytes = std::min(run.clusterCount * m_bytesPerCluster, Remaining());
        // Whole sectors are read: the tail of the last cluster past the file is never needed.
        const std::uint64_t sectors = (fileBytes + m_bytesPerSector - 1) / m_bytesPerSector;
        const std::uint64_t insideSectors =
            firstSector < m_deviceSectors ? std::min(sectors, m_deviceSectors - firstSector) : 0;
        const bool deviceEnds = insideSectors < sectors;
        if (deviceEnds)
            fileBytes = insideSectors * m_bytesPerSector;
        m_buffer.resize(insideSectors * m_bytesPerSector);
        // A failed run read is tried again sector by sector, so a bad sector costs its own bytes.
        const std::uint64_t unreadable =
            ReadSectorsEach(firstSector, m_buffer.data(), m_buffer.size(), fileBytes);
        m_problems.unreadableBytes += unreadable;
        // Zeros from a drive that has gone are not written on: the batch ends here.
        if (unreadable != 0 && DriveStoppedResponding())
            return Result::DriveStopped;
        if (!m_file.Write(m_buffer.data(), static_cast<std::size_t>(fileBytes)))
            return Result::WriteFailed;
        m_written += fileBytes;
        m_hooks.Report(m_written, m_size, kRestoreBytesLabel);
        if (deviceEnds) {
            m_problems.shortened = true;
            return Result::DeviceEnded;
        }
        return Result::Copied;
    }

private:
    platform::NewFile& m_file;
    std::uint64_t m_size;
    const StepHooks& m_hooks;
    std::uint64_t m_bytesPerCluster;
    std::uint64_t m_bytesPerSector;
    std::uint64_t m_deviceSectors;
    std::uint64_t m_written = 0;
    RestoreProblems m_problems;
    std::vector<std::uint8_t> m_buffer;
};

enum class CopyEnd { Complete, Stopped, WriteFailed, DriveStopped };

// Copies run after run from `nextRun` until the file is complete; data that ends before (no run
// left, or the device's end) shortens the file.
template <typename NextRun>
CopyEnd CopyRuns(RestoreCopier& copier, const StepHooks& hooks, NextRun nextRun) {
    while (copier.Remaining() > 0) {
        if (!hooks.Step())
            return CopyEnd::Stopped;
        const std::optional<ClusterRun> run = nextRun();
        if (!run) {
            copier.Problems().shortened = true;
            break;
        }
        const auto result = copier.Copy(*run);
        if (result == RestoreCopier::Result::WriteFailed)
            return CopyEnd::WriteFailed;
        if (result == RestoreCopier::Result::DriveStopped)
            return CopyEnd::DriveStopped;
        if (result == RestoreCopier::Result::DeviceEnded)
            break;
    }
    return CopyEnd::Complete;
}

CopyEnd CopyByChain(RestoreCopier& copier, const std::vector<std::uint64_t>& chain,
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

// Whether a cluster after the first may belong to the deleted file. A trusted FAT passes over
// the clusters it shows used, and those it cannot give (noted as a problem): an unknown entry
// may be a live file's. Without a trustworthy FAT every cluster is taken, as it lies.
bool MayTake(FatTable& fat, std::uint64_t cluster, RestoreProblems& problems) {
    if (!fat.Trusted())
        return true;
    const auto entry = fat.Entry(cluster);
    if (!entry)
        problems.allocationUnknown = true;
    return entry && *entry == 0;
}

CopyEnd CopyContiguously(RestoreCopier& copier, std::uint64_t start, const StepHooks& hooks) {
    FatTable fat;
    copier.Problems().allocationUntrusted = !fat.Trusted();
    const std::uint64_t lastCluster = LastDataCluster();
    std::uint64_t cluster = start;
    const auto mayTake = [&](std::uint64_t at) { return MayTake(fat, at, copier.Problems()); };
    return CopyRuns(copier, hooks, [&]() -> std::optional<ClusterRun> {
        // The first cluster is always taken; after it, clusters of live files are passed over.
        while (cluster <= lastCluster && cluster != start && !mayTake(cluster))
            ++cluster;
        if (cluster > lastCluster)
            return std::nullopt;
        const std::uint64_t limit = std::min(copier.ClustersLeft(), copier.MaxRunClusters());
        ClusterRun run{cluster, 1};
        while (run.clusterCount < limit && cluster + run.clusterCount <= lastCluster &&
               mayTake(cluster + run.clusterCount))
            ++run.clusterCount;
        cluster += run.clusterCount;
        return run;
    });
}

// True when the volume can hold `size` bytes from the first cluster on.
bool SizeFitsVolume(std::uint64_t start, std::uint32_t size) {
    const auto bytesPerCluster = static_cast<std::uint64_t>(Geometry.BytesPerCluster);
    return (size + bytesPerCluster - 1) / bytesPerCluster <= LastDataCluster() - start + 1;
}

// Copies the data of a job that WhyNotRestorable lets through into a new file of a usable folder.
RestoreOutcome RestoreData(const FatRestoreJob& job, const StepHooks& hooks) {
    const std::uint64_t start = job.record.StartCluster;
    const auto bytesPerCluster = static_cast<std::uint32_t>(Geometry.BytesPerCluster);
    const bool sizeFits = SizeFitsVolume(start, job.size);
    bool byChain = false;
    if (job.size >= bytesPerCluster || !sizeFits) {
        FatTable fat;
        ChainList =
            FollowChain(fat, start, static_cast<std::uint64_t>(Geometry.ClusterCount), hooks);
        // Without a trustworthy FAT its chains are garbage too: the plain run is taken.
        byChain =
            fat.Trusted() && (sizeFits ? ChainIsPlausible(ChainList, job.size, bytesPerCluster)
                                       : ChainList.size() > 1);
    }
    // A size the volume cannot hold is damage: its true length is unknown, so only what the FAT
    // still shows of the file, or its first cluster, is taken.
    const std::uint64_t bytesToWrite =
        sizeFits ? job.size : (byChain ? ChainList.size() : 1) * std::uint64_t{bytesPerCluster};

    RestoreTarget target;
    if (!target.Create(job.saveDir, job.name, job.rowIndex))
        return NotRestoredOutcome(RestoreFailure::CannotCreate, target.ErrorText());
    RestoreCopier copier(target.File(), bytesToWrite, hooks);
    const CopyEnd end =
        byChain ? CopyByChain(copier, ChainList, hooks) : CopyContiguously(copier, start, hooks);

    RestoreOutcome outcome;
    outcome.bytesWritten = copier.Written();
    outcome.problems = copier.Problems();
    outcome.problems.beyondVolume = !sizeFits;
    if (job.verdict)
        NoteVerdict(outcome.problems, *job.verdict);
    // A drive that stopped answering leaves no file: what was read is not this file's data.
    const bool driveStopped = end == CopyEnd::DriveStopped;
    target.Finish(outcome, end == CopyEnd::WriteFailed || driveStopped, end == CopyEnd::Stopped);
    if (driveStopped)
        MarkDriveStopped(outcome);
    return outcome;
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

std::optional<SkipReason> WhyNotRestorable(const FatRestoreJob& job) {
    if (job.attr == "Dir")
        return SkipReason::Folder;
    if (job.size == 0)
        return SkipReason::Empty;
    const std::uint64_t start = job.record.StartCluster;
    if (!IsDataCluster(start) || Geometry.BytesPerCluster <= 0 ||
        ClusterToSector(start) >= DeviceSectors())
        return SkipReason::ImpossibleStart;
    return std::nullopt;
}

namespace {

// The refusal of each save folder met so far, or nothing for a usable one.
using FolderRefusals = std::map<std::filesystem::path, std::optional<RestoreOutcome>>;

// One job: passed over, refused for its folder (each folder is checked once), or restored.
RestoreOutcome RestoreJob(const FatRestoreJob& job, const StepHooks& hooks,
                          FolderRefusals& refusals) {
    RestoreOutcome outcome;
    if (const auto skip = WhyNotRestorable(job)) {
        outcome = SkippedOutcome(*skip);
    } else {
        auto [folder, firstTime] = refusals.try_emplace(job.saveDir);
        if (firstTime)
            folder->second = RefuseOrMakeSaveFolder(job.saveDir, Geometry.CurrentDrive);
        outcome = folder->second ? *folder->second : RestoreData(job, hooks);
    }
    outcome.expectedBytes = job.size;
    return outcome;
}

// `jobs` with a verdict each: those without one are judged together, against every deleted
// entry of the volume.
std::vector<FatRestoreJob> WithVerdicts(std::vector<FatRestoreJob> jobs, const StepHooks& hooks) {
    if (std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job.verdict; }))
        return jobs;
    std::vector<FatStoredValue> finds;
    for (const FatRestoreJob& job : jobs)
        finds.push_back({job.attr, {}, {}, job.size, job.record});
    if (const auto verdicts = fat::JudgeFindsOnVolume(finds, hooks)) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (!jobs[i].verdict)
                jobs[i].verdict = (*verdicts)[i];
        }
    }
    return jobs;
}

} // namespace

RestoreOutcome UndeleteFile(const FatRestoreJob& job, const StepHooks& hooks) {
    FolderRefusals refusals;
    return RestoreJob(WithVerdicts({job}, hooks).front(), hooks, refusals);
}

std::vector<std::optional<RestoreOutcome>>
UndeleteFiles(const std::vector<FatRestoreJob>& givenJobs, const StepHooks& hooks) {
    // Every cluster read of the batch goes through one open drive.
    const KeepDriveOpen heldDrive(DriveUse::Restore);
    const std::vector<FatRestoreJob> jobs = WithVerdicts(givenJobs, hooks);
    // Each file's bytes reach the caller too, so the gauge moves during one large file.
    StepHooks fileHooks;
    fileHooks.keepGoing = hooks.keepGoing;
    fileHooks.progress = hooks.progress;
    FolderRefusals refusals;
    return RestoreInTurn(jobs.size(), hooks, [&](std::size_t job) {
        return RestoreJob(jobs[job], fileHooks, refusals);
    });
}
