// Screenshots of the NTFS scan and results windows, filled with the finds of the first NTFS drive.
#include "app/AppState.h"
#include "app/DriveActions.h"
#include "app/ui/LangText.h"
#include "app/ui/SkinnedWindow.h"
#include "app/ui/TForm2aNTFS.h"
#include "app/ui/TForm2bNTFS.h"

#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

// `save` shows a window and saves its picture under a name.
void SaveNtfsWindows(QWidget& main, const std::function<void(QWidget&, const QString&)>& save) {
    const auto drive = std::find_if(DriveStrings.begin(), DriveStrings.end(), [](auto& letter) {
        return PrepareFind(letter) == DriveOutcome::OpenNtfsScan;
    });
    if (drive == DriveStrings.end())
        return;
    TForm2aNTFS scan(&main);
    save(scan, "TForm2aNTFS-scan");
    save(*scan.MaskMenu(), "TForm2aNTFS-mask-menu");
    scan.MaskMenu()->hide();
    SetModalResponder([&](QDialog& window) {
        auto* results = qobject_cast<TForm2bNTFS*>(&window);
        if (!results)
            return;
        QTreeWidgetItem* root = results->DList()->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i) {
            if (root->child(i)->text(0) == "Documents")
                results->DList()->setCurrentItem(root->child(i));
        }
        if (results->RowCount() > 1)
            results->Row(1)->SetChecked(true);
        // A size of terabytes shows whole.
        results->AddRow({"disk.vhd", "", "", "9999999999999"}, QIcon());
        results->FindEdit()->setText("TXT");
        save(*results, "TForm2bNTFS-results");
        results->ShowProgressArea(true);
        results->SetProgressText(LangText("File", "File", "File") + " 1 / 3");
        results->SetGauge(40);
        save(*results, "TForm2bNTFS-restoring");
        results->ShowProgressArea(false);
    });
    scan.FindEdit()->setText("*.*");
    // The scan lets the event loop run as it starts: the busy window is pictured then.
    QTimer::singleShot(0, &scan, [&] { save(scan, "TForm2aNTFS-scanning"); });
    scan.Button1Click();
    SetModalResponder({});
}
