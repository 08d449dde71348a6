// exFAT verbs of the command-line tool: browse, find, restore, wipe, preview.
#include "cli/CliCommon.h"
#include "exfat/ExfatDecode.h"
#include "exfat/ExfatFind.h"
#include "exfat/ExfatPreview.h"
#include "exfat/ExfatRestore.h"
#include "exfat/ExfatVerdict.h"
#include "exfat/ExfatWipe.h"
#include "platform/RawDevice.h"
#include "volume/HostNames.h"
#include "volume/IniTable.h"
#include "volume/RestoreFolders.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <map>
#include <ostream>

namespace {

using exfat::FoundFile;

constexpr const char* kDefaultMask = "*.*";

// Writes the verb and the escaped message to stderr and hands back the usage exit code, so a
// caller can return its result directly.
int Usage(CliContext& context, const std::string& message) {
    *context.err << "lazarine-cli: " << context.verb << ": " << EscapeForTable(message) << "\n";
    return cli_exit::kUsage;
}

// Compares two volume folder paths after passing each through IniTable::FoldName, so any
// difference that folding removes does not keep a find out of its folder.
bool SameFolder(const std::string& a, const std::string& b) {
    return IniTable::FoldName(a) == IniTable::FoldName(b);
}

// Turns a find's chain state into the short word shown in the "chain" column; an enum value
// outside the three cases gives an empty string.
const char* ChainText(exfat::ChainState chain) {
    switch (chain) {
    case exfat::ChainState::NoFatChain:
        return "contiguous";
    case exfat::ChainState::FatChain:
        return "fat";
    case exfat::ChainState::ChainGone:
        return "gone";
    }
    return "";
}

// One find as the verbs handle it, with its verdict.
struct Find {
    // The decoded entry set of the deleted file, together with its folder, name, chain state and
    // entry positions.
    FoundFile file;
    // Stays default-constructed when judging was stopped, which the printed row and the restore
    // report show as unknown.
    Verdict verdict;
};

// Judges the finds together: whether each one's clusters are still its own. On Stop they stay
// unknown.
std::vector<Find> Judged(CliContext& context, exfat::Volume& volume, std::vector<FoundFile> files) {
    // All finds are judged in one call, because whether a cluster is still a file's own depends on
    // the other finds too; a stopped run returns no vector at all.
    const auto verdicts = exfat::JudgeFinds(volume, files, CliStepHooks(*context.err, true));
    std::vector<Find> finds;
    // Verdicts are read by index, so each verdict lines up with the file at the same position in
    // `files`; moving the file out only after judging keeps that pairing.
    finds.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        finds.push_back({std::move(files[i]), verdicts ? (*verdicts)[i] : Verdict{}});
    return finds;
}

FindRow RowOf(const Find& find) {
    const exfat::EntrySet& set = find.file.Set;
    // A sector size of zero is raised to 1 so the division and remainder below cannot divide by
    // zero.
    const auto sectorBytes = static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
    // The first position is taken as the entry's byte on the volume; a find with no positions
    // shows sector 0, offset 0.
    const std::uint64_t entryByte = find.file.Positions.empty() ? 0 : find.file.Positions.front();
    // The byte position is split into sector and offset: with 512-byte sectors, byte 1056 becomes
    // sector 2, offset 32.
    return {find.file.Folder,
            find.file.Name,
            find.file.AttrText(),
            exfat::TimestampDate(set.modifiedTimestamp),
            exfat::TimestampTime(set.modifiedTimestamp),
            set.dataLength,
            set.firstCluster,
            entryByte / sectorBytes,
            entryByte % sectorBytes,
            {{"entryCount", std::to_string(set.entryCount)},
             {"chain", JsonString(ChainText(find.file.Chain))}},
            find.verdict};
}

void PrintFinds(CliContext& context, const std::vector<Find>& finds) {
    std::vector<FindRow> rows;
    rows.reserve(finds.size());
    for (const Find& find : finds)
        rows.push_back(RowOf(find));
    PrintFindRows(context, rows);
}

std::string DescribeDamage(const exfat::VolumeDamage& damage) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        // Parts are joined with "; ", and the first part gets no separator, so two problems read
        // "A; B".
        text += (text.empty() ? "" : "; ") + part;
    };
    if (damage.usedBackupBootRegion)
        add("the main boot region fails its checksum; the backup region was used");
    if (damage.heapPastDeviceEnd)
        add("the volume runs past the end of the device");
    if (damage.foldersTooDeep)
        add("folders nested too deep were not searched");
    // Each unreadable folder adds its own part, so the message grows with the number of such
    // folders.
    for (const std::string& folder : damage.unreadableFolders)
        add("folder " + folder + " could not be read whole");
    return text;
}

