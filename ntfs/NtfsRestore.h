// NTFS restore: the data copier shared with the preview (resident data, runs read in bounded
// chunks, holes kept as holes, compressed units decompressed), the restore of one found file and
// the restore of many on worker threads.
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
#include "volume/RestoreOutcome.h"

enum class CopyOutcome {
    Complete,   // the copy ran to its end; `problems` say what the data lacks
    Stopped,    // the hooks asked to stop
    SinkFailed, // the sink refused the bytes (a write error)
    Encrypted,  // the data is encrypted and cannot be read back readable; nothing copied
};

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::Complete;
    std::uint64_t bytesCopied = 0; // holes included
    RestoreProblems problems;
};

// Receives the file's bytes in order; false stops the copy as a failed write.
using DataSink = std::function<bool(std::span<const std::uint8_t> bytes)>;
// Receives a hole of the file (bytes that read as zeros and take no room on the volume) in its
// place among the bytes; false stops the copy as a failed write.
using HoleSink = std::function<bool(std::uint64_t lengthBytes)>;

// Hands the first `limitBytes` (at most `file.Size`) bytes of the file's data to `sink`, in
// chunks of a few megabytes, and its holes to `holes` (to `sink` as zeros when there is no
// `holes`). Reads the current drive; never reads past the file's size, so a huge run in a damaged
// record costs nothing. A chunk that cannot be read is read again sector by sector: only the
// sectors that fail are handed on as zeros, and counted. Bytes past the initialized size are
// zeros. A size, run or hole that cannot fit the volume ends the data there (beyondVolume).
CopyResult CopyFileData(const TMFTFile& file, std::uint64_t limitBytes, const DataSink& sink,
                        const StepHooks& hooks, const HoleSink& holes = {});

// The record offset of a store entry (field 1 of the NTFS value); empty when the entry is
// missing or its value does not read as a stored NTFS value (ParseNtfsStoredValue).
std::optional<std::uint64_t> StoreRecordOffset(const std::string& folder, const std::string& name);
// The verdict the scan stored for a store entry; empty when the entry or its verdict is missing.
std::optional<Verdict> StoreVerdict(const std::string& folder, const std::string& name);

// Loads the found file (`folder`, `name`) into `file` from its record read again from the volume,
// refusing (Reused) a record that belongs to another file since the scan. Damaged when the store
// has no usable entry.
MftFileLoad LoadFoundFile(const std::string& folder, const std::string& name, TMFTFile& file);

// Restores the found file (`folder`, `name`) into `saveDir`, which is created when missing and
// its parent exists; a folder on the volume being read, or one that cannot be used, is refused.
// The output is created exclusively under the file's name, or "name (2).ext" and so on when
// that name is taken; a name that cannot be a host file name, or that cannot be created, becomes
// "File" + `rowIndex`. Holes of the file stay holes in the output. A record reused since the scan
// is refused (RecordReused). Reads the store and the current drive.
RestoreOutcome UndeleteFile(const std::string& folder, const std::string& name, int rowIndex,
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
// save folder is checked (refused as UndeleteFile does, or made) once. The calling thread runs
// `hooks`: Stop, and progress as jobs finished of all. Stop ends each worker's current file
// (Stopped) and starts no other; a write error lets the jobs listed before it finish and starts
// none listed after it. Result i belongs to job i and is empty for a job that was not started.
// Reads the store, so nothing else may change it until it returns.
std::vector<std::optional<RestoreOutcome>> UndeleteFiles(const std::vector<NtfsRestoreJob>& jobs,
                                                         const StepHooks& hooks);
