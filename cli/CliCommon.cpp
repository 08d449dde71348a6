// Output helpers and interrupt handling of the command-line tool.
#include "cli/CliCommon.h"
#include "volume/RestoreFolders.h"
#include "volume/SaveFolder.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>

namespace {

// Written only by the signal handler and read by the keepGoing hook. Being atomic, the handler's
// write is seen by the thread that polls it.
std::atomic<bool> g_interrupted{false};

// Installed for SIGINT and SIGTERM; it only sets the flag, so the running step stops the next time
// it asks keepGoing.
extern "C" void OnInterrupt(int) {
    g_interrupted = true;
}

} // namespace

// Args are scanned in order and the first match is taken. For args {"--out", "x", "a"}, "--out"
// returns "x" and leaves {"a"}. A trailing "--out" with nothing after it is not taken, and
// "--out=" yields an empty value.
std::optional<std::string> CliContext::TakeOption(const std::string& name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size()) {
            std::string value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
            return value;
        }
        // rfind at position 0 is a prefix test of "--name=".
        if (args[i].rfind(name + "=", 0) == 0) {
            std::string value = args[i].substr(name.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
            return value;
        }
    }
    return std::nullopt;
}

bool CliContext::TakeFlag(const std::string& name) {
    // Only the first occurrence is removed; a repeated flag leaves the others in args.
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

// Each call installs the handlers again. `err` is captured by reference, so the stream must
// outlive the hooks.
StepHooks CliStepHooks(std::ostream& err, bool quiet) {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    StepHooks hooks;
    hooks.keepGoing = [] { return !g_interrupted.load(); };
    if (!quiet) {
        // Shared between the copies of the lambda. It starts at the clock's epoch, so the first
        // call always prints.
        auto last = std::make_shared<std::chrono::steady_clock::time_point>();
        hooks.progress = [&err, last](std::uint64_t done, std::uint64_t total,
                                      const std::string& label) {
            const auto now = std::chrono::steady_clock::now();
            // Updates come at most every 500 ms, but the final one (done >= total) always prints.
            // With total 0 every call counts as final and prints "label done" plus a newline.
            if (done < total && now - *last < std::chrono::milliseconds(500))
                return;
            *last = now;
            // The carriage return rewrites the same line: label "reading" with done 5 and total 10
            // shows "reading 5 / 10".
            err << "\r" << label << (label.empty() ? "" : " ") << done;
            if (total)
                err << " / " << total;
            err << (done >= total ? "\n" : "") << std::flush;
        };
    }
    return hooks;
}

std::string EscapeForTable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Bytes below 0x20 and DEL become \xNN in uppercase hex, so a tab shows as "\x09". Bytes
        // from 0x80 up are copied, which keeps UTF-8 names intact.
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int Fail(CliContext& context, const std::string& message, int code) {
    *context.err << "lazarine-cli: " << EscapeForTable(message) << "\n";
    return code;
}

std::optional<int> RefuseSaveFolder(CliContext& context, const std::filesystem::path& target,
                                    const std::string& drive) {
    std::string reason;
    switch (CheckSaveFolder(target, drive, reason)) {
    case SaveFolderCheck::Usable:
        return std::nullopt;
    case SaveFolderCheck::Missing:
        return Fail(context, "Folder to save restored files does not exist !");
    case SaveFolderCheck::NotAFolder:
        return Fail(context, target.string() + ": not a folder");
    case SaveFolderCheck::NoPermission:
        return Fail(context, target.string() + ": no permission (" + reason + ")");
    case SaveFolderCheck::OnVolumeBeingRead:
        return Fail(context, "Select another folder to save restored files !");
    }
    // Reached only with a value outside the five listed cases.
    return std::nullopt;
}

std::optional<int> MakePlannedFolders(CliContext& context, const RestoreFolderPlan& plan,
                                      const std::string& drive) {
    std::filesystem::path failed;
    // The planned folders are checked before any is made, so a refusal creates nothing. In both
    // failures `failed` names the folder concerned.
    if (const auto refusal = RefusePlannedFolders(plan.Folders(), drive, failed))
        return Fail(context, failed.string() + ": " + DescribeFailure(*refusal));
    if (!plan.Make(failed))
        return Fail(context, "cannot make the folder " + failed.string());
    return std::nullopt;
}

std::string DriveInUseText() {
    // A busy drive is reported first. An empty reason, or exactly the mounted text, gives the
    // mounted message; any other reason gets "; wiping is refused" appended.
    if (LastAccessError() == platform::AccessError::Busy)
        return "the drive is busy: another process is wiping it or restoring from it; try again "
               "when it has finished";
    const std::string& reason = platform::LastOpenErrorText();
    if (reason.empty() || reason == "the volume is mounted")
        return "the volume is mounted: wiping it is refused while it is mounted";
    return reason + "; wiping is refused";
}

namespace {

// East Asian wide characters take two terminal columns.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

// Display width of UTF-8 text in terminal columns.
std::size_t DisplayWidth(std::string_view text) {
    // All-ASCII text is one column per byte and skips decoding.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text.size(); // ASCII: one column each
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte: below 0x80 one byte, below 0xE0 two, below
        // 0xF0 three, otherwise four.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask 0x7F >> length keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07. "é"
        // (C3 A9) gives (3 << 6) | 0x29 = 0xE9, which is one column. A sequence cut short at the
        // end of the text stops at its end.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        width += IsWide(code) ? 2 : 1;
        i += length;
    }
    return width;
}

// Two passes: first the widest escaped cell of each column, then each cell but the last in its
// row, padded to that width plus two spaces. With a column width of 6, the cell "docs" gets four
// spaces. Rows may differ in length.
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.push_back(0);
            widths[i] = std::max(widths[i], DisplayWidth(EscapeForTable(row[i])));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string cell = EscapeForTable(row[i]);
            line += cell;
            if (i + 1 < row.size())
                line += std::string(widths[i] - DisplayWidth(cell) + 2, ' ');
        }
        out << line << "\n";
    }
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string VolumeFolder(const std::string& drive, std::string folder) {
    // Drive "C:" with "/docs/" gives "\docs\" and so "C:\docs\". "D:\docs" loses its own drive and
    // also becomes "C:\docs\", and an empty folder gives "C:\".
    std::replace(folder.begin(), folder.end(), '/', '\\');
    if (folder.size() >= 2 && folder[1] == ':')
        folder.erase(0, 2);
    if (folder.empty() || folder.front() != '\\')
        folder.insert(0, "\\");
    if (folder.back() != '\\')
        folder += '\\';
    return drive + folder;
}

