// NTFS verbs of the command-line tool: find, restore, wipe and preview over the MFT scan.
#include "cli/CliCommon.h"

#include "ntfs/MftScan.h"
#include "ntfs/NtfsFoundFiles.h"
#include "ntfs/NtfsPreview.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/NtfsWipe.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/RawDevice.h"
#include "volume/FolderTree.h"
#include "volume/HostNames.h"
#include "volume/IniTable.h"
#include "volume/RestoreFolders.h"
#include "volume/RestoreOutcome.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The fields of one store entry, as the results window lists it (views into the store value).
struct FoundEntry {
    // PrintFindTable tells a folder's files apart by this view's data pointer, not its text, so
    // folder must view the store's own section text rather than a copy.
    std::string_view folder;
    std::string_view name;
    // Not shown in the table; only the find JSON uses it, appended unquoted like size, so both are
    // expected to hold plain number text.
    std::string_view recordOffset;
    std::string_view date;
    std::string_view time;
    std::string_view size;
    // Falls back to a default Verdict when the seventh stored field does not parse.
    Verdict verdict;
    // Filled only after the state filter has kept the entry, so the cell text is built just for
    // rows that are shown.
    std::string state; // the table cell of the verdict
};

// Calls `visit` for every store entry with a value whose state is among `states` (every entry
// when there are none), in store order, without copying the store.
template <class Visit>
void VisitStore(Visit&& visit, const std::vector<RecoveryState>& states = {}) {
    // Fields are taken by position from the split value: 0 record offset, 1 date, 2 time, 3 size,
    // 6 verdict.
    ResultStore->VisitEntries(
        [&](std::string_view folder, std::string_view name, std::string_view value) {
            // An entry without a value is never visited, whatever the filter.
            if (value.empty())
                return;
            const auto fields = SplitNtfsStoredValue(value).text;
            FoundEntry entry{folder,
                             name,
                             fields[0],
                             fields[1],
                             fields[2],
                             fields[3],
                             ParseVerdictField(fields[6]).value_or(Verdict{}),
                             {}};
            // An empty `states` keeps everything; otherwise StateWanted decides on the parsed
            // verdict.
            if (!states.empty() && !StateWanted(states, entry.verdict))
                return;
            entry.state = StateCell(entry.verdict);
            visit(entry);
        });
}

// Columns of the find table; the widths are those PrintTable would give.
constexpr std::size_t kFindColumns = 6;
// The order must match the header in PrintFindTable; the record offset has no column.
std::array<std::string_view, kFindColumns> FindRow(const FoundEntry& e) {
    return {e.folder, e.name, e.date, e.time, e.size, e.state};
}

// A cell as the table shows it: control characters escaped. Most cells are printable ASCII,
// shown as they are, without a copy, one column a byte: one look at each byte tells.
class TableCell {
public:
    // Three cases, cheapest first: all bytes 0x20..0x7E keep the text and count one column a byte,
    // so "abc" is 3 wide; only bytes of 0x80 and up besides keep the text but measure it with
    // DisplayWidth; any control byte gets the text escaped and measured after escaping.
    explicit TableCell(std::string_view text) : m_text(text) {
        const bool printableAscii = std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
        });
        if (printableAscii) {
            m_width = text.size();
            return;
        }
        // The first check failed, so some byte is below 0x20, is 0x7F or is 0x80 and up; plain
        // means the bytes of 0x80 and up are the only ones outside printable ASCII.
        const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        if (!plain) {
            m_escaped = EscapeForTable(std::string(text));
            // From here m_text views this object's own m_escaped, so a cell is used where it is
            // built; a copy would go on viewing the original's string.
            m_text = m_escaped;
        }
        // Reached for non-ASCII text in both the plain and the escaped case.
        m_width = DisplayWidth(m_text);
    }
    std::string_view Text() const { return m_text; }
    std::size_t Width() const { return m_width; }