// Says on stderr what is wrong with a damaged volume; true when it is damaged.
bool WarnOfDamage(CliContext& context, const exfat::VolumeDamage& damage) {
    if (!damage.Any())
        return false;
    // The damage is reported through Fail, but the caller goes on; found files are still printed
    // before this warning.
    Fail(context, "warning: " + DescribeDamage(damage));
    return true;
}

// Maps a search status to the message shown; Done maps to an empty string.
std::string SearchProblem(exfat::SearchStatus status) {
    switch (status) {
    case exfat::SearchStatus::FolderNotFound:
        return "Folder not found !";
    case exfat::SearchStatus::MaskEmpty:
        return "File or mask to find is empty !";
    case exfat::SearchStatus::MaskInvalid:
        return "the mask cannot be used (an unclosed \"[\"?)";
    case exfat::SearchStatus::Stopped:
        return "Interrupted by user !";
    case exfat::SearchStatus::Done:
        break;
    }
    return {};
}

// The finds of one folder: a live folder's listing, or the finds of a deleted folder (met by a
// search of the whole volume).
std::optional<std::vector<Find>> FindsOfFolder(CliContext& context, exfat::Volume& volume,
                                               const std::string& folder,
                                               exfat::VolumeDamage& damage) {
    // A live folder is browsed first; only when the browse cannot find the folder is the whole
    // volume searched.
    exfat::SearchResult listing = exfat::BrowseFolder(volume, folder);
    if (listing.status == exfat::SearchStatus::FolderNotFound) {
        // The whole-volume search starts at the drive root with the default mask, because a
        // deleted folder's files can only be met by walking from above.
        listing = exfat::FindDeleted(volume, Geometry.CurrentDrive + "\\", kDefaultMask,
                                     CliStepHooks(*context.err, true));
        // Of everything the volume search found, only finds whose folder folds to the same path as
        // the requested one are kept.
        std::erase_if(listing.finds,
                      [&](const FoundFile& find) { return !SameFolder(find.Folder, folder); });
        // A search that ran to the end but left nothing after filtering means no such folder, live
        // or deleted, holds deleted files.
        if (listing.status == exfat::SearchStatus::Done && listing.finds.empty())
            listing.status = exfat::SearchStatus::FolderNotFound;
    }
    // Damage is copied before the status check, so the caller receives what the search met even
    // when this function returns nothing.
    damage = listing.damage;
    if (listing.status != exfat::SearchStatus::Done) {
        Fail(context, SearchProblem(listing.status));
        return std::nullopt;
    }
    return Judged(context, volume, std::move(listing.finds));
}

// The finds named by `names`.
std::optional<std::vector<Find>> SelectByName(CliContext& context, const std::vector<Find>& finds,
                                              const std::vector<std::string>& names) {
    std::vector<Find> selected;
    // Names are handled in the order given, and each name adds every find with exactly that name,
    // so a name that matches twice, or is given twice, appears twice.
    for (const std::string& name : names) {
        const auto before = selected.size();
        for (const Find& find : finds) {
            if (find.file.Name == name)
                selected.push_back(find);
        }
        // The first name with no match ends the selection, and nothing is returned even if earlier
        // names did match.
        if (selected.size() == before) {
            Fail(context, "no deleted file named " + name);
            return std::nullopt;
        }
    }
    return selected;
}

