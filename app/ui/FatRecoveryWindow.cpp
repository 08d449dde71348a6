// Preview and restore in the FAT recovery windows.
#include "app/ui/FatRecoveryWindow.h"
#include "app/AppState.h"
#include "app/ui/FileTypeIcon.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "fat/FatPreview.h"
#include "fat/FatRestore.h"
#include "volume/Unit0.h"

#include <QTreeWidget>

#include <set>
#include <unordered_map>

namespace {

// The largest size a FAT entry holds: the Size column shows it whole.
const QString kWidestSize = QStringLiteral("4294967295");

// The drives whose untrusted FAT the user has heard of.
std::set<DriveStamp>& WarnedFatUntrusted() {
    // A function-local static is built on first use and lives for the whole run, so a drive stamp
    // put here keeps its untrusted-FAT message from showing again until the program restarts.
    static std::set<DriveStamp> drives;
    return drives;
}

} // namespace

QString FatRecoveryWindow::AttrOf(const RecoveryRow& row) {
    return row.text(kAttrColumn);
}

// The Size cell holds what AddFindRow wrote with QString::number, so the round trip is exact up to
// 4294967295; a cell that is not a number reads back as 0.
std::uint32_t FatRecoveryWindow::SizeOf(const RecoveryRow& row) {
    return row.text(kSizeColumn).toUInt();
}

void FatRecoveryWindow::SetFileColumns(const std::array<int, 6>& widths) {
    SetColumns({{LangText("File", "File", "File"), widths[0], Qt::AlignLeft},
                {LangText("File", "Attribute", "Attribute"), widths[1], Qt::AlignHCenter},
                {LangText("File", "Date", "Date"), widths[2], Qt::AlignHCenter},
                {LangText("File", "Time", "Time"), widths[3], Qt::AlignHCenter},
                {LangText("File", "Size", "Size"), widths[4], Qt::AlignRight, {kWidestSize}},
                StateColumn(widths[5])});
}

RecoveryRow* FatRecoveryWindow::AddFindRow(const QString& name, const QString& attr,
                                           const QString& date, const QString& time,
                                           std::uint32_t size, const QString& extension,
                                           const std::optional<Verdict>& verdict,
                                           const QString& record) {
    // A folder's "Dir" becomes ".Dir", which FileTypeIcon draws as a folder. Any other row gets
    // "." plus its extension: "txt" gives ".txt", and an empty extension gives ".", the generic
    // file picture.
    const QString type = attr == "Dir" ? QStringLiteral(".Dir") : "." + extension;
    RecoveryRow* row =
        AddRow({name, attr, date, time, QString::number(size), {}}, FileTypeIcon(type), record);
    // Without a verdict the State cell stays empty. The cluster size is raised to at least 1, so a
    // geometry holding 0 or a negative value still passes a positive size.
    if (verdict)
        SetStateCell(*row, kStateColumn, *verdict,
                     static_cast<std::uint64_t>(std::max(Geometry.BytesPerCluster, 1)), size);
    return row;
}

void FatRecoveryWindow::ShowDamage(const FatVolumeDamage& damage) {
    // Only one past-the-end area is reported per call. The data area has its own helper instead of
    // a keyed ShowCutShortOnce text.
    switch (damage.pastDeviceEnd) {
    case FatArea::None:
        break;
    case FatArea::Fats:
        ShowCutShortOnce("FatsPastEnd",
                         "This drive is damaged: its FATs lie past the end of the device !");
        break;
    case FatArea::RootDirectory:
        ShowCutShortOnce(
            "RootPastEnd",
            "This drive is damaged: its root folder lies past the end of the device !");
        break;
    case FatArea::DataArea:
        ShowDataPastEndOnce();
        break;
    }
    // The insert runs only when the FAT is untrusted, because && stops early. Its second member is
    // true only the first time a stamp goes in, so the message shows once per drive.
    if (damage.fatUntrusted && WarnedFatUntrusted().insert(CurrentDriveStamp()).second)
        ShowText("File", "FatUntrusted",
                 "This drive's FAT could not be trusted: no copy of it is sound, so files are "
                 "restored from their clusters as they lie !");
    // Folders a search left out (nested too deep) are folders not read either.
    if (!damage.unreadableFolders.empty() || damage.foldersTooDeep != 0)
        ShowText("File", "DirUnreadable",
                 "Some folders of this drive could not be read completely !");
}