private:
    std::string_view m_text;
    std::string m_escaped;
    std::size_t m_width = 0;
};

// Prints the find table: the same layout as PrintTable, streamed from the store. A folder's
// cell is worked out once for all its files.
void PrintFindTable(std::ostream& out, const std::vector<RecoveryState>& states) {
    const std::array<std::string_view, kFindColumns> header{"Folder", "File", "Date",
                                                            "Time",   "Size", "State"};
    // Each width starts at 0 and only grows; the header row alone sets the minimum.
    std::array<std::size_t, kFindColumns> widths{};
    // Columns before `firstColumn` are not measured again, which is how a folder's cell is
    // measured once for a run of its files.
    const auto widen = [&widths](const std::array<std::string_view, kFindColumns>& row,
                                 std::size_t firstColumn) {
        for (std::size_t i = firstColumn; i < kFindColumns; ++i)
            widths[i] = std::max(widths[i], TableCell(row[i]).Width());
    };
    widen(header, 0);
    // Starts empty so the first entry always counts as a new folder.
    std::string_view lastFolder;
    // First of two passes over the store: widths are needed before any row can be padded, so the
    // store and the filter must give the same rows on both passes.
    VisitStore(
        [&](const FoundEntry& e) {
            // A pointer comparison is cheap; if two entries of one folder did not share the view,
            // the folder would only be measured again, and the widths would stay right.
            const bool sameFolder = e.folder.data() == lastFolder.data();
            lastFolder = e.folder;
            widen(FindRow(e), sameFolder ? 1 : 0);
        },
        states);
    // Rows are gathered in one buffer and written in blocks rather than one stream write per cell.
    std::string buffer;
    const auto print = [&](const std::array<std::string_view, kFindColumns>& row) {
        for (std::size_t i = 0; i < kFindColumns; ++i) {
            const TableCell cell(row[i]);
            buffer.append(cell.Text());
            if (i + 1 < kFindColumns)
                buffer.append(widths[i] - cell.Width() + 2, ' ');
        }
        buffer.push_back('\n');
        // Flushes once the buffer reaches 1 MiB (1,048,576 bytes), so the memory used stays
        // bounded however many files were found.
        if (buffer.size() >= (1u << 20)) {
            out << buffer;
            buffer.clear();
        }
    };
    print(header);
    VisitStore([&](const FoundEntry& e) { print(FindRow(e)); }, states);
    // Writes what is left after the last flush, possibly only the header.
    out << buffer;
}

// What the MFT scan of a verb gave: an exit code when it could not run to its end, and whether
// it warned that the volume is damaged (the verb then ends non-zero, whatever else it did).
struct ScanRun {
    // Holds the exit code Fail returned; empty when the scan finished.
    std::optional<int> failed;
    std::string warning; // why the volume looks damaged; empty when it does not

    bool Damaged() const { return !warning.empty(); }
};

// Runs the MFT scan with `mask`; a damaged volume is warned about on stderr.
ScanRun RunScan(CliContext& context, const std::string& mask) {
    // The tree lives only for the scan; callers read what it found from ResultStore afterwards.
    FolderTree tree;
    const MftScanResult result = ScanMft(mask, tree, CliStepHooks(*context.err, context.json));
    ScanRun run;
    switch (result.outcome) {
    case MftScanOutcome::Finished:
        break;
    // Stopped and OutOfMemory end with Fail's own default exit code; the mask problems end as
    // usage errors.
    case MftScanOutcome::Stopped:
        run.failed = Fail(context, "interrupted");
        break;
    case MftScanOutcome::EmptyMask:
        run.failed = Fail(context, "File or mask to find is empty !", cli_exit::kUsage);
        break;
    case MftScanOutcome::BadMask:
        run.failed =
            Fail(context, "the mask cannot be used: " + EscapeForTable(mask), cli_exit::kUsage);
        break;
    case MftScanOutcome::OutOfMemory:
        run.failed = Fail(context, "not enough memory to load the MFT");
        break;
    }
    // The warning is kept even when the scan failed, though callers return on `failed` first.
    run.warning = result.warning;
    if (run.Damaged())
        Fail(context, "warning: the volume is damaged, files may be missing: " + result.warning);
    return run;
}

