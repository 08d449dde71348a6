// Preview and restore in the FAT recovery windows.
#include "app/ui/FatRecoveryWindow.h"
#include "app/AppState.h"
#include "app/ui/FileTypeIcon.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "fat/FatPreview.h"
#include "fat/FatRestore.h"
#include "volume/SaveFolder.h"
#include "volume/Unit0.h"

#include <QTreeWidget>

#include <unordered_map>

namespace {

// "Operation is impossible!"
QString ImpossibleText() {
    return LangText("Debug", "ClusterList", "Operation is impossible!");
}

// The system's reason after our own text, when there is one.
QString WithReason(const QString& text, const std::string& reason) {
    return reason.empty() ? text : text + "\n" + QString::fromStdString(reason);
}

QString FailureText(const RestoreOutcome& outcome) {
    switch (outcome.failure) {
    case RestoreFailure::SaveDirMissing:
        return LangText("File", "Message13", "Folder to save restored files does not exist !");
    case RestoreFailure::SaveDirOnVolume:
        return AnotherFolderText();
    case RestoreFailure::SaveDirUnusable:
        return WithReason(LangText("File", "SaveDirUnusable",
                                   "The folder to save restored files cannot be used !"),
                          outcome.errorText);
    case RestoreFailure::CannotCreate:
        return WithReason(LangText("File", "CannotCreate", "The restored file cannot be created !"),
                          outcome.errorText);
    case RestoreFailure::WriteFailed:
        return WithReason(LangText("File", "WriteFailed", "Writing the restored file failed !"),
                          outcome.errorText);
    default:
        return ImpossibleText();
    }
}

} // namespace

void FatRecoveryWindow::ShowText(const char* section, const char* key, const char* fallback) {
    ShowInfoBox(LangText(section, key, fallback));
}

QString FatRecoveryWindow::AttrOf(const RecoveryRow& row) {
    return row.text(kAttrColumn);
}

std::uint32_t FatRecoveryWindow::SizeOf(const RecoveryRow& row) {
    return row.text(kSizeColumn).toUInt();
}

void FatRecoveryWindow::SetFileColumns(const std::array<int, 6>& widths) {
    SetColumns({{LangText("File", "File", "File"), widths[0], Qt::AlignLeft},
                {LangText("File", "Attribute", "Attribute"), widths[1], Qt::AlignHCenter},
                {LangText("File", "Date", "Date"), widths[2], Qt::AlignHCenter},
                {LangText("File", "Time", "Time"), widths[3], Qt::AlignHCenter},
                {LangText("File", "Size", "Size"), widths[4], Qt::AlignRight},
                StateColumn(widths[5])});
}

RecoveryRow* FatRecoveryWindow::AddFindRow(const QString& name, const QString& attr,
                                           const QString& date, const QString& time,
                                           std::uint32_t size, const QString& extension,
                                           const std::optional<Verdict>& verdict,
                                           const QString& record) {
    const QString type = attr == "Dir" ? QStringLiteral(".Dir") : "." + extension;
    RecoveryRow* row =
        AddRow({name, attr, date, time, QString::number(size), {}}, FileTypeIcon(type), record);
    if (verdict)
        SetStateCell(*row, kStateColumn, *verdict,
                     static_cast<std::uint64_t>(std::max(Geometry.BytesPerCluster, 1)), size);
    return row;
}

void FatRecoveryWindow::ViewButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    const RecoveryRow* row = SelectedRow();
    if (!row) {
        ShowText("File", "Message1", "Select a file !");
        return;
    }
    const std::uint32_t size = SizeOf(*row);
    const PreviewResult preview =
        PreviewFoundFile(AttrOf(*row).toStdString(), size, RecordOf(*row));
    if (preview.status != PreviewStatus::Ok) {
        ShowText("File", "Message4", "Preview is impossible !");
        return;
    }
    ShowInViewer(QString::fromStdString(PreviewSummary(Text("File", "File", "File"),
                                                       Text("File", "Size", "Size"),
                                                       row->text(kFileColumn).toStdString(), size)),
                 QString::fromStdString(preview.text));
}

bool FatRecoveryWindow::SaveFolderUsable() {
    std::string reason;
    switch (CheckSaveFolder(SaveDir, Geometry.CurrentDrive, reason)) {
    case SaveFolderCheck::Usable:
        return true;
    case SaveFolderCheck::Missing:
        ShowText("File", "Message13", "Folder to save restored files does not exist !");
        break;
    case SaveFolderCheck::OnVolumeBeingRead:
        ShowInfoBox(AnotherFolderText());
        break;
    case SaveFolderCheck::NotAFolder:
    case SaveFolderCheck::NoPermission:
        ShowInfoBox(WithReason(LangText("File", "SaveDirUnusable",
                                        "The folder to save restored files cannot be used !"),
                               reason));
        break;
    }
    ShowOptions();
    return false;
}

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

bool FatRecoveryWindow::ShowWipeFailure(WipeStatus status) {
    switch (status) {
    case WipeStatus::Mounted:
        ShowText("File", "Mounted",
                 "The drive is in use by the system: unmount it before wiping !");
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
    if (Busy() || RowCount() == 0)
        return;
    RecoveryRow* row = SelectedRow();
    if (!row)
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
    for (int i = 0; i < RowCount(); ++i)
        indexOf.emplace(Row(i), i);
    std::vector<FatRestoreJob> jobs;
    for (RecoveryRow* row : rows)
        jobs.push_back(JobOf(*row, indexOf.at(row)));

    StartScan();
    StepHooks hooks = Hooks();
    std::vector<std::optional<RestoreOutcome>> outcomes;
    if (single) {
        // One file: the gauge follows its bytes, so a large file's copy shows its progress.
        outcomes.emplace_back(UndeleteFile(jobs.front(), hooks));
    } else {
        const auto total = static_cast<std::uint64_t>(rows.size());
        hooks.progress = [this, total](std::uint64_t done, std::uint64_t, const std::string&) {
            SetProgressText(FileCountText(std::min(done + 1, total), total));
            SetGauge(static_cast<int>(done * 100 / std::max<std::uint64_t>(total, 1)));
        };
        outcomes = UndeleteFiles(jobs, hooks);
    }
    const RestoreTally tally = TallyOutcomes(outcomes);
    std::vector<std::string> sources;
    std::vector<std::optional<Verdict>> verdicts;
    for (const FatRestoreJob& job : jobs) {
        sources.push_back(ListedFolder() + job.name);
        verdicts.push_back(job.verdict);
    }
    WriteReportIfAsked(sources, outcomes, verdicts);

    if (!Busy() || tally.stopped) {
        ShowInfoBox(InterruptedText());
        StopScan();
        Host().shellOpen(QString::fromStdString(SaveDir));
        return;
    }
    StopScan();
    const RestoreOutcome* failure = nullptr;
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
    // A failed write ends the operation with the system's report of it; so does any failure of
    // a single file.
    if (failure && (single || tally.writeFailed)) {
        Host().showError(this, FailureText(*failure));
    } else if (single) {
        if (tally.withProblems > 0 && outcomes.front()->problems.overwrittenClusters != 0)
            ShowInfoBox(OverwrittenText(outcomes.front()->problems));
        else if (tally.withProblems > 0)
            ShowText("File", "Damaged",
                     "The file was restored, but parts of it could not be read or are missing !");
        else if (tally.restored > 0)
            ShowText("File", "Message8", "File restored !");
    } else {
        ShowInfoBox(RestoreSummaryText(tally));
    }
    Host().shellOpen(QString::fromStdString(SaveDir));
}
