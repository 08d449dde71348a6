// FAT verbs of the command-line tool: browse, find, restore, wipe, preview.
#include "cli/CliCommon.h"
#include "fat/FatBrowse.h"
#include "fat/FatListing.h"
#include "fat/FatPreview.h"
#include "fat/FatRestore.h"
#include "fat/FatSearch.h"
#include "fat/FatText.h"
#include "fat/FatVerdict.h"
#include "fat/FatWipe.h"
#include "fat/FoundRecord.h"
#include "fat/FreeSpaceAnalysis.h"
#include "platform/RawDevice.h"
#include "volume/HostNames.h"
#include "volume/RestoreFolders.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <map>
#include <ostream>

namespace {

constexpr const char* kDefaultMask = "*.*";

// One find as the verbs handle it: its folder (section form), its name and its fields.
struct Find {
    std::string folder;
    std::string name;
    FatStoredValue stored;
    int rowIndex = 0; // position in its folder's list, for the fallback name
    Verdict verdict;
};

// Judges the finds together: whether each one's clusters are still its own, against `others`,
// every other deleted entry of the volume, when given, else against those a walk over the
// volume's folders finds. On Stop they stay unknown.
void JudgeAll(CliContext& context, std::vector<Find>& finds,
              const std::vector<FatStoredValue>* others = nullptr) {
    std::vector<FatStoredValue> stored;
    stored.reserve(finds.size());
    for (const Find& find : finds)
        stored.push_back(find.stored);
    const StepHooks hooks = CliStepHooks(*context.err, true);
    auto verdicts =
        others ? fat::JudgeFinds(stored, hooks, *others) : fat::JudgeFindsOnVolume(stored, hooks);
    if (!verdicts)
        return;
    for (std::size_t i = 0; i < finds.size(); ++i)
        finds[i].verdict = std::move((*verdicts)[i]);
}

int Usage(CliContext& context, const std::string& message) {
    *context.err << "lazarine-cli: " << context.verb << ": " << EscapeForTable(message) << "\n";
    return cli_exit::kUsage;
}

bool SameSection(const std::string& a, const std::string& b) {
    return IniTable::FoldName(a) == IniTable::FoldName(b);
}

void PrintFinds(CliContext& context, const std::vector<Find>& finds) {
    std::vector<FindRow> rows;
    rows.reserve(finds.size());
    for (const Find& find : finds) {
        const FatStoredValue& s = find.stored;
        rows.push_back({find.folder,
                        find.name,
                        s.Attr,
                        s.Date,
                        s.Time,
                        s.Size,
                        s.Record.StartCluster,
                        s.Record.DirSector,
                        s.Record.EntryOffset,
                        {{"lfnCount", std::to_string(s.Record.LfnCount)}},
                        find.verdict});
    }
    PrintFindRows(context, rows);
}

// Every find of `ResultStore`, in store order; wiped (empty) values are left out.
std::vector<Find> StoredFinds(const std::string& onlySection = {}) {
    std::vector<Find> finds;
    for (const std::string& section : ResultStore->ReadSections()) {
        if (!onlySection.empty() && !SameSection(section, onlySection))
            continue;
        int row = 0;
        for (ListedFind& listed : StoredFindsOf(section))
            finds.push_back({section, std::move(listed.name), std::move(listed.find), row++});
    }
    return finds;
}

std::string SearchProblem(SearchStatus status) {
    switch (status) {
    case SearchStatus::FolderNotFound:
        return "Folder not found !";
    case SearchStatus::MaskEmpty:
        return "File or mask to find is empty !";
    case SearchStatus::MaskInvalid:
        return "the mask cannot be used (an unclosed \"[\"?)";
    case SearchStatus::BootSectorError:
        return "Error reading boot sector (FAT) !";
    case SearchStatus::Stopped:
        return "Interrupted by user !";
    case SearchStatus::Done:
        break;
    }
    return {};
}

// Runs the search (and the free-space analysis on request) into `ResultStore`; what it met of a
// damaged volume goes to `damage`, the deleted entries its mask left out to `unmatched`. The
// problem that ended it, empty when none did.
std::string RunSearch(CliContext& context, const std::string& start, const std::string& mask,
                      bool freeSpace, FatVolumeDamage& damage,
                      std::vector<FatStoredValue>* unmatched = nullptr) {
    FolderTree tree;
    const StepHooks hooks = CliStepHooks(*context.err);
    SearchResult result = SearchDeletedFiles(start, mask, tree, hooks);
    damage = result.damage;
    if (unmatched)
        *unmatched = std::move(result.unmatched);
    if (result.status != SearchStatus::Done)
        return SearchProblem(result.status);
    if (freeSpace && CheckFreeSpace(mask, tree, hooks) == FreeSpaceStatus::Stopped)
        return SearchProblem(SearchStatus::Stopped);
    return {};
}

// Says on stderr what is wrong with a damaged volume; true when it is damaged. What was found is
// shown all the same, but a damaged volume never ends as a plain success.
bool WarnOfDamage(CliContext& context, const FatVolumeDamage& damage) {
    if (!damage.Any())
        return false;
    Fail(context, "warning: " + DescribeDamage(damage));
    return true;
}

// The finds of one folder: the browse listing, or for the "???" folder the free-space analysis.
std::optional<std::vector<Find>> FindsOfFolder(CliContext& context, const std::string& folder,
                                               std::string& problem, FatVolumeDamage& damage) {
    if (SameSection(folder, LostFilesSection())) {
        problem = RunSearch(context, Geometry.CurrentDrive + "\\", kDefaultMask, true, damage);
        if (!problem.empty())
            return std::nullopt;
        return StoredFinds(folder);
    }
    const BrowseResult listing = BrowseDir(folder);
    damage = listing.damage;
    if (listing.status != BrowseStatus::Done) {
        problem = "Folder not found !";
        return std::nullopt;
    }
    std::vector<Find> finds;
    for (const FoundFile& file : listing.rows)
        finds.push_back(
            {folder, file.Name, ToFatStoredValue(file), static_cast<int>(finds.size())});
    return finds;
}

// The finds named by `names` (the exact name, or the name without its padding blanks).
std::optional<std::vector<Find>> SelectByName(CliContext& context, const std::vector<Find>& finds,
                                              const std::vector<std::string>& names) {
    std::vector<Find> selected;
    for (const std::string& name : names) {
        bool any = false;
        for (const Find& find : finds) {
            if (find.name == name || TrimBlanks(find.name) == name) {
                selected.push_back(find);
                any = true;
            }
        }
        if (!any) {
            Fail(context, "no deleted file named " + name);
            return std::nullopt;
        }
    }
    return selected;
}

bool ReadGeometryOrFail(CliContext& context) {
    if (ReadFatGeometry())
        return true;
    Fail(context, "Error reading boot sector (FAT) !");
    return false;
}

int RunBrowse(CliContext& context, const std::string& drive) {
    if (context.args.size() != 1)
        return Usage(context, "expected DRIVE FOLDER");
    if (!ReadGeometryOrFail(context))
        return cli_exit::kFailed;
    std::string problem;
    FatVolumeDamage damage;
    auto finds = FindsOfFolder(context, VolumeFolder(drive, context.args[0]), problem, damage);
    if (!finds)
        return Fail(context, problem);
    JudgeAll(context, *finds);
    PrintFinds(context, *finds);
    *context.err << "Deleted file(s) found " << finds->size() << "\n";
    return WarnOfDamage(context, damage) ? cli_exit::kFailed : cli_exit::kOk;
}

int RunFind(CliContext& context, const std::string& drive) {
    const std::string start = VolumeFolder(drive, context.TakeOption("--folder").value_or("\\"));
    const std::string mask = context.TakeOption("--mask").value_or(kDefaultMask);
    const bool freeSpace = context.TakeFlag("--free-space");
    const auto states = TakeStateFilter(context);
    if (!states)
        return cli_exit::kUsage;
    if (!context.args.empty())
        return Usage(context, "unexpected argument " + context.args.front());
    if (freeSpace && !IsDriveRoot(start))
        return Usage(context, "--free-space needs the drive root as folder");
    FatVolumeDamage damage;
    std::vector<FatStoredValue> unmatched;
    const std::string problem = RunSearch(context, start, mask, freeSpace, damage, &unmatched);
    if (problem.empty() || problem == SearchProblem(SearchStatus::Stopped)) {
        std::vector<Find> finds = StoredFinds();
        // A search from the root read every deleted entry of the volume's folders already.
        JudgeAll(context, finds, IsDriveRoot(start) ? &unmatched : nullptr);
        std::erase_if(finds, [&](const Find& find) { return !StateWanted(*states, find.verdict); });
        PrintFinds(context, finds);
    }
    const bool damaged = WarnOfDamage(context, damage);
    if (!problem.empty())
        return Fail(context, problem);
    *context.err << "Deleted file(s) found " << DeletedFound << "\n";
    return damaged ? cli_exit::kFailed : cli_exit::kOk;
}

// The finds `restore` works on: every find of the drive (the deleted entries the mask left out go
// to `unmatched`), or the named ones of one folder.
std::optional<std::vector<Find>> FindsToRestore(CliContext& context, const std::string& drive,
                                                bool all, const std::string& mask, bool freeSpace,
                                                FatVolumeDamage& damage,
                                                std::vector<FatStoredValue>& unmatched) {
    std::string problem;
    if (all) {
        problem = RunSearch(context, drive + "\\", mask, freeSpace, damage, &unmatched);
        if (!problem.empty()) {
            Fail(context, problem);
            return std::nullopt;
        }
        return StoredFinds();
    }
    const auto inFolder =
        FindsOfFolder(context, VolumeFolder(drive, context.args[0]), problem, damage);
    if (!inFolder) {
        Fail(context, problem);
        return std::nullopt;
    }
    return SelectByName(context, *inFolder,
                        std::vector<std::string>(context.args.begin() + 1, context.args.end()));
}

int RunRestore(CliContext& context, const std::string& drive) {
    const auto to = context.TakeOption("--to");
    const bool all = context.TakeFlag("--all");
    const bool freeSpace = context.TakeFlag("--free-space");
    const std::string mask = context.TakeOption("--mask").value_or(kDefaultMask);
    const auto reportFile = context.TakeOption("--report");
    if (!to || to->empty())
        return Usage(context, "--to DIR is required");
    if (reportFile && reportFile->empty())
        return Usage(context, "--report needs a file");
    if (all ? !context.args.empty() : context.args.size() < 2)
        return Usage(context, "expected --all or FOLDER NAME...");
    if (!ReadGeometryOrFail(context))
        return cli_exit::kFailed;
    // The folder was checked before the volume was read (main.cpp). Absolute, so that a bare
    // folder name has a parent to be made in.
    std::error_code error;
    std::filesystem::path target = std::filesystem::absolute(*to, error);
    if (error)
        target = *to;
    if (!MakeFolderOneLevel(target))
        return Fail(context, "Folder to save restored files does not exist !");

    FatVolumeDamage damage;
    std::vector<FatStoredValue> unmatched;
    auto finds = FindsToRestore(context, drive, all, mask, freeSpace, damage, unmatched);
    if (!finds)
        return cli_exit::kFailed;
    RestoreReport report;
    if (reportFile && !CreateReportFile(context, *reportFile, report))
        return cli_exit::kFailed;
    JudgeAll(context, *finds, all ? &unmatched : nullptr);
    bool clean = !WarnOfDamage(context, damage);
    // `restore --all` recreates the volume's folders below the target, for the files the
    // restore will take. The drive stays open for the checks of every find and the restore.
    const KeepDriveOpen heldDrive(DriveUse::Restore);
    RestoreFolderPlan plan(target);
    std::map<std::string, std::filesystem::path> folders; // by volume folder
    std::vector<Find> restoring;
    std::vector<FatRestoreJob> jobs;
    for (const Find& find : *finds) {
        FatRestoreJob job{find.name,     find.stored.Attr, find.stored.Size, find.stored.Record,
                          find.rowIndex, target,           find.verdict};
        if (all && !WhyNotRestorable(job)) {
            auto [folder, added] = folders.try_emplace(find.folder);
            if (added)
                folder->second = plan.Plan(find.folder, "Folder" + std::to_string(folders.size()));
            job.saveDir = folder->second;
        }
        restoring.push_back(find);
        jobs.push_back(std::move(job));
    }
    StepHooks hooks = CliStepHooks(*context.err);
    // The files done of all; each file's bytes would flood the terminal.
    hooks.progress = [files = std::move(hooks.progress)](std::uint64_t done, std::uint64_t total,
                                                         const std::string& label) {
        if (files && label != kRestoreBytesLabel)
            files(done, total, label);
    };
    if (const auto refused = MakePlannedFolders(context, plan, drive))
        return *refused;
    const auto outcomes = UndeleteFiles(jobs, hooks);
    std::vector<std::string> names;
    for (const Find& find : restoring)
        names.push_back(find.folder + find.name);
    clean = ReportRestore(context, names, outcomes, all) && clean;
    if (reportFile) {
        std::vector<std::optional<Verdict>> verdicts;
        for (const Find& find : restoring)
            verdicts.push_back(find.verdict);
        clean = FinishReportFile(context, report, names, outcomes, verdicts) && clean;
    }
    return clean ? cli_exit::kOk : cli_exit::kFailed;
}

int RunWipe(CliContext& context, const std::string& drive) {
    if (context.args.size() < 2)
        return Usage(context, "expected DRIVE FOLDER NAME...");
    if (!ReadGeometryOrFail(context))
        return cli_exit::kFailed;
    const std::string folder = VolumeFolder(drive, context.args[0]);
    // The only writer from the listing that finds the entries to their last write: a second
    // wipe waits, then works from what this one left, or is told the drive is busy.
    const KeepDriveOpen writer(DriveUse::Write);
    if (!writer.IsOpen())
        return Fail(context, "0 file(s) wiped: " + DriveInUseText());
    std::string problem;
    FatVolumeDamage damage;
    const auto inFolder = FindsOfFolder(context, folder, problem, damage);
    if (!inFolder)
        return Fail(context, problem);
    const auto selected = SelectByName(
        context, *inFolder, std::vector<std::string>(context.args.begin() + 1, context.args.end()));
    if (!selected)
        return cli_exit::kFailed;
    // One write per directory: the "???" finds may lie in different clusters.
    std::map<std::uint64_t, std::vector<ParsedRecord>> byDirectory;
    for (const Find& find : *selected)
        byDirectory[find.stored.Record.DirSector].push_back(find.stored.Record);
    const bool lostFinds = SameSection(folder, LostFilesSection());
    int wiped = 0;
    int skipped = 0;
    std::string writeProblem;
    for (const auto& [dirSector, rows] : byDirectory) {
        const WipeResult result = WipeEntries(dirSector, rows, lostFinds);
        wiped += result.wiped;
        skipped += result.skipped;
        if (result.status == WipeStatus::Mounted)
            writeProblem = DriveInUseText();
        else if (result.status == WipeStatus::ImageReadOnly)
            writeProblem = platform::LastOpenErrorText();
        else if (result.status == WipeStatus::ReadFailed)
            writeProblem = "a directory cannot be read whole; nothing was wiped there";
        else if (result.status == WipeStatus::WriteFailed)
            writeProblem = "writing a directory failed; nothing was wiped there";
        else if (result.status == WipeStatus::PartlyWritten)
            writeProblem = "writing a directory failed half-way (" +
                           std::to_string(result.bytesWritten) + " of " +
                           std::to_string(result.bytesChanged) +
                           " changed bytes written): the directory may now be inconsistent";
        if (!writeProblem.empty())
            break;
    }
    if (skipped > 0)
        *context.err << "lazarine-cli: " << skipped
                     << " entry(ies) changed on disk since they were listed and were left alone\n";
    *context.out << wiped << " file(s) wiped !\n";
    if (!writeProblem.empty())
        return Fail(context, writeProblem);
    return skipped == 0 ? cli_exit::kOk : cli_exit::kFailed;
}

int RunPreview(CliContext& context, const std::string& drive) {
    if (context.TakeOption("--temp"))
        return Usage(context, "--temp is for NTFS drives: a FAT preview shows the start of the "
                              "file as text and writes no file");
    if (context.args.size() != 2)
        return Usage(context, "expected DRIVE FOLDER NAME");
    if (!ReadGeometryOrFail(context))
        return cli_exit::kFailed;
    std::string problem;
    FatVolumeDamage damage;
    const auto inFolder =
        FindsOfFolder(context, VolumeFolder(drive, context.args[0]), problem, damage);
    if (!inFolder)
        return Fail(context, problem);
    const auto selected = SelectByName(context, *inFolder, {context.args[1]});
    if (!selected)
        return cli_exit::kFailed;
    const Find& find = selected->front();
    const PreviewResult preview =
        PreviewFoundFile(find.stored.Attr, find.stored.Size, find.stored.Record);
    if (preview.status != PreviewStatus::Ok)
        return Fail(context, "Preview is impossible !");
    *context.out << EscapeForTable(PreviewSummary("File", "Size", find.name, find.stored.Size))
                 << "\n"
                 << EscapeForTable(preview.text) << "\n";
    return cli_exit::kOk;
}

} // namespace

int RunFatVerb(CliContext& context, const std::string& drive) {
    Geometry.CurrentDrive = drive;
    if (context.verb == "browse")
        return RunBrowse(context, drive);
    if (context.verb == "find")
        return RunFind(context, drive);
    if (context.verb == "restore")
        return RunRestore(context, drive);
    if (context.verb == "wipe")
        return RunWipe(context, drive);
    if (context.verb == "preview")
        return RunPreview(context, drive);
    return Usage(context, "not a FAT command");
}