// Why the drive cannot be written: in use (mounted, another wipe or a restore), an image that is
// never written, or the first write failed.
std::string WipeRefusalText() {
    // A mounted or busy drive gets the in-use message; every other error falls through to the text
    // saved by the last open.
    switch (LastAccessError()) {
    case platform::AccessError::Mounted:
    case platform::AccessError::Busy:
        return DriveInUseText();
    default:
        break;
    }
    const std::string& reason = platform::LastOpenErrorText();
    // With no saved text the message names a failed directory write, and either way it ends by
    // saying nothing was wiped.
    return (reason.empty() ? std::string("writing a directory failed") : reason) +
           "; nothing was wiped";
}

std::optional<exfat::Volume> OpenOrFail(CliContext& context) {
    exfat::OpenStatus status = exfat::OpenStatus::Done;
    // Open fills `status` only to tell why it failed; the status is read only when no volume came
    // back.
    auto volume = exfat::Volume::Open(&status);
    if (!volume)
        Fail(context, status == exfat::OpenStatus::Unreadable
                          ? "the volume's boot region, root folder or allocation bitmap cannot "
                            "be read"
                          : "Error reading boot sector (exFAT) !");
    return volume;
}

int RunBrowse(CliContext& context, exfat::Volume& volume, const std::string& drive) {
    // After the drive has been taken, browse wants exactly one argument, the folder.
    if (context.args.size() != 1)
        return Usage(context, "expected DRIVE FOLDER");
    exfat::VolumeDamage damage;
    const auto finds = FindsOfFolder(context, volume, VolumeFolder(drive, context.args[0]), damage);
    if (!finds)
        return cli_exit::kFailed;
    PrintFinds(context, *finds);
    *context.err << "Deleted file(s) found " << finds->size() << "\n";
    // The count goes to stderr so stdout holds only the rows; a damaged volume still lists its
    // finds but exits as failed.
    return WarnOfDamage(context, damage) ? cli_exit::kFailed : cli_exit::kOk;
}

int RunFind(CliContext& context, exfat::Volume& volume, const std::string& drive) {
    // Options are taken from the argument list before it is checked for leftovers, so whatever
    // remains is unexpected.
    const std::string start = VolumeFolder(drive, context.TakeOption("--folder").value_or("\\"));
    const std::string mask = context.TakeOption("--mask").value_or(kDefaultMask);
    // Deleted folders are always searched on exFAT; the FAT option is taken and has no effect.
    context.TakeFlag("--free-space");
    // An unusable state filter has already been reported, so only the exit code is returned here.
    const auto states = TakeStateFilter(context);
    if (!states)
        return cli_exit::kUsage;
    if (!context.args.empty())
        return Usage(context, "unexpected argument " + context.args.front());
    exfat::SearchResult result =
        exfat::FindDeleted(volume, start, mask, CliStepHooks(*context.err));
    // The count is taken before judging and filtering, so the total printed includes finds the
    // state filter hides.
    const std::size_t found = result.finds.size();
    // A stopped search still prints what it found up to the stop, and then fails with the
    // interruption message.
    if (result.status == exfat::SearchStatus::Done ||
        result.status == exfat::SearchStatus::Stopped) {
        std::vector<Find> finds = Judged(context, volume, std::move(result.finds));
        // Finds whose verdict is not among the states asked for are dropped from the output.
        std::erase_if(finds, [&](const Find& find) { return !StateWanted(*states, find.verdict); });
        PrintFinds(context, finds);
    }
    // The damage warning comes before the search problem, so both appear when both apply.
    const bool damaged = WarnOfDamage(context, result.damage);
    if (result.status != exfat::SearchStatus::Done)
        return Fail(context, SearchProblem(result.status));
    *context.err << "Deleted file(s) found " << found << "\n";
    return damaged ? cli_exit::kFailed : cli_exit::kOk;
}