// "C:\a\b\", "\a\b", "a/b" or "" as the store's section form "C:\a\b\".
std::string SectionOf(const std::string& drive, std::string folder) {
    // Example with drive "C:" and folder "C:/a/b": slashes become "C:\a\b", the matching drive
    // prefix is cut to "\a\b", leading backslashes go to "a\b", a trailing one is added, and the
    // result is "C:\a\b\". An empty folder gives "C:\".
    for (char& c : folder) {
        if (c == '/')
            c = '\\';
    }
    // `drive` is compared as given, so it must already be in the form FoldName yields; a folder
    // naming another drive keeps its prefix inside the section.
    if (folder.size() >= 2 && folder[1] == ':' && IniTable::FoldName(folder.substr(0, 2)) == drive)
        folder.erase(0, 2);
    while (!folder.empty() && folder.front() == '\\')
        folder.erase(0, 1);
    if (!folder.empty() && folder.back() != '\\')
        folder.push_back('\\');
    return drive + "\\" + folder;
}

int RunFind(CliContext& context) {
    // TakeOption and TakeFlag remove what they find from the arguments, so anything left over
    // after all options are taken is an unexpected argument.
    if (context.TakeOption("--folder") || context.TakeFlag("--free-space"))
        return Fail(context, "--folder and --free-space are for FAT drives only", cli_exit::kUsage);
    const std::string mask = context.TakeOption("--mask").value_or("*.*");
    // An empty optional is a bad --state list; the usage code is returned without a further
    // message here.
    const auto states = TakeStateFilter(context);
    if (!states)
        return cli_exit::kUsage;
    if (!context.args.empty())
        return Fail(context, "find: unexpected argument " + EscapeForTable(context.args.front()),
                    cli_exit::kUsage);
    const ScanRun scan = RunScan(context, mask);
    if (scan.failed)
        return *scan.failed;
    // A damaged volume still lists what was found but ends non-zero.
    const int exitCode = scan.Damaged() ? cli_exit::kFailed : cli_exit::kOk;
    if (context.json) {
        // FilesScanned and DeletedFound are the counts the scan just left behind; the whole
        // document is built in memory and written at once.
        std::string json = "{\"filesScanned\":" + std::to_string(FilesScanned) +
                           ",\"deletedFound\":" + std::to_string(DeletedFound) +
                           ",\"warning\":" + JsonString(scan.warning) + ",\"files\":[";
        bool first = true;
        VisitStore(
            [&](const FoundEntry& e) {
                // Every file but the first is led by a comma. VerdictJsonMembers is appended
                // straight after the record offset's value, so its text must open with a comma or
                // be empty.
                json.append(first ? "{\"folder\":" : ",{\"folder\":")
                    .append(JsonString(std::string(e.folder)))
                    .append(",\"name\":")
                    .append(JsonString(std::string(e.name)))
                    .append(",\"date\":")
                    .append(JsonString(std::string(e.date)))
                    .append(",\"time\":")
                    .append(JsonString(std::string(e.time)))
                    .append(",\"size\":")
                    .append(e.size)
                    .append(",\"recordOffset\":")
                    .append(e.recordOffset)
                    .append(VerdictJsonMembers(e.verdict))
                    .append("}");
                first = false;
            },
            *states);
        *context.out << json << "]}\n";
        return exitCode;
    }
    // Only the table goes to stdout; the counts go to stderr, so a script can read the table
    // alone.
    PrintFindTable(*context.out, *states);
    *context.err << FilesScanned << " files scanned, " << DeletedFound << " deleted files found\n";
    if (DeletedFound == 0)
        *context.err << "Found 0 deleted files on this drive!\n";
    return exitCode;
}