bool ReportRestore(CliContext& context, const std::vector<std::string>& names,
                   const std::vector<std::optional<RestoreOutcome>>& outcomes, bool all) {
    bool clean = true;
    // Only indexes present in both vectors are read, and empty outcomes are skipped silently.
    for (std::size_t i = 0; i < names.size() && i < outcomes.size(); ++i) {
        if (!outcomes[i])
            continue;
        const RestoreOutcome& outcome = *outcomes[i];
        const std::string& what = names[i];
        switch (outcome.status) {
        case RestoreStatus::Restored:
        case RestoreStatus::RestoredWithProblems:
            *context.out << EscapeForTable(what) << " -> "
                         << EscapeForTable(outcome.written.string()) << "\n";
            if (outcome.status == RestoreStatus::RestoredWithProblems) {
                Fail(context,
                     what + ": restored with problems: " + DescribeProblems(outcome.problems));
                clean = false;
            }
            break;
        case RestoreStatus::NotRestored:
            Fail(context, what + ": " + DescribeFailure(outcome));
            clean = false;
            break;
        case RestoreStatus::Skipped:
            // A file asked for by name is another matter than one a batch passes over.
            if (!all) {
                Fail(context, what + ": Operation is impossible!");
                clean = false;
            }
            break;
        // A stopped file only reports what was kept. The overall result turns false through the
        // tally's stopped flag below.
        case RestoreStatus::Stopped:
            if (!outcome.written.empty())
                Fail(context, what + ": interrupted, the part written is kept as " +
                                  EscapeForTable(outcome.written.string()));
            break;
        }
    }
    const RestoreTally tally = TallyOutcomes(outcomes);
    // Only one closing message is printed, checked in this order: stopped, then drive stopped,
    // then a failed write with files not started. The last one leaves `clean` as it is.
    if (tally.stopped) {
        Fail(context, "Interrupted by user !");
        clean = false;
    } else if (tally.driveStopped) {
        Fail(context, "the drive stopped responding; " + std::to_string(tally.notStarted) +
                          " file(s) not started");
        clean = false;
    } else if (tally.writeFailed && tally.notStarted > 0) {
        Fail(context, "the restore ended at the failed write; " + std::to_string(tally.notStarted) +
                          " file(s) not started");
    }
    *context.out << tally.restored << " file(s) restored !\n";
    return clean;
}

