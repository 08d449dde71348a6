// Shared pieces of the command-line tool: parsed arguments, output helpers, interrupt check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"
#include "volume/RestoreOutcome.h"
#include "volume/RestoreReport.h"

struct CliContext {
    std::string verb;
    std::vector<std::string> args; // what follows the verb, global options removed
    bool json = false;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;

    // Value of "--name VALUE" (or "--name=VALUE") among args, removed when found.
    std::optional<std::string> TakeOption(const std::string& name);
    // True when "--name" is among args; removed when found.
    bool TakeFlag(const std::string& name);
};

// Checks the restore folder `target` for a restore from `drive` and prints why it cannot be used
// (missing, not a folder, no permission with the system's reason, on the volume being read).
// The exit code to end with, or nothing when the folder can be used.
std::optional<int> RefuseSaveFolder(CliContext& context, const std::filesystem::path& target,
                                    const std::string& drive);

class RestoreFolderPlan;

// Checks the folders `plan` holds (RefusePlannedFolders) and makes them; prints why one cannot be
// used or made. The exit code to end with, or nothing when every folder was made.
std::optional<int> MakePlannedFolders(CliContext& context, const RestoreFolderPlan& plan,
                                      const std::string& drive);

// Why a wipe could not write the drive, from the last open's access error: the drive is busy
// (another wipe, or a restore from it), it is mounted, or whether it is mounted cannot be told.
std::string DriveInUseText();

// Exit codes: 0 success, 1 the operation failed or found a problem on the volume, 2 bad usage.
namespace cli_exit {
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
} // namespace cli_exit

// Step hooks that stop at Ctrl-C and, unless `quiet`, print progress on stderr.
StepHooks CliStepHooks(std::ostream& err, bool quiet = false);

// A table cell with control characters shown as escapes (names come from the volume).
std::string EscapeForTable(const std::string& text);

// Prints "lazarine-cli: MESSAGE" (control characters escaped) on the error stream and returns
// `code`.
int Fail(CliContext& context, const std::string& message, int code = cli_exit::kFailed);

// Display width of UTF-8 text in terminal columns (wide East Asian characters take two).
std::size_t DisplayWidth(std::string_view text);

// Prints rows as aligned columns, the first row being the header.
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

// A JSON string literal (quotes included) of UTF-8 text.
std::string JsonString(const std::string& text);

// The volume folder "C:\docs\" of "docs", "\docs", "/docs/" or "C:\docs" on `drive`.
std::string VolumeFolder(const std::string& drive, std::string folder);

// Prints what became of each restored file (`names[i]`, its volume path, for `outcomes[i]`) and
// the count of exact restores; true when every file was restored exactly. A batch (`all`) passes
// over folders, empty files and unusable records silently.
bool ReportRestore(CliContext& context, const std::vector<std::string>& names,
                   const std::vector<std::optional<RestoreOutcome>>& outcomes, bool all);

// Verb handlers of the file-system engines; they return an exit code. The drive is the first
// argument; the geometry is not read yet.
int RunFatVerb(CliContext& context, const std::string& drive);
int RunNtfsVerb(CliContext& context, const std::string& drive);
int RunExfatVerb(CliContext& context, const std::string& drive);

// One find as `browse` and `find` print it, the same document for FAT and exFAT.
struct FindRow {
    std::string folder; // its volume folder, "C:\docs\"
    std::string name;
    std::string attr;
    std::string date;
    std::string time;
    std::uint64_t size = 0;
    std::uint64_t firstCluster = 0;
    std::uint64_t dirSector = 0;   // the volume sector of its (first) directory entry
    std::uint64_t entryOffset = 0; // that entry's byte counted from the start of that sector
    // Members only one file system has, in order: name and JSON value.
    std::vector<std::pair<std::string, std::string>> extra;
    Verdict verdict;
};

// The JSON object of a find: folder, name, attr, date, time, size, firstCluster, dirSector,
// entryOffset, the extra members, then the verdict's members.
std::string FindRowJson(const FindRow& row);
// Prints finds as a JSON array (`--json`) or as a table with a State column.
void PrintFindRows(CliContext& context, const std::vector<FindRow>& rows);

// The recoverability of finds as the command-line tool shows it.
// The table cell of a verdict: "intact", "partial 3/4", "overwritten", "unknown".
std::string StateCell(const Verdict& verdict);
// The JSON members of a verdict, each after a comma: "state", and for a partial file
// "intactClusters" and "clusters".
std::string VerdictJsonMembers(const Verdict& verdict);

// The states of "--state intact,partial" among args (removed when found): all states when the
// option is absent; empty, after a usage message, when a name is not a state.
std::optional<std::vector<RecoveryState>> TakeStateFilter(CliContext& context);
bool StateWanted(const std::vector<RecoveryState>& wanted, const Verdict& verdict);

// Creates the report file of "--report FILE" (exclusively; a taken name gets "FILE (2)" and the
// like). False after a message when it cannot be created.
bool CreateReportFile(CliContext& context, const std::filesystem::path& file,
                      RestoreReport& report);
// Writes every file of a batch and the totals into `report`. False after a message when the
// report could not be written.
bool FinishReportFile(CliContext& context, RestoreReport& report,
                      const std::vector<std::string>& sources,
                      const std::vector<std::optional<RestoreOutcome>>& outcomes,
                      const std::vector<std::optional<Verdict>>& verdicts);
