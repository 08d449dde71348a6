// What became of one restored file, the same for both file systems, and the tally of a batch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"

// Progress labels of the restores: bytes copied of all (also of one file alone), and files done.
inline constexpr const char* kRestoreBytesLabel = "Bytes";
inline constexpr const char* kRestoreFilesLabel = "File";

enum class RestoreStatus {
    Restored,             // every byte of the file was copied exactly
    RestoredWithProblems, // a file was written, but `problems` says what is missing or invented
    NotRestored,          // no usable file: `failure` says why (the system's text in errorText)
    Skipped,              // nothing to restore: `skipReason` says why; no message per file
    Stopped, // Stop during the copy: the partial file stays as "name (partial).ext" in `written`
};

// Why a file was not restored.
enum class RestoreFailure {
    None,
    SaveDirMissing,  // "Folder to save restored files does not exist !"
    SaveDirOnVolume, // the folder lies on the volume being read: "Select another folder ..."
    SaveDirUnusable, // not a folder, or no permission (errorText holds the system's reason)
    CannotCreate,    // the target file could not be created under any name tried
    WriteFailed,     // a write or the close failed (for example a full disk); ends a batch
    Encrypted,       // encrypted data cannot be recovered readable
    NoReadableData,  // not one byte of the data could be read: no file is kept
    DriveStopped,    // the drive stopped answering during this file; ends a batch
};

// Why a file was passed over without a message.
enum class SkipReason {
    None,
    Folder,          // a folder is not a file
    Empty,           // size 0
    ImpossibleStart, // no usable first cluster or record
    NoEntry,         // no store entry for the row
    RecordReused,    // the file's record belongs to another file since the scan
};

// What a written file lacks or holds that the volume did not give.
struct RestoreProblems {
    bool shortened = false; // the data ended early (at the volume's end, or no more runs)
    std::uint64_t unreadableBytes = 0; // could not be read and were written as zeros
    bool damagedCompression = false;   // a compressed unit did not decode in full
    bool beyondVolume = false;         // a run, hole or size that cannot fit the volume
    bool allocationUntrusted = false;  // no FAT copy could be trusted: the plain run was taken
    bool allocationUnknown = false;    // allocation entries no copy could give were passed over
    // Clusters of the file's data that are no longer its own (a live file or a deleted file
    // written later holds them), of all its `clusters`: their bytes are another file's.
    std::uint64_t overwrittenClusters = 0;
    std::uint64_t clusters = 0;
    // The volume cannot tell whether its clusters are still its own (an unknown verdict).
    bool stateUnknown = false;

    bool Any() const {
        return shortened || unreadableBytes != 0 || damagedCompression || beyondVolume ||
               allocationUntrusted || allocationUnknown || overwrittenClusters != 0 || stateUnknown;
    }
};

// Notes in `problems` what a verdict says the restored bytes may not be: the clusters it finds
// overwritten, or that the volume cannot tell (nothing for an intact file).
void NoteVerdict(RestoreProblems& problems, const Verdict& verdict);

struct RestoreOutcome {
    RestoreStatus status = RestoreStatus::Skipped;
    RestoreFailure failure = RestoreFailure::None;
    SkipReason skipReason = SkipReason::None;
    RestoreProblems problems;
    std::filesystem::path written; // the file kept (restored, or partial after Stop); else empty
    std::uint64_t bytesWritten = 0;
    std::uint64_t expectedBytes = 0; // the file's size as recorded on the volume
    std::string errorText;           // the system's text of a failure, empty otherwise
};

// Counts of a batch. "k file(s) restored !" shows `restored`: exact restores only. Files passed
// over for want of data (an impossible start, no entry) count as not restored.
struct RestoreTally {
    int restored = 0;
    int withProblems = 0;
    int notRestored = 0;
    int skipped = 0;
    int notStarted = 0;        // ended before their turn (Stop or a write failure earlier)
    bool stopped = false;      // Stop was asked for
    bool writeFailed = false;  // a write failure ended the batch
    bool driveStopped = false; // the drive stopped answering, which ended the batch
};

// The outcome of a file passed over, and of one not restored (with the system's text).
RestoreOutcome SkippedOutcome(SkipReason reason);
RestoreOutcome NotRestoredOutcome(RestoreFailure failure, std::string errorText = {});

// Sets the status of a restore whose copy has ended, `outcome.problems` filled in: a failed write
// or close is NotRestored (WriteFailed, with the system's `errorText`), a Stop is Stopped, else the
// file is Restored, or RestoredWithProblems when it has problems; a file with problems of which
// not one byte could be read (none written, or only zeros for unreadable bytes) is NotRestored
// (NoReadableData), never restored in part.
void SetCopyStatus(RestoreOutcome& outcome, bool writeFailed, bool stopped, std::string errorText);

// True for an outcome the user must hear of: not restored (also passed over for want of data),
// restored only in part, or stopped with a partial file.
bool HasProblem(const RestoreOutcome& outcome);

// Tallies the outcomes of a batch; an empty slot is a file that was not started. Files left
// unstarted without a write failure or a drive that stopped mean Stop was asked for between two
// files.
RestoreTally TallyOutcomes(const std::vector<std::optional<RestoreOutcome>>& outcomes);

// A batch's summary names at most this many files with problems, then says how many more had
// one; the full list is one step away.
inline constexpr std::size_t kProblemFilesNamed = 3;

// The files with a problem (HasProblem) a batch's summary names: the positions in `outcomes` of
// the first kProblemFilesNamed, and how many more there are.
struct NamedProblems {
    std::vector<std::size_t> named;
    std::size_t more = 0;
};
NamedProblems ProblemFilesToName(const std::vector<std::optional<RestoreOutcome>>& outcomes);

// English text of why a file was not restored, with the system's text where there is one, for
// the command-line tool.
std::string DescribeFailure(const RestoreOutcome& outcome);

// English description of the problems ("shortened; 4096 bytes unreadable, written as zeros"),
// for the command-line tool; empty when there are none.
std::string DescribeProblems(const RestoreProblems& problems);

// Ends the outcome of the file during which the drive stopped answering (DriveStoppedResponding):
// NotRestored, DriveStopped; what was written stays where `written` says.
void MarkDriveStopped(RestoreOutcome& outcome);

// Restores jobs 0 … `count` - 1 in turn through `restoreOne`, reporting files done through
// `hooks`. Outcome i belongs to job i and is empty for a job that was not started. The batch ends
// at Stop, at a failed write (the disk is full or failing) and when the drive stopped answering:
// every later file would be zeros. A file of which nothing could be read while the drive no
// longer answers is marked DriveStopped (MarkDriveStopped).
std::vector<std::optional<RestoreOutcome>>
RestoreInTurn(std::size_t count, const StepHooks& hooks,
              const std::function<RestoreOutcome(std::size_t job)>& restoreOne);