std::string StateCell(const Verdict& verdict) {
    std::string cell(StateName(verdict.state));
    // A partial file gets its counts after its name, for example "partial 3/4".
    if (verdict.state == RecoveryState::Partial)
        cell +=
            " " + std::to_string(verdict.intactClusters) + "/" + std::to_string(verdict.clusters);
    return cell;
}

std::string VerdictJsonMembers(const Verdict& verdict) {
    // Begins with a comma, so it is appended after the object's other members.
    std::string json = ",\"state\":\"" + std::string(StateName(verdict.state)) + "\"";
    if (verdict.state == RecoveryState::Partial)
        json += ",\"intactClusters\":" + std::to_string(verdict.intactClusters) +
                ",\"clusters\":" + std::to_string(verdict.clusters);
    return json;
}

std::string FindRowJson(const FindRow& row) {
    std::string json = "{\"folder\":" + JsonString(row.folder) +
                       ",\"name\":" + JsonString(row.name) + ",\"attr\":" + JsonString(row.attr) +
                       ",\"date\":" + JsonString(row.date) + ",\"time\":" + JsonString(row.time) +
                       ",\"size\":" + std::to_string(row.size) +
                       ",\"firstCluster\":" + std::to_string(row.firstCluster) +
                       ",\"dirSector\":" + std::to_string(row.dirSector) +
                       ",\"entryOffset\":" + std::to_string(row.entryOffset);
    // Names are escaped but values are inserted as they are, so each must already be valid JSON
    // text.
    for (const auto& [name, value] : row.extra)
        json += "," + JsonString(name) + ":" + value;
    return json + VerdictJsonMembers(row.verdict) + "}";
}

void PrintFindRows(CliContext& context, const std::vector<FindRow>& rows) {
    if (context.json) {
        *context.out << "[";
        for (std::size_t i = 0; i < rows.size(); ++i)
            *context.out << (i ? ",\n" : "\n") << FindRowJson(rows[i]);
        *context.out << (rows.empty() ? "]\n" : "\n]\n");
        return;
    }
    std::vector<std::vector<std::string>> table{
        {"Folder", "File", "Attribute", "Date", "Time", "Size", "Cluster", "State"}};
    for (const FindRow& row : rows)
        table.push_back({row.folder, row.name, row.attr, row.date, row.time,
                         std::to_string(row.size), std::to_string(row.firstCluster),
                         StateCell(row.verdict)});
    PrintTable(*context.out, table);
}

std::optional<std::vector<RecoveryState>> TakeStateFilter(CliContext& context) {
    // With no --state option, all four states are wanted.
    const auto option = context.TakeOption("--state");
    if (!option)
        return std::vector<RecoveryState>{RecoveryState::Intact, RecoveryState::Partial,
                                          RecoveryState::Overwritten, RecoveryState::Unknown};
    auto states = ParseStateList(*option);
    // After the usage message, the empty optional from ParseStateList is returned. Fail's exit
    // code is dropped here, so the caller must end with kUsage itself.
    if (!states)
        Fail(context,
             "--state takes intact, partial, overwritten or unknown, separated by commas: " +
                 *option,
             cli_exit::kUsage);
    return states;
}

bool StateWanted(const std::vector<RecoveryState>& wanted, const Verdict& verdict) {
    return std::find(wanted.begin(), wanted.end(), verdict.state) != wanted.end();
}

bool CreateReportFile(CliContext& context, const std::filesystem::path& file,
                      RestoreReport& report) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    // The absolute path is used when it can be computed, otherwise the path as given.
    const std::filesystem::path& path = error ? file : absolute;
    // A path with no file name, such as "out/", is refused before Create is tried. Create is given
    // the parent folder and the name separately.
    if (path.filename().empty() || !report.Create(path.parent_path(), path.filename().string())) {
        Fail(context, "the report cannot be created: " + path.string() + ": " + report.ErrorText());
        return false;
    }
    return true;
}

bool FinishReportFile(CliContext& context, RestoreReport& report,
                      const std::vector<std::string>& sources,
                      const std::vector<std::optional<RestoreOutcome>>& outcomes,
                      const std::vector<std::optional<Verdict>>& verdicts) {
    // The write itself is left to FinishBatch; this only turns its failure into a message and
    // false.
    if (report.FinishBatch(sources, outcomes, verdicts))
        return true;
    Fail(context, "writing the report failed: " + report.ErrorText());
    return false;
}
