// Opening the recovery windows.
#include "app/RecoveryWindows.h"
#include "app/ui/SkinnedWindow.h"
#include "app/ui/TForm2aFAT.h"
#include "app/ui/TForm2aNTFS.h"
#include "app/ui/TForm2bFAT.h"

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
    case RecoveryWindow::ScanNtfs: {
        TForm2aNTFS scan(MainWindow());
        scan.ShowModal();
        return;
    }
    }
}
