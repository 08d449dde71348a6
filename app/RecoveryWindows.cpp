// Opening the recovery windows; a placeholder stands in for the window still to come.
#include "app/RecoveryWindows.h"
#include "app/ui/LangText.h"
#include "app/ui/Skin.h"
#include "app/ui/SkinnedWindow.h"
#include "app/ui/TForm2aFAT.h"
#include "app/ui/TForm2bFAT.h"

namespace {

// A box in the look of the information box, named after the window it stands in for.
class PendingWindow : public SkinnedWindow {
public:
    PendingWindow(const QString& formName, const QString& text)
        : SkinnedWindow(MainWindow(), {300, 150}, "infobox", 56, Placement::OnMainWindow) {
        setObjectName(formName);
        AddTitle({14, 11}, QStringLiteral("Tarnwick Lazarine"));
        m_skin->AddLabel("InfoLabel", {10, 56, 280, 52}, text,
                         skin::Font(skin::Face::Verdana, 12, true), skin::kBodyText,
                         Qt::AlignCenter, true);
        auto* button = AddButton("Button1", {110, 114, 85, 25}, "button85",
                                 LangText("Buttons", "Close", "Close"));
        connect(button, &PictureButton::clicked, this, &QDialog::accept);
    }
};

} // namespace

void OpenRecoveryWindow(RecoveryWindow window, const QString& rootFolder) {
    QString formName;
    QString text;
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
    case RecoveryWindow::ScanNtfs:
        formName = "TForm2aNTFS";
        text = QStringLiteral("The MFT scan of %1 opens here.").arg(rootFolder);
        break;
    }
    PendingWindow pending(formName, text);
    pending.ShowModal();
}