void FatRecoveryWindow::ViewButtonClick() {
    if (Busy())
        return;
    RecoveryRow* row = SelectedRow();
    if (!row) {
        ShowText("File", "Message1", "Select a file !");
        return;
    }
    if (!OfThisDrive({row}))
        return;
    // The size is parsed from the cell once and used both for the preview and for the viewer's
    // summary line.
    const std::uint32_t size = SizeOf(*row);
    const PreviewResult preview =
        PreviewFoundFile(AttrOf(*row).toStdString(), size, RecordOf(*row));
    // Every status other than Ok gets the same message, whatever the reason.
    if (preview.status != PreviewStatus::Ok) {
        ShowText("File", "Message4", "Preview is impossible !");
        return;
    }
    ShowInViewer(QString::fromStdString(PreviewSummary(Text("File", "File", "File"),
                                                       Text("File", "Size", "Size"),
                                                       row->text(kFileColumn).toStdString(), size)),
                 QString::fromStdString(preview.text));
}

// The row index goes into the job for the fallback name. A row without a record gets a default
// ParsedRecord, and the verdict is read back from the State cell.
FatRestoreJob FatRecoveryWindow::JobOf(const RecoveryRow& row, int rowIndex) const {
    FatRestoreJob job;
    job.name = row.text(kFileColumn).toStdString();
    job.attr = AttrOf(row).toStdString();
    job.size = SizeOf(row);
    job.record = RecordOf(row).value_or(ParsedRecord{});
    job.rowIndex = rowIndex;
    job.saveDir = SaveDir;
    job.verdict = VerdictOfRow(row, kStateColumn);
    return job;
}

// True means a message was shown for one of the four write failures; false leaves any other
// outcome to the caller.
bool FatRecoveryWindow::ShowWipeFailure(WipeStatus status) {
    switch (status) {
    case WipeStatus::Mounted:
        ShowText("File", "Mounted",
                 "The drive is in use by the system: unmount it before wiping !");
        return true;
    case WipeStatus::ImageReadOnly:
        ShowText("File", "ImageReadOnly",
                 "This disk image is only read: wiping would leave its container's own checksums "
                 "and tables no longer matching its data !");
        return true;
    case WipeStatus::WriteFailed:
        ShowText("File", "WipeFailed", "Writing to the drive failed: nothing was wiped !");
        return true;
    case WipeStatus::PartlyWritten:
        ShowText("File", "WipePartly",
                 "Writing to the drive stopped part-way: the folder may now be damaged !");
        return true;
    default:
        return false;
    }
}

void FatRecoveryWindow::UndeleteItemClick() {
    if (Busy())
        return;
    RecoveryRow* row = SelectedRow();
    if (!row) {
        ShowText("File", "Message1", "Select a file !");
        return;
    }
    if (!OfThisDrive({row}))
        return;
    // Every row the restore itself would pass over (folder, empty, a start it cannot read).
    if (WhyNotRestorable(JobOf(*row, FList()->indexOfTopLevelItem(row)))) {
        ShowInfoBox(ImpossibleText());
        return;
    }
    if (!SaveFolderUsable())
        return;
    RestoreRows({row}, true);
}