// Skip reasons Folder and None fall back to plain "skipped"; NotRestored, and any status not
// matched, are described by DescribeFailure.
std::string RestoreText(const RestoreOutcome& outcome) {
    switch (outcome.status) {
    case RestoreStatus::Restored:
        return "restored";
    case RestoreStatus::RestoredWithProblems:
        return "restored with problems: " + DescribeProblems(outcome.problems);
    case RestoreStatus::Stopped:
        return "interrupted: the part written is kept under a name that says so";
    case RestoreStatus::Skipped:
        switch (outcome.skipReason) {
        case SkipReason::NoEntry:
            return "not restored: not among the deleted files found";
        case SkipReason::Empty:
            return "skipped: size 0";
        case SkipReason::ImpossibleStart:
            return "skipped: damaged record";
        case SkipReason::RecordReused:
            return "not restored: its MFT record belongs to another file since the scan";
        case SkipReason::Folder:
        case SkipReason::None:
            break;
        }
        return "skipped";
    case RestoreStatus::NotRestored:
        break;
    }
    return "not restored: " + DescribeFailure(outcome);
}

// Why a batch did not do all it was asked, as one line; empty when every file was restored
// exactly or passed over only for being empty.
std::string ShortfallOf(const std::vector<std::optional<RestoreOutcome>>& outcomes) {
    // Outcomes without a value are jobs never started; they are left out of `missed` and counted
    // by the tally as notStarted instead.
    const RestoreTally tally = TallyOutcomes(outcomes);
    const auto missed = std::count_if(outcomes.begin(), outcomes.end(), [](const auto& outcome) {
        return outcome && outcome->status == RestoreStatus::Skipped &&
               outcome->skipReason != SkipReason::Empty;
    });
    std::string text;
    // Parts are joined with ", " and zero counts are dropped: one file with problems and two not
    // restored give "1 file(s) restored with problems, 2 file(s) not restored".
    const auto add = [&text](long count, const char* what) {
        if (count > 0)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " file(s) " + what;
    };
    add(tally.withProblems, "restored with problems");
    add(tally.notRestored, "not restored");
    add(missed, "not found, damaged or reused");
    add(tally.notStarted, "not started");
    if (tally.stopped)
        text += text.empty() ? "interrupted" : ", interrupted";
    if (tally.driveStopped)
        text += text.empty() ? "the drive stopped responding" : "; the drive stopped responding";
    return text;
}

