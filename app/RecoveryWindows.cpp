// Opening the recovery windows.
#include "app/RecoveryWindows.h"
#include "app/ui/ExfatRecoveryWindow.h"
#include "app/ui/SkinnedWindow.h"
#include "app/ui/TForm2aFAT.h"
#include "app/ui/TForm2aNTFS.h"
#include "app/ui/TForm2bFAT.h"

#include <QTimer>

// Form2aFAT and Form2bFAT are created once with the main window as parent and then reused across
// calls. The exFAT and NTFS windows are built on the stack for each call and destroyed when
// ShowModal returns.
void OpenRecoveryWindow(RecoveryWindow window, const QString& rootFolder) {
    switch (window) {
    case RecoveryWindow::BrowseFat:
        if (!Form2aFAT)
            Form2aFAT = new TForm2aFAT(MainWindow());
        Form2aFAT->SetRoot(rootFolder);
        Form2aFAT->ActivateForm();
        Form2aFAT->ShowModal();
        return;
    case RecoveryWindow::FindFat:
        if (!Form2bFAT)
            Form2bFAT = new TForm2bFAT(MainWindow());
        Form2bFAT->ShowForm(rootFolder);
        Form2bFAT->ShowModal();
        return;
    case RecoveryWindow::FindExfat: {
        ExfatRecoveryWindow exfatWindow(MainWindow(), ExfatRecoveryWindow::Mode::Find);
        exfatWindow.ShowForm(rootFolder);
        exfatWindow.ShowModal();
        return;
    }
    case RecoveryWindow::BrowseExfat: {
        ExfatRecoveryWindow exfatWindow(MainWindow());
        // The search runs once the window shows, so its progress and Stop can be seen.
        QTimer::singleShot(0, &exfatWindow, [&exfatWindow, rootFolder] {
            if (!exfatWindow.SearchDrive(rootFolder))
                exfatWindow.close();
        });
        exfatWindow.ShowModal();
        return;
    }
    case RecoveryWindow::ScanNtfs: {
        TForm2aNTFS scan(MainWindow());
        scan.ShowModal();
        return;
    }
    }
}
