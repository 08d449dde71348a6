// Restore of deleted FAT files into the folder for restored files: one file, or a batch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fat/FoundRecord.h"
#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"
#include "volume/RestoreOutcome.h"

// One found file to restore: what its row or store entry holds, its row index (for the fallback
// name "File" + index) and the folder it goes to.
struct FatRestoreJob {
    std::string name; // the row's caption, the file's name on the volume
    std::string attr; // attribute text; "Dir" cannot be restored
    std::uint32_t size = 0;
    ParsedRecord record;
    int rowIndex = 0;
    std::filesystem::path saveDir;
    // Whether its clusters are still its own, judged among the other finds (fat::JudgeFinds);
    // a job without one is judged among the jobs restored with it.
    std::optional<Verdict> verdict;
};

// True when a chain fits a file of `sizeBytes`: more than one cluster, and its clusters hold the
// size to within one cluster. Pure.
bool ChainIsPlausible(const std::vector<std::uint64_t>& chain, std::uint32_t sizeBytes,
                      std::uint32_t bytesPerCluster);

// Why a job is passed over without a message (a folder, size 0, a first cluster that is no data
// cluster of the volume or lies past the device's end), or nothing when it can be restored.
// Reads the current drive's geometry and size.
std::optional<SkipReason> WhyNotRestorable(const FatRestoreJob& job);

// Restores one found file of the current drive. `saveDir` is checked first (CheckSaveFolder: a
// folder on the volume being read is refused) and made when missing (one level). The target is
// `saveDir` / name (a name that cannot be a host name, or cannot be created, becomes "File" +
// row index), created exclusively; a taken name gets a free name beside it ("report (2).doc").
// Follows the FAT chain from the first cluster when it is plausible; otherwise copies from the
// first cluster onwards, passing over clusters the FAT shows allocated. Data is copied in bounded
// chunks; progress is its bytes written, labelled "Bytes". Problems of the result: sectors that
// cannot be read are written as zeros and counted; data that ends early (at the device's end, or no
// more clusters) shortens the file; a size the volume cannot hold from the first cluster on is
// damage: only the chain, or the first cluster when there is none, is written. Reports bytes
// written of the size.
RestoreOutcome UndeleteFile(const FatRestoreJob& job, const StepHooks& hooks);

// Restores `jobs` one after another with the current drive held open, with the outcomes
// UndeleteFile gives them. Each save folder is checked once. Jobs that WhyNotRestorable passes
// over are Skipped. Stop ends the current file (Stopped) and starts no other; a failed write ends
// the batch: the jobs after it are not started. Outcome i belongs to job i and is empty for a job
// that was not started. Reports progress as jobs done of all, labelled "File", and the bytes of
// the file being copied, labelled "Bytes".
std::vector<std::optional<RestoreOutcome>> UndeleteFiles(const std::vector<FatRestoreJob>& jobs,
                                                         const StepHooks& hooks);
