// NTFS restore: the data copier shared with the preview (resident data, runs read in bounded
// chunks, holes as zeros, compressed units decompressed), the restore of one found file and the
// restore of many on worker threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ntfs/Unit0NTFS.h"
#include "volume/Responsiveness.h"

enum class CopyOutcome {
    Complete,   // every byte up to the limit was handed on
    Shortened,  // a run outside the volume or a damaged run list ended the data early
    Stopped,    // the hooks asked to stop
    SinkFailed, // the sink refused the bytes (a write error)
    Encrypted,  // the data is encrypted and cannot be read back readable; nothing copied
};

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::Complete;
    std::uint64_t bytesCopied = 0;
    std::uint64_t unreadableBytes = 0; // written as zeros: the volume could not be read there
    bool damagedCompression = false;   // a compressed unit did not decode in full
};

// Receives the file's bytes in order; false stops the copy as a failed write.
using DataSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

// Hands the first `limitBytes` (at most `file.Size`) bytes of the file's data to `sink`, in
// chunks of a few megabytes. Reads the current drive; never reads past the file's size, so a
// huge run in a damaged record costs nothing. A chunk that cannot be read is handed on as zeros
// of its length; a hole reads as zeros; bytes past the initialized size are zeros.
CopyResult CopyFileData(const TMFTFile& file, std::uint64_t limitBytes, const DataSink& sink,
                        const StepHooks& hooks);

// The record offset of a store entry (field 1 of the NTFS value); empty when the entry is
// missing, has no "#", or its offset is not a positive number.
std::optional<std::uint64_t> StoreRecordOffset(const std::string& folder, const std::string& name);

enum class NtfsRestoreStatus {
    Restored,
    Stopped,       // Stop during the copy: the file holds what was written and counts as restored
    NoEntry,       // no store entry or no usable record offset: not restored, no message
    NothingToCopy, // size 0 or a damaged record: not restored, no message
    Encrypted,     // encrypted data cannot be recovered readable: not restored
    FolderMissing, // "Folder to save restored files does not exist !"
    CannotCreate,  // neither the file's own name nor File + row index could be created
    WriteFailed,   // a write (or the close) failed: the error text says why; the restore ends
};

struct NtfsRestoreResult {
    NtfsRestoreStatus status = NtfsRestoreStatus::NoEntry;
    std::filesystem::path written; // the file created
    CopyResult copy;
    std::string errorText; // WriteFailed: the system's error text
};

// True for the statuses that count a row as restored.
bool CountsAsRestored(NtfsRestoreStatus status);

// Restores the found file (`folder`, `name`) into `saveDir`, which is created when missing and
// its parent exists. The output is created exclusively under the file's name, or "name (2).ext"
// and so on when that name is taken; a name that cannot be a host file name, or that cannot be
// created, becomes "File" + `rowIndex`. Reads `MftImage` and the current drive.
NtfsRestoreResult UndeleteFile(const std::string& folder, const std::string& name, int rowIndex,
                               const std::filesystem::path& saveDir, const StepHooks& hooks);

// One found file of a batch restore: the store entry, its row index (for the "File" + row
// fallback name) and the folder it goes to.
struct NtfsRestoreJob {
    std::string folder;
    std::string name;
    int rowIndex = 0;
    std::filesystem::path saveDir;
};

// Restores `jobs` with the results UndeleteFile gives for them one after another, on a few worker
// threads, with the current drive held open. The jobs of one save folder are restored by one
// worker in list order, so names and "name (2)" numbering are those of a sequential run; each
// save folder is checked (and made) once. The calling thread runs `hooks`: Stop, and progress as
// jobs finished of all. Stop ends each worker's current file (Stopped) and starts no other; a
// write error lets the jobs listed before it finish and starts none listed after it. Result i
// belongs to job i and is empty for a job that was not started. Reads `MftImage` and the store,
// so nothing else may use them until it returns.
std::vector<std::optional<NtfsRestoreResult>> UndeleteFiles(const std::vector<NtfsRestoreJob>& jobs,
                                                            const StepHooks& hooks);
