// The options window.
#include "app/ui/TForm4.h"
#include "app/AppState.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

// Guarded pointer that Qt sets to null by itself once the options window is destroyed.
QPointer<TForm4> Form4;

namespace {

// Given both to the base window's constructor and to Edit1's y, so the two agree.
constexpr int kEditTop = 80;
// Written by every PickRestoreFolder call and read by SharedPreselection; it stays empty until the
// first call, and also when the last starting folder was not an existing folder.
QString g_sharedPreselection;

} // namespace

TForm4::TForm4(QWidget* parent)
    : SkinnedWindow(parent, {320, 174}, "options", kEditTop, Placement::OnMainWindow) {
    setObjectName("TForm4");
    QLabel* title = AddTitle({12, 12}, LangText("Buttons", "Options", "Options"));
    m_label1 = m_skin->AddLabel("Label1", {96, 8, 185, 65},
                                LangText("File", "Select2", "Select folder to save restored files"),
                                skin::Font(skin::Face::Verdana, 11), QColor(0xE4, 0xEC, 0xFF),
                                Qt::AlignLeft | Qt::AlignBottom, true);

    m_edit1 = new QLineEdit(this);
    m_edit1->setObjectName("Edit1");
    m_edit1->setGeometry(8, kEditTop, 275, 21);
    // Read-only, so the folder can be changed only through the "..." picker.
    m_edit1->setReadOnly(true);
    m_edit1->setFont(skin::Font(skin::Face::Verdana, 11));
    m_edit1->setStyleSheet("QLineEdit { background: #FFFFFF; color: #1E2F5C;"
                           " border: 1px solid #8CA5DA; border-radius: 3px; padding: 0 3px; }");

    m_button1 = AddButton("Button1", {287, 79, 25, 25}, "button25", "...");
    m_reportCheck = new QCheckBox(LangText("File", "ReportOption", "Write a restore report"), this);
    m_reportCheck->setObjectName("ReportCheck");
    m_reportCheck->setAccessibleName(m_reportCheck->text());
    m_reportCheck->setGeometry(8, 110, 304, 20);
    m_reportCheck->setFont(skin::Font(skin::Face::Verdana, 10));
    m_reportCheck->setStyleSheet(skin::CheckBoxStyle());
    m_button2 =
        AddButton("Button2", {34, 138, 120, 25}, "button120", LangText("Buttons", "Save", "Save"));
    m_button3 = AddButton("Button3", {162, 138, 120, 25}, "button120",
                          LangText("Buttons", "Close", "Close"));
    connect(m_button1, &PictureButton::clicked, this, &TForm4::Button1Click);
    connect(m_button2, &PictureButton::clicked, this, &TForm4::Button2Click);
    connect(m_button3, &PictureButton::clicked, this, &TForm4::Button3Click);

    // For these two Language values, the title's font is set to skin::kTenPointPixels and the
    // label is then resized to fit its text.
    if (Language == 2 || Language == 4) {
        skin::SetFontPixels(title, skin::kTenPointPixels);
        title->adjustSize();
    }
}

// Whatever was picked and not saved is dropped when the window shows again.
void TForm4::showEvent(QShowEvent* event) {
    // Reloaded from the stored settings on every show, before the base show, so the window never
    // opens with an old unsaved choice.
    m_edit1->setText(QString::fromStdString(SaveDir));
    m_reportCheck->setChecked(WriteRestoreReport);
    SkinnedWindow::showEvent(event);
}

void TForm4::Button1Click() {
    // The picker starts at the folder shown now, and hands that same text back on cancel, so the
    // edit keeps its value.
    m_edit1->setText(PickRestoreFolder(m_label1->text(), m_edit1->text()));
}

void TForm4::Button2Click() {
    // SaveDir is updated in memory first and then stored, and the report box is stored as well;
    // only after that does the dialog close with accept.
    SaveDir = m_edit1->text().toStdString();
    StoreSaveDir(SaveDir);
    StoreWriteRestoreReport(m_reportCheck->isChecked());
    accept();
}

void TForm4::Button3Click() {
    reject();
}

QString PickRestoreFolder(const QString& title, const QString& initialFolder) {
    // This is set before the dialog opens, so it changes even when the user then cancels.
    g_sharedPreselection = QFileInfo(initialFolder).isDir() ? initialFolder : QString();
    const QString chosen =
        Host().pickFolder(QApplication::activeWindow(), title, g_sharedPreselection);
    // On cancel, or when the choice is not a folder, initialFolder is returned unchanged, even if
    // it is not a folder itself.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return initialFolder;
    // On Windows, "C:/a/b/../c/" becomes "C:\a\c": cleanPath drops the "..", the repeated
    // separators and the trailing slash.
    return QDir::toNativeSeparators(QDir::cleanPath(chosen));
}

QString SharedPreselection() {
    return g_sharedPreselection;
}