void FatRecoveryWindow::RestoreRows(const std::vector<RecoveryRow*>& rows, bool single) {
    // Each row's index in one pass (the "File" + index fallback name), not a search per row.
    std::unordered_map<const RecoveryRow*, int> indexOf;
    // One pass over the list gives every row's index, so restoring k ticked rows costs one scan
    // and not k scans.
    for (int i = 0; i < RowCount(); ++i)
        indexOf.emplace(Row(i), i);
    std::vector<FatRestoreJob> jobs;
    QStringList names;
    for (RecoveryRow* row : rows) {
        // at() throws for a row that is not in the list, so every row passed in must belong to
        // this list.
        jobs.push_back(JobOf(*row, indexOf.at(row)));
        names << row->text(kFileColumn);
    }

    // StartScan sets the busy state. Busy() going false before StopScan is then how a Stop is
    // detected below.
    StartScan();
    StepHooks hooks = Hooks();
    std::vector<std::optional<RestoreOutcome>> outcomes;
    if (single) {
        // One file: the gauge follows its bytes, so a large file's copy shows its progress.
        outcomes.emplace_back(UndeleteFile(jobs.front(), hooks));
    } else {
        // The label counts the files; the gauge follows the bytes of the file being copied.
        hooks.progress = [this](std::uint64_t done, std::uint64_t total, const std::string& label) {
            // The label tells byte progress apart from file counting. For bytes, 512 of 2048 gives
            // a gauge of 25, done is capped at total, and a total of 0 gives 0 instead of
            // dividing. For files, done 2 of 5 shows file 3 of 5, and the min keeps the last file
            // from showing as 6 of 5.
            if (label == kRestoreBytesLabel)
                SetGauge(total == 0 ? 0 : static_cast<int>(std::min(done, total) * 100 / total));
            else
                SetProgressText(FileCountText(std::min(done + 1, total), total));
        };
        outcomes = UndeleteFiles(jobs, hooks);
    }
    // Either the busy state ended during the run or the tally of outcomes says the restore was
    // stopped.
    const bool stopped = !Busy() || TallyOutcomes(outcomes).stopped;
    std::vector<std::string> sources;
    std::vector<std::optional<Verdict>> verdicts;
    // Sources and verdicts are built in job order, so they line up with outcomes; "C:\docs\" plus
    // "a.txt" gives the source "C:\docs\a.txt".
    for (const FatRestoreJob& job : jobs) {
        sources.push_back(ListedFolder() + job.name);
        verdicts.push_back(job.verdict);
    }
    // The report is written while still busy, before StopScan ends the scan state.
    WriteReportIfAsked(sources, outcomes, verdicts);
    StopScan();
    const RestoreOutcome* failure = nullptr;
    // Outcomes run parallel to rows. Restored rows are unticked, and only the first NotRestored
    // outcome is kept as the failure. The pointer stays valid because outcomes is not changed
    // afterwards.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& outcome = outcomes[i];
        if (!outcome)
            continue;
        if (outcome->status == RestoreStatus::Restored ||
            outcome->status == RestoreStatus::RestoredWithProblems)
            rows[i]->SetChecked(false);
        else if (outcome->status == RestoreStatus::NotRestored && !failure)
            failure = &*outcome;
    }
    // For a single row the messages go by priority: stopped, then failure, then problems, then
    // plain success.
    if (!single) {
        // A failed write ended the batch: the system's report of it, then what became of each.
        if (failure && failure->failure == RestoreFailure::WriteFailed)
            Host().showError(this, FailureText(*failure));
        ShowRestoreSummary(outcomes, names);
    } else if (stopped) {
        ShowInfoBox((InterruptedText() + "\n" + PartialKeptText(*outcomes.front())).trimmed());
    } else if (failure) {
        Host().showError(this, FailureText(*failure));
    } else if (outcomes.front()->status == RestoreStatus::RestoredWithProblems) {
        ShowInfoBox(ProblemsText(outcomes.front()->problems));
    } else if (outcomes.front()->status == RestoreStatus::Restored) {
        ShowText("File", "Message8", "File restored !");
    }
    // The save folder is opened after every outcome, including a stopped or failed restore.
    Host().shellOpen(QString::fromStdString(SaveDir));
}