int RunRestore(CliContext& context, exfat::Volume& volume, const std::string& drive) {
    const auto to = context.TakeOption("--to");
    const bool all = context.TakeFlag("--all");
    context.TakeFlag("--free-space");
    const std::string mask = context.TakeOption("--mask").value_or(kDefaultMask);
    const auto reportFile = context.TakeOption("--report");
    // An empty --to is refused as well as a missing one.
    if (!to || to->empty())
        return Usage(context, "--to DIR is required");
    if (reportFile && reportFile->empty())
        return Usage(context, "--report FILE needs a file name");
    // With --all no folder or names may follow; without it a folder and at least one name are
    // needed.
    if (all ? !context.args.empty() : context.args.size() < 2)
        return Usage(context, "expected --all or FOLDER NAME...");
    std::error_code error;
    // When the path cannot be made absolute, the path as typed is used.
    std::filesystem::path target = std::filesystem::absolute(*to, error);
    if (error)
        target = *to;
    if (!MakeFolderOneLevel(target))
        return Fail(context, "Folder to save restored files does not exist !");
    RestoreReport report;
    // The report file is created before anything is searched, so a report that cannot be written
    // stops the run early.
    if (reportFile && !CreateReportFile(context, *reportFile, report))
        return cli_exit::kFailed;

    exfat::VolumeDamage damage;
    std::optional<std::vector<Find>> finds;
    if (all) {
        exfat::SearchResult result =
            exfat::FindDeleted(volume, drive + "\\", mask, CliStepHooks(*context.err));
        damage = result.damage;
        if (result.status != exfat::SearchStatus::Done)
            return Fail(context, SearchProblem(result.status));
        finds = Judged(context, volume, std::move(result.finds));
    } else {
        // Without --all, the named files are picked from one folder's finds, whether the folder is
        // live or deleted.
        const auto inFolder =
            FindsOfFolder(context, volume, VolumeFolder(drive, context.args[0]), damage);
        if (!inFolder)
            return cli_exit::kFailed;
        finds =
            SelectByName(context, *inFolder,
                         std::vector<std::string>(context.args.begin() + 1, context.args.end()));
        if (!finds)
            return cli_exit::kFailed;
    }
    // Damage is warned about only after the finds are ready, and it makes the final result a
    // failure without stopping the restore.
    bool clean = !WarnOfDamage(context, damage);
    // `restore --all` recreates the volume's folders below the target, deleted ones included;
    // every folder is planned and checked before the first is made.
    const KeepDriveOpen heldDrive(DriveUse::Restore);
    RestoreFolderPlan plan(target);
    std::map<std::string, std::filesystem::path> folders; // by volume folder
    std::map<std::string, int> rowsOfFolder;
    std::vector<std::string> names;
    std::vector<exfat::RestoreJob> jobs;
    for (const Find& find : *finds) {
        const FoundFile& file = find.file;
        // The counter numbers each find within its folder in the order met: the first three finds
        // of one folder get 0, 1 and 2.
        exfat::RestoreJob job{file, rowsOfFolder[file.Folder]++, target, find.verdict};
        // Folders are planned only for files that can be restored, so unrestorable files do not
        // cause empty folders.
        if (all && !exfat::WhyNotRestorable(volume, job)) {
            auto [folder, added] = folders.try_emplace(file.Folder);
            if (added)
                folder->second = plan.Plan(file.Folder, "Folder" + std::to_string(folders.size()));
            job.saveDir = folder->second;
        }
        // Each restored file is named in the report by its volume folder followed by its name.
        names.push_back(file.Folder + file.Name);
        jobs.push_back(std::move(job));
    }
    // A nonempty result is the exit code for a folder that could not be made, and no file is
    // restored then.
    if (const auto refused = MakePlannedFolders(context, plan, drive))
        return *refused;
    const auto outcomes = exfat::UndeleteFiles(volume, jobs, CliStepHooks(*context.err));
    // The report call sits on the left of && so it runs even when `clean` is already false.
    clean = ReportRestore(context, names, outcomes, all) && clean;
    if (reportFile) {
        std::vector<std::optional<Verdict>> verdicts;
        // Verdicts are read from the jobs so that they line up one to one with the names and
        // outcomes.
        for (const exfat::RestoreJob& job : jobs)
            verdicts.push_back(job.verdict);
        clean = FinishReportFile(context, report, names, outcomes, verdicts) && clean;
    }
    return clean ? cli_exit::kOk : cli_exit::kFailed;
}

