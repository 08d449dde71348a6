// The information viewer.
#include "app/ui/TForm3.h"
#include "app/AppState.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/Skin.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSaveFile>

// Guarded pointer: Qt sets it to null by itself once the TForm3 it points to is destroyed, so a
// caller can test it before use.
QPointer<TForm3> Form3;

namespace {
// Given both to the base window's constructor and to InfoList's y, so the two always agree on
// where the list starts.
constexpr int kInfoListTop = 73;
}

TForm3::TForm3(QWidget* parent)
    : SkinnedWindow(parent, {400, 400}, "viewer", kInfoListTop, Placement::OnMainWindow) {
    setObjectName("TForm3");
    AddTitle({12, 4}, LangText("Buttons", "Preview", "Preview"));

    // Read-only with no wrapping, so a long line scrolls sideways and is never split; the widget
    // only shows text, while m_lines holds what Save writes.
    m_infoList = new QPlainTextEdit(this);
    m_infoList->setObjectName("InfoList");
    m_infoList->setGeometry(1, kInfoListTop, 398, 224);
    m_infoList->setReadOnly(true);
    m_infoList->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_infoList->setFont(skin::Font(skin::Face::Verdana, 11));
    m_infoList->setFrameShape(QFrame::NoFrame);
    m_infoList->setStyleSheet("QPlainTextEdit { background: #FFFFFF; color: #1E2F5C;"
                              " border-top: 1px solid #B7C6EA; border-bottom: 1px solid #B7C6EA;"
                              " selection-background-color: #CFE0FF; selection-color: #000080; }");
    // The viewport is a separate child widget that covers the editor's inside and gets the mouse
    // events itself, so it is registered as well as the editor.
    m_skin->AddHoverResetArea(m_infoList);
    m_skin->AddHoverResetArea(m_infoList->viewport());

    auto* image1 = new QLabel(this);
    image1->setObjectName("Image1");
    image1->setGeometry(12, 308, 17, 17);
    image1->setPixmap(skin::Picture("info17", {17, 17}));
    m_infoLabel = m_skin->AddLabel("InfoLabel", {32, 310, 352, 38}, QString(),
                                   skin::Font(skin::Face::Verdana, 11), skin::kBodyText,
                                   Qt::AlignLeft | Qt::AlignVCenter, true);

    m_button1 =
        AddButton("Button1", {140, 362, 120, 25}, "button120", LangText("Buttons", "Save", "Save"));
    // Close just accepts the dialog; the text is kept until the next Clear.
    m_button2 = AddButton("Button2", {268, 362, 120, 25}, "button120",
                          LangText("Buttons", "Close", "Close"));
    m_button1->SetUnderlineOnHover(true);
    m_button2->SetUnderlineOnHover(true);
    connect(m_button1, &PictureButton::clicked, this, &TForm3::Button1Click);
    connect(m_button2, &PictureButton::clicked, this, &QDialog::accept);
}

// The widget and m_lines are cleared together because Save writes m_lines, not the widget's text;
// the summary label is left as it is.
void TForm3::Clear() {
    m_lines.clear();
    m_infoList->clear();
}

void TForm3::SetSummary(const QString& text) {
    m_infoLabel->setText(text);
}

// Each line goes into both stores at once, which keeps the shown text and the saved text in step.
void TForm3::AddLine(const QString& line) {
    m_lines.append(line);
    m_infoList->appendPlainText(line);
}

void TForm3::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    // Runs after the base show, so the view opens at the first line and the keyboard scrolls the
    // list straight away.
    m_infoList->moveCursor(QTextCursor::Start);
    m_infoList->setFocus();
}

void TForm3::Button1Click() {
    const QString chosen =
        Host().saveTextFile(this, QString::fromStdString(ProgramFolder), m_lastFileName);
    // An empty result means the dialog was cancelled, and then nothing is written and the
    // remembered name stays as it was.
    if (chosen.isEmpty())
        return;
    const QString fileName = WithTextExtension(chosen);
    // Remembered even when the write fails, so the next Save opens at the same name.
    m_lastFileName = fileName;
    QString error;
    if (!WriteTextLines(fileName, m_lines, error))
        Host().showError(this, error);
}

QString WithTextExtension(const QString& fileName) {
    // The suffix comes from the file name only: "report" becomes "report.txt", while "report.log"
    // stays as it is.
    return QFileInfo(fileName).suffix().isEmpty() ? fileName + ".txt" : fileName;
}

bool WriteTextLines(const QString& fileName, const QStringList& lines, QString& error) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file whole.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        for (const QString& line : lines) {
            // Each line is followed by CR LF, the last one too: {"a","b"} gives "a\r\nb\r\n", and
            // an empty list gives an empty file.
            file.write(line.toUtf8());
            file.write("\r\n", 2);
        }
        if (file.commit())
            return true;
    }
    // Reached when either open or commit fails; errorString() then holds the reason.
    error = QStringLiteral("Cannot write the file %1: %2")
                .arg(QDir::toNativeSeparators(fileName), file.errorString());
    return false;
}
