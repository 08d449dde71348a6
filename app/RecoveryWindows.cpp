// Opening the recovery windows; placeholders stand in for the windows still to come.
#include "app/RecoveryWindows.h"
#include "app/ui/LangText.h"
#include "app/ui/Skin.h"
#include "app/ui/SkinnedWindow.h"
#include "app/ui/TForm2aNTFS.h"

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
        formName = "TForm2aFAT";
        text = QStringLiteral("The folder browser of %1 opens here.").arg(rootFolder);
        break;
    case RecoveryWindow::FindFat:
        formName = "TForm2bFAT";
        text = QStringLiteral("The search of %1 opens here.").arg(rootFolder);
        break;
    case RecoveryWindow::ScanNtfs: {
        TForm2aNTFS scan(MainWindow());
        scan.ShowModal();
        return;
    }
    }
    PendingWindow pending(formName, text);
    pending.ShowModal();
}