int RunWipe(CliContext& context, exfat::Volume& volume, const std::string& drive) {
    if (context.args.size() < 2)
        return Usage(context, "expected DRIVE FOLDER NAME...");
    // The only writer from the listing on, so the sets are found as the last write left them: a
    // second wipe waits, then works from what this one left, or is told the drive is busy.
    const KeepDriveOpen writer(DriveUse::Write);
    // When the drive cannot be held for writing, nothing is listed or wiped.
    if (!writer.IsOpen())
        return Fail(context, "0 file(s) wiped: " + WipeRefusalText());
    exfat::VolumeDamage damage;
    const auto inFolder =
        FindsOfFolder(context, volume, VolumeFolder(drive, context.args[0]), damage);
    if (!inFolder)
        return cli_exit::kFailed;
    const auto selected = SelectByName(
        context, *inFolder, std::vector<std::string>(context.args.begin() + 1, context.args.end()));
    if (!selected)
        return cli_exit::kFailed;
    std::vector<FoundFile> files;
    for (const Find& find : *selected)
        files.push_back(find.file);
    // Only the entries chosen by name are passed in; the rest of the folder's finds are left as
    // they are.
    const exfat::WipeResult result = exfat::WipeFinds(volume, files);
    // Entries changed on disk since the listing are reported and left alone, and the count of
    // wiped files still goes to stdout.
    if (result.skipped > 0)
        *context.err << "lazarine-cli: " << result.skipped
                     << " entry(ies) changed on disk since they were listed and were left alone\n";
    *context.out << result.wiped << " file(s) wiped !\n";
    switch (result.status) {
    case exfat::WipeStatus::Done:
        // A wipe that skipped anything ends as failed even though its writes succeeded.
        return result.skipped == 0 ? cli_exit::kOk : cli_exit::kFailed;
    case exfat::WipeStatus::Mounted:
    case exfat::WipeStatus::WriteFailed:
        return Fail(context, WipeRefusalText());
    case exfat::WipeStatus::Unreadable:
        return Fail(context, "a directory sector cannot be read; nothing was wiped");
    case exfat::WipeStatus::PartlyWritten:
        return Fail(context, "writing a directory failed half-way: some of the files are wiped, "
                             "others not");
    }
    return cli_exit::kFailed;
}

int RunPreview(CliContext& context, exfat::Volume& volume, const std::string& drive) {
    // Preview takes one folder and exactly one name.
    if (context.args.size() != 2)
        return Usage(context, "expected DRIVE FOLDER NAME");
    exfat::VolumeDamage damage;
    const auto inFolder =
        FindsOfFolder(context, volume, VolumeFolder(drive, context.args[0]), damage);
    if (!inFolder)
        return cli_exit::kFailed;
    const auto selected = SelectByName(context, *inFolder, {context.args[1]});
    if (!selected)
        return cli_exit::kFailed;
    // When several finds share the name, the first one in listing order is shown.
    const FoundFile& find = selected->front().file;
    const exfat::PreviewResult preview = exfat::PreviewFoundFile(volume, find);
    if (preview.status != exfat::PreviewStatus::Done)
        return Fail(context, "Preview is impossible !");
    const std::uint64_t size = find.Set.dataLength;
    *context.out << "File " << EscapeForTable(find.Name) << ", Size " << size << " b ("
                 << size / 1024 << " kb).\n"
                 << EscapeForTable(preview.text) << "\n";
    return cli_exit::kOk;
}

} // namespace

int RunExfatVerb(CliContext& context, const std::string& drive) {
    // The current drive is set before anything else, because the deleted-folder search builds its
    // root path from it.
    Geometry.CurrentDrive = drive;
    // The volume is opened once, before the verb is chosen, so an unknown verb still needs a
    // readable volume first.
    auto volume = OpenOrFail(context);
    if (!volume)
        return cli_exit::kFailed;
    if (context.verb == "browse")
        return RunBrowse(context, *volume, drive);
    if (context.verb == "find")
        return RunFind(context, *volume, drive);
    if (context.verb == "restore")
        return RunRestore(context, *volume, drive);
    if (context.verb == "wipe")
        return RunWipe(context, *volume, drive);
    if (context.verb == "preview")
        return RunPreview(context, *volume, drive);
    return Usage(context, "not an exFAT command");
}
