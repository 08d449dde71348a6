// Preview and restore in the FAT recovery windows.
#include "app/ui/FatRecoveryWindow.h"
#include "app/AppState.h"
#include "app/ui/FileTypeIcon.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TForm3.h"
#include "app/ui/TForm4.h"
#include "fat/FatPreview.h"
#include "fat/FatRestore.h"
#include "volume/SaveFolder.h"
#include "volume/Unit0.h"

#include <QTreeWidget>

namespace {

QString Number(std::int64_t number) {
    return QString::number(number);
}

// "Operation is impossible!"
QString ImpossibleText() {
    return LangText("Debug", "ClusterList", "Operation is impossible!");
}

// The system's reason after our own text, when there is one.
QString WithReason(const QString& text, const std::string& reason) {
    return reason.empty() ? text : text + "\n" + QString::fromStdString(reason);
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

void FatRecoveryWindow::SetFileColumns(const std::array<int, 5>& widths) {
    SetColumns({{LangText("File", "File", "File"), widths[0], Qt::AlignLeft},
                {LangText("File", "Attribute", "Attribute"), widths[1], Qt::AlignHCenter},
                {LangText("File", "Date", "Date"), widths[2], Qt::AlignHCenter},
                {LangText("File", "Time", "Time"), widths[3], Qt::AlignHCenter},
                {LangText("File", "Size", "Size"), widths[4], Qt::AlignRight}});
}

RecoveryRow* FatRecoveryWindow::AddFindRow(const QString& name, const QString& attr,
                                           const QString& date, const QString& time,
                                           std::uint32_t size, const QString& extension,
                                           const QString& record) {
    const QString type = attr == "Dir" ? QStringLiteral(".Dir") : "." + extension;
    return AddRow({name, attr, date, time, QString::number(size)}, FileTypeIcon(type), record);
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
    if (!Form3)
        Form3 = new TForm3(MainWindow());
    Form3->Clear();
    Form3->SetSummary(QString::fromStdString(
        PreviewSummary(Text("File", "File", "File"), Text("File", "Size", "Size"),
                       row->text(kFileColumn).toStdString(), size)));
    Form3->AddLine(QString::fromStdString(preview.text));
    Form3->ShowModal();
}

void FatRecoveryWindow::ShowOptions() {
    if (!Form4)
        Form4 = new TForm4(MainWindow());
    Form4->ShowModal();
}

bool FatRecoveryWindow::SaveFolderUsable(bool offerOptions) {
    std::string reason;
    switch (CheckSaveFolder(SaveDir, Geometry.CurrentDrive, reason)) {
    case SaveFolderCheck::Usable:
        return true;
    case SaveFolderCheck::Missing:
        ShowText("File", "Message13", "Folder to save restored files does not exist !");
        break;
    case SaveFolderCheck::OnVolumeBeingRead:
        ShowText("File", "Message6", "Select another folder to save restored files !");
        break;
    case SaveFolderCheck::NotAFolder:
    case SaveFolderCheck::NoPermission:
        ShowInfoBox(WithReason(LangText("File", "SaveDirUnusable",
                                        "The folder to save restored files cannot be used !"),
                               reason));
        break;
    }
    if (offerOptions)
        ShowOptions();
    return false;
}

void FatRecoveryWindow::UndeleteItemClick() {
    if (Busy() || RowCount() == 0)
        return;
    RecoveryRow* row = SelectedRow();
    if (!row)
        return;
    const auto record = RecordOf(*row);
    if (AttrOf(*row) == "Dir" || SizeOf(*row) == 0 || !record || record->StartCluster == 0) {
        ShowInfoBox(ImpossibleText());
        return;
    }
    if (!SaveFolderUsable(true))
        return;
    RestoreRows({row}, true);
}

void FatRecoveryWindow::RestoreRows(const std::vector<RecoveryRow*>& rows, bool single) {
    StartScan();
    const QString fileLabel = LangText("File", "File", "File");
    const int total = static_cast<int>(rows.size());
    int restored = 0;
    std::optional<RestoreResult> failure;
    for (int i = 0; i < total && Busy() && !failure; ++i) {
        RecoveryRow* row = rows[static_cast<std::size_t>(i)];
        PumpEvents();
        if (!single)
            SetProgressText(fileLabel + " " + Number(i + 1) + " / " + Number(total));
        RestoreRequest request;
        request.name = row->text(kFileColumn).toStdString();
        request.attr = AttrOf(*row).toStdString();
        request.size = SizeOf(*row);
        request.record = RecordOf(*row).value_or(ParsedRecord{});
        request.saveDir = SaveDir;
        request.rowIndex = FList()->indexOfTopLevelItem(row);
        StepHooks hooks = Hooks();
        const RestoreResult result = UndeleteFile(request, hooks);
        if (result.status == RestoreStatus::Restored) {
            ++restored;
            row->SetChecked(false);
        } else if (result.status == RestoreStatus::CannotCreate ||
                   result.status == RestoreStatus::WriteFailed ||
                   result.status == RestoreStatus::SaveDirMissing) {
            failure = result;
        }
    }
    if (!Busy()) {
        ShowText("File", "Message6", "Interrupted by user !");
        StopScan();
    } else {
        StopScan();
        if (failure) {
            Host().showError(
                this,
                failure->status == RestoreStatus::SaveDirMissing
                    ? LangText("File", "Message13",
                               "Folder to save restored files does not exist !")
                : failure->status == RestoreStatus::CannotCreate
                    ? LangText("File", "CannotCreate", "The restored file cannot be created !")
                    : LangText("File", "WriteFailed", "Writing the restored file failed !"));
        } else if (single) {
            if (restored > 0)
                ShowText("File", "Message8", "File restored !");
        } else {
            ShowInfoBox(Number(restored) + " " +
                        LangText("File", "Message14", "file(s) restored !"));
        }
    }
    Host().shellOpen(QString::fromStdString(SaveDir));
}
