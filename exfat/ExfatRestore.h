// Restore of deleted exFAT files into the folder for restored files: one file, or a batch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "exfat/ExfatFind.h"
#include "exfat/ExfatVolume.h"
#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"
#include "volume/RestoreOutcome.h"

namespace exfat {

// One find to restore, its row index (for the fallback name "File" + index), its folder and,
// when known, its verdict (clusters no longer its own make the file "restored with problems").
struct RestoreJob {
    FoundFile file;
    int rowIndex = 0;
    std::filesystem::path saveDir;
    std::optional<Verdict> verdict;
};

// A run of consecutive clusters.
struct ClusterRun {
    std::uint64_t firstCluster = 0;
    std::uint64_t clusterCount = 0;
};

// The clusters a restore reads for `file`, in file order: from the first cluster on for a
// contiguous file, the FAT chain where it survived, else the contiguous guess that passes over
// clusters the bitmap shows in use. Never past the last cluster: `fits` is false when the file's
// length does not fit the volume from its first cluster on.
std::vector<ClusterRun> DataRuns(Volume& volume, const FoundFile& file, bool& fits);

// Why a job is passed over without a message (a folder, length 0, a first cluster that is no data
// cluster of the volume), or nothing when it can be restored.
std::optional<SkipReason> WhyNotRestorable(const Volume& volume, const RestoreJob& job);

// Restores one find. The save folder is checked first (a folder on the volume being read is
// refused) and made when missing (one level); the file is written under a temporary name and
// named (never over an existing file) when complete (RestoreTarget). Bytes past the valid data
// length are written as zeros, as the volume reads them; unreadable sectors are written as zeros
// and counted; data that ends at the device's end shortens the file. A drive that stops
// answering leaves no file (DriveStopped). A job without a verdict is judged alone. Reports bytes
// written of the length.
RestoreOutcome UndeleteFile(Volume& volume, const RestoreJob& job, const StepHooks& hooks);

// Restores `jobs` one after another with the drive held open (RestoreInTurn: Stop, a failed
// write and a drive that stopped answering end the batch). Each save folder is checked once; jobs
// without a verdict are judged together. Outcome i belongs to job i and is empty for a job that
// was not started.
std::vector<std::optional<RestoreOutcome>>
UndeleteFiles(Volume& volume, const std::vector<RestoreJob>& jobs, const StepHooks& hooks);

} // namespace exfat
