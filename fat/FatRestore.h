// Restore of a deleted FAT file into the folder for restored files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fat/FoundRecord.h"
#include "volume/Responsiveness.h"

enum class RestoreStatus {
    Restored,
    Impossible,     // a folder, size 0, or no usable first cluster: "Operation is impossible!"
    SaveDirMissing, // "Folder to save restored files does not exist !"
    CannotCreate,   // the target file could not be created under either name
    WriteFailed,    // writing the target failed (for example a full disk)
    Interrupted,    // Stop was asked for: "Interrupted by user !"; the partial file stays
};

struct RestoreRequest {
    std::string name; // the row's caption, the file's name on the volume
    std::string attr; // attribute text; "Dir" cannot be restored
    std::uint32_t size = 0;
    ParsedRecord record;
    std::filesystem::path saveDir;
    std::int64_t rowIndex = 0; // for the fallback name "File" + index
};

struct RestoreResult {
    RestoreStatus status = RestoreStatus::Impossible;
    std::filesystem::path path; // the file written (also when interrupted or failed)
    std::uint64_t bytesWritten = 0;
    bool byChain = false; // the FAT chain was followed, not the contiguous run
};

// True when a chain fits a file of `sizeBytes`: more than one cluster, and its clusters hold the
// size to within one cluster. Pure.
bool ChainIsPlausible(const std::vector<std::uint64_t>& chain, std::uint32_t sizeBytes,
                      std::uint32_t bytesPerCluster);

// Restores one found file of the current drive. The target is `saveDir` / name (a name that
// cannot be a host name becomes "File" + row index), created exclusively; when that name is taken
// the file gets a free name beside it ("report (2).doc"). Follows the FAT chain from the first
// cluster when it is plausible; otherwise copies from the first cluster onwards, skipping the
// clusters the FAT shows allocated, up to the volume's last cluster. Data is copied in bounded
// chunks; a part that cannot be read is written as zeros of its length. Creates `saveDir` (one
// level) when missing. Reports bytes written of the size.
RestoreResult UndeleteFile(const RestoreRequest& request, const StepHooks& hooks);