// True when `name` holds " (k)", as the name the scan gives the second and later of several
// same-named files does: the file itself may be named without it.
bool MayBeNumbered(const std::string& name) {
    // Every " (" is tried, so "a (b) (3)" is found through its second one.
    for (auto open = name.find(" ("); open != std::string::npos; open = name.find(" (", open + 1)) {
        const auto close = name.find(')', open);
        // close > open + 2 asks for at least one digit: "a (2).txt" is numbered, "a ().txt" and "a
        // (x).txt" are not.
        if (close != std::string::npos && close > open + 2 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(open) + 2,
                        name.begin() + static_cast<std::ptrdiff_t>(close),
                        [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

// The mask for the scan before acting on the named files (arguments after FOLDER): one ASCII
// name gives a mask that takes just that name, letter case aside, as the store's lookup does;
// anything else gives "*". Acting on one file then files only what it needs.
std::string MaskForNames(const std::vector<std::string>& arguments) {
    // Only FOLDER plus exactly one NAME narrows the scan. A numbered name gives "*" because the
    // file on disk may lack the suffix, and a narrow mask would miss it.
    if (arguments.size() != 2 || MayBeNumbered(arguments[1]))
        return "*";
    std::string mask;
    for (const char c : arguments[1]) {
        // A byte of 0x80 or above gives "*", so a narrow mask is built only from ASCII names.
        if (static_cast<unsigned char>(c) >= 0x80)
            return "*";
        // Wildcard characters are bracketed to match themselves: "a*b" becomes "a[*]b".
        if (c == '*' || c == '?' || c == '[')
            mask.append("[").append(1, c).append("]");
        else
            mask.push_back(c);
    }
    // An empty name scans everything.
    return mask.empty() ? "*" : mask;
}

int RunRestore(CliContext& context, const std::string& drive) {
    const auto to = context.TakeOption("--to");
    const bool all = context.TakeFlag("--all");
    const std::string allMask = context.TakeOption("--mask").value_or("*");
    const auto reportFile = context.TakeOption("--report");
    // --all and a FOLDER NAME list exclude each other: `all == !args.empty()` is true when both or
    // neither are given. Without --all at least a folder and one name are needed, and an empty
    // --to or --report is refused.
    if (!to || to->empty() || (all == !context.args.empty()) || (!all && context.args.size() < 2) ||
        (reportFile && reportFile->empty()))
        return Fail(context,
                    "usage: restore DRIVE --to DIR [--report FILE] (--all | FOLDER NAME...)",
                    cli_exit::kUsage);
    // The folder was checked before the volume was read (main.cpp).
    const fs::path root = *to;
    // With --all the --mask option narrows the scan; otherwise the mask comes from the names.
    const ScanRun scan = RunScan(context, all ? allMask : MaskForNames(context.args));
    if (scan.failed)
        return *scan.failed;
    RestoreReport report;
    // The report file is created after the scan and before any file is written; a failure ends
    // with kFailed and no file restored.
    if (reportFile && !CreateReportFile(context, *reportFile, report))
        return cli_exit::kFailed;
    // Row indices count from 1 over the whole list (the "File" + row fallback name).
    std::vector<NtfsRestoreJob> jobs;
    if (all) {
        if (!MakeFolderOneLevel(root))
            return Fail(context, "Folder to save restored files does not exist !");
        RestoreFolderPlan plan(root);
        // Sections are numbered from 1 in store order; "Folder" plus that number is the name the
        // plan falls back on.
        int sectionNumber = 0;
        for (const std::string& section : ResultStore->ReadSections()) {
            ++sectionNumber;
            const fs::path target = plan.Plan(section, "Folder" + std::to_string(sectionNumber));
            for (const std::string& name : ResultStore->ReadSection(section))
                jobs.push_back({section, name, static_cast<int>(jobs.size() + 1), target});
        }
        // All planned folders are made before the first file is restored; a refusal returns its
        // exit code.
        if (const auto refused = MakePlannedFolders(context, plan, drive))
            return *refused;
    } else {
        const std::string section = SectionOf(drive, context.args.front());
        for (std::size_t i = 1; i < context.args.size(); ++i)
            jobs.push_back({section, context.args[i], static_cast<int>(i), root});
    }
    const auto outcomes = UndeleteFiles(jobs, CliStepHooks(*context.err, true));
    std::vector<std::vector<std::string>> rows{{"Folder", "File", "Result", "Written to"}};
    std::string json = "{\"files\":[";
    // outcomes runs in step with jobs, one entry per job.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // A job not started (after Stop or a write error) is left out, as a sequential run
        // would never have reached it.
        if (!outcomes[i])
            continue;
        const NtfsRestoreJob& job = jobs[i];
        const RestoreOutcome& outcome = *outcomes[i];
        const std::string text = RestoreText(outcome);
        rows.push_back({job.folder, job.name, text, outcome.written.string()});
        // The header is the first row, so the first file added makes rows.size() 2 and gets no
        // comma; later ones do.
        json += (rows.size() > 2 ? "," : "") + std::string("{\"folder\":") +
                JsonString(job.folder) + ",\"name\":" + JsonString(job.name) +
                ",\"restored\":" + (outcome.status == RestoreStatus::Restored ? "true" : "false") +
                ",\"problems\":" + JsonString(DescribeProblems(outcome.problems)) +
                ",\"result\":" + JsonString(text) +
                ",\"path\":" + JsonString(outcome.written.string()) + "}";
        if (outcome.failure == RestoreFailure::WriteFailed)
            Fail(context, outcome.errorText);
        if (reportFile)
            report.Add(job.folder + job.name, outcome, StoreVerdict(job.folder, job.name));
    }
    const RestoreTally tally = TallyOutcomes(outcomes);
    // The report is finished with the same tally that is printed, whether or not every file was
    // restored.
    if (reportFile && !report.Finish(tally))
        return Fail(context, "writing the report failed: " + report.ErrorText());
    if (context.json)
        *context.out << json << "],\"restored\":" << tally.restored
                     << ",\"withProblems\":" << tally.withProblems << "}\n";
    else
        PrintTable(*context.out, rows);
    *context.err << tally.restored << " file(s) restored !\n";
    const std::string shortfall = ShortfallOf(outcomes);
    // Any shortfall ends with Fail's exit code, ahead of the damaged-volume check.
    if (!shortfall.empty())
        return Fail(context, shortfall);
    // Everything asked for was done; a damaged volume still ends non-zero.
    return scan.Damaged() ? cli_exit::kFailed : cli_exit::kOk;
}

std::string WipeText(NtfsWipeStatus status) {
    switch (status) {
    case NtfsWipeStatus::Wiped:
        return "wiped";
    case NtfsWipeStatus::NoEntry:
        return "not wiped: not among the deleted files found";
    case NtfsWipeStatus::NotInMft:
        return "not wiped: the record lies outside the MFT";
    case NtfsWipeStatus::Unreadable:
        return "not wiped: the record cannot be read";
    case NtfsWipeStatus::NotTheSameFile:
        return "not wiped: the record now belongs to another file";
    case NtfsWipeStatus::VolumeMounted:
        return "not wiped: " + DriveInUseText();
    case NtfsWipeStatus::ImageReadOnly:
        return "not wiped: " + platform::LastOpenErrorText();
    case NtfsWipeStatus::WriteFailed:
        return "not wiped: the volume refused the write";
    }
    return "not wiped";
}

int RunWipe(CliContext& context, const std::string& drive) {
    if (context.args.size() < 2)
        return Fail(context, "usage: wipe DRIVE FOLDER NAME...", cli_exit::kUsage);
    // The only writer from the scan that finds the records to their last write: another wipe
    // waits, or is told the drive is busy.
    const KeepDriveOpen writer(DriveUse::Write);
    if (!writer.IsOpen())
        return Fail(context, "0 file(s) wiped: " + DriveInUseText());
    // The scan must run before WipeFoundFile, which looks each name up in what the scan found.
    const ScanRun scan = RunScan(context, MaskForNames(context.args));
    if (scan.failed)
        return *scan.failed;
    // One section serves all names, as every name belongs to the same FOLDER argument.
    const std::string section = SectionOf(drive, context.args.front());
    std::vector<std::vector<std::string>> rows{{"Folder", "File", "Result"}};
    std::string json = "{\"files\":[";
    int wiped = 0;
    for (std::size_t i = 1; i < context.args.size(); ++i) {
        const std::string& name = context.args[i];
        const NtfsWipeStatus status = WipeFoundFile(section, name);
        // The comparison adds 1 for a wiped file, 0 otherwise.
        wiped += status == NtfsWipeStatus::Wiped;
        rows.push_back({section, name, WipeText(status)});
        json += (i > 1 ? "," : "") + std::string("{\"folder\":") + JsonString(section) +
                ",\"name\":" + JsonString(name) +
                ",\"wiped\":" + (status == NtfsWipeStatus::Wiped ? "true" : "false") +
                ",\"result\":" + JsonString(WipeText(status)) + "}";
    }
    if (context.json)
        *context.out << json << "],\"wiped\":" << wiped << "}\n";
    else
        PrintTable(*context.out, rows);
    *context.err << wiped << " file(s) wiped !\n";
    // Success only when every name was wiped and the volume was not damaged: 3 names with 2 wiped
    // end with kFailed.
    return wiped == static_cast<int>(context.args.size() - 1) && !scan.Damaged()
               ? cli_exit::kOk
               : cli_exit::kFailed;
}

fs::path DefaultTempFolder() {
    // The preview folder defaults to "Temp" under the platform's generic cache location.
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                        .toStdString()) /
           "Temp";
}

int RunPreview(CliContext& context, const std::string& drive) {
    // --temp is taken before the count, so the two arguments left are exactly FOLDER and NAME.
    const auto temp = context.TakeOption("--temp");
    if (context.args.size() != 2)
        return Fail(context, "usage: preview DRIVE FOLDER NAME [--temp DIR]", cli_exit::kUsage);
    const ScanRun scan = RunScan(context, MaskForNames(context.args));
    if (scan.failed)
        return *scan.failed;
    const int shownExit = scan.Damaged() ? cli_exit::kFailed : cli_exit::kOk;
    const std::string section = SectionOf(drive, context.args[0]);
    // An empty stored value means no entry, the same test VisitStore uses to skip an entry.
    if (ResultStore->ReadString(section, context.args[1]).empty())
        return Fail(context, "no deleted file named " + context.args[1] + " in " + section);
    const NtfsPreviewResult preview =
        PreviewFoundFile(section, context.args[1], temp ? fs::path(*temp) : DefaultTempFolder());
    switch (preview.kind) {
    case NtfsPreviewKind::Impossible:
        return Fail(context, "Preview is impossible !");
    case NtfsPreviewKind::WriteFailed:
        return Fail(context, "cannot write the preview file: " + preview.errorText);
    case NtfsPreviewKind::Text:
        if (context.json)
            *context.out << "{\"kind\":\"text\",\"summary\":" << JsonString(preview.summary)
                         << ",\"text\":" << JsonString(preview.text) << "}\n";
        else
            *context.out << preview.summary << "\n" << EscapeForTable(preview.text) << "\n";
        return shownExit;
    case NtfsPreviewKind::File:
        if (context.json)
            *context.out << "{\"kind\":\"file\",\"summary\":" << JsonString(preview.summary)
                         << ",\"file\":" << JsonString(preview.file.string())
                         << ",\"openFolder\":" << (preview.openFolder ? "true" : "false") << "}\n";
        else
            *context.out << preview.summary << "\npreview file: " << preview.file.string()
                         << "\nopens: " << (preview.openFolder ? "its folder" : "the file") << "\n";
        return shownExit;
    }
    // Reached only for a preview kind outside those handled above.
    return cli_exit::kFailed;
}

} // namespace

int RunNtfsVerb(CliContext& context, const std::string& drive) {
    // browse is refused before the volume is read; every other verb is read on first.
    if (context.verb == "browse")
        return Fail(context, "browse is for FAT drives; use find on NTFS", cli_exit::kUsage);
    // Geometry must be read before the MFT run list, and both before any verb, since the scan
    // depends on them; an unknown verb is reported only after these reads.
    if (!ReadNtfsGeometry())
        return Fail(context, "Error reading boot sector (NTFS) !");
    if (!ReadMftRunList())
        return Fail(context, "MFT list reading error !");
    if (context.verb == "find")
        return RunFind(context);
    if (context.verb == "restore")
        return RunRestore(context, drive);
    if (context.verb == "wipe")
        return RunWipe(context, drive);
    if (context.verb == "preview")
        return RunPreview(context, drive);
    return Fail(context, "unknown command: " + context.verb, cli_exit::kUsage);
}
