// The NTFS scan window.
#include "app/ui/TForm2aNTFS.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PresetMaskMenu.h"
#include "app/ui/Skin.h"
#include "app/ui/SkinnedWindow.h"
#include "app/ui/SystemScanRuns.h"
#include "app/ui/TForm2bNTFS.h"
#include "ntfs/MftScan.h"
#include "volume/ResultStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

// The copy-files clip shown while a scan runs: a sheet flies from one folder to the other.
class CopyFilesAnimation : public QWidget {
public:
    // Each 60 ms tick moves the frame on, wrapping after kFrames, and repaints. With 16 frames,
    // one flight of the sheet takes about 0.96 s.
    explicit CopyFilesAnimation(QWidget* parent) : QWidget(parent), m_timer(this) {
        setObjectName("FindAnimation");
        setAttribute(Qt::WA_TranslucentBackground);
        m_timer.setInterval(60);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_frame = (m_frame + 1) % kFrames;
            update();
        });
    }
    // Hiding also stops the timer, but m_frame is not reset, so the next Play resumes the flight
    // where it stopped.
    void Play(bool running) {
        setVisible(running);
        if (running)
            m_timer.start();
        else
            m_timer.stop();
    }

protected:
    // Two folders are drawn, at left 4 and at width − 52. With the 200-pixel width set in the
    // window, that puts them at 4 and 148.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int folderWidth = 48;
        const int top = height() - 40;
        for (const int left : {4, width() - folderWidth - 4}) {
            painter.setPen(QColor(0xB0, 0x86, 0x1E));
            painter.setBrush(QColor(0xF6, 0xCB, 0x5A));
            painter.drawRoundedRect(QRectF(left, top, folderWidth, 34), 3, 3);
            painter.drawRoundedRect(QRectF(left, top - 5, 20, 8), 2, 2);
        }
        // The sheet rises from the left folder, arcs over and sinks into the right one.
        const double t = double(m_frame) / (kFrames - 1);
        // t runs from 0 at frame 0 to 1 at frame 15. With width 200, travel is 104 and x goes from
        // 19 to 171.
        const double travel = width() - 2 * folderWidth;
        const double x = 4 + folderWidth / 2.0 - 9 + t * (travel + folderWidth);
        // 4t(1−t) is 0 at both ends and close to 1 mid-flight, so the sheet rises up to 30 pixels
        // above top − 8 and comes back down.
        const double y = top - 8 - 30 * 4 * t * (1 - t);
        painter.setPen(QColor(0x8F, 0xA7, 0xDC));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(x, y, 18, 22));
        // Four text lines on the sheet, 4 pixels apart, each inset 3 pixels on either side.
        for (int line = 0; line < 4; ++line)
            painter.drawLine(QPointF(x + 3, y + 5 + line * 4), QPointF(x + 15, y + 5 + line * 4));
    }

private:
    static constexpr int kFrames = 16;
    QTimer m_timer;
    int m_frame = 0;
};

namespace {

// Client size of the skinned window. The bottom panel fills its height from kBottomPanelTop down,
// which is 83 pixels, enough for the 80-pixel Stop button.
constexpr QSize kClientSize{546, 330};
constexpr int kBottomPanelTop = 247;
constexpr int kButtonSize = 80;
const QColor kDarkBlue(0x00, 0x66, 0x99); // 0x996600 in blue-green-red order
const QColor kBusyGrey(0x80, 0x80, 0x80);
// During a scan, events are pumped at most once every 20 ms or so (see KeepGoing).
constexpr int kPumpMs = 20;

// Only the WindowText role changes; it is used to turn the Find caption grey or blue.
void SetColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// With the English defaults and run 3, this gives "MFT part 3 reading error".
QString MftPartErrorText(std::size_t run) {
    return LangText("NTFS", "Part", "MFT part") + " " + QString::number(run) + " " +
           LangText("NTFS", "ReadingError", "reading error");
}

} // namespace

// A modal, fixed-size dialog. The Skin callback answers true for client points above the mask
// label's top edge, y < 52.
TForm2aNTFS::TForm2aNTFS(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName("TForm2aNTFS");
    setWindowTitle(QStringLiteral("Tarnwick Lazarine"));
    setModal(true);
    const QFont bold = skin::Font(skin::Face::Verdana, 11, true);
    const QColor panelText(0xE4, 0xEC, 0xFF);
    m_skin = new Skin(this, kClientSize, "scan", [this](QPoint clientPos) {
        return clientPos.y() < m_findLabel->geometry().top();
    });

    auto* logo = new QLabel(this);
    logo->setObjectName("LogoImage");
    logo->setGeometry(14, 10, 48, 48);
    logo->setPixmap(skin::Picture("logo48", {48, 48}));
    m_skin->AddLabel("LogoLabel", {70, 18, 200, 30}, QStringLiteral("Tarnwick Lazarine"),
                     skin::Font(skin::Face::ArialBlack, 16, true), skin::kTitleText);

    const QString findText = LangText("Buttons", "Find", "Find");
    m_button1 = m_skin->AddButton("Button1", {452, 10, kButtonSize, kButtonSize}, "tool-find");
    m_button1->AddCaption("Button1Label", {452, 10 + kButtonSize - 20, kButtonSize, 18}, findText,
                          skin::Font(skin::Face::Verdana, 12, true), kDarkBlue);
    m_button1->SetUnderlineOnHover(true);
    m_button1->Face()->setAccessibleName(findText);
    connect(m_button1, &PictureButton::clicked, this, &TForm2aNTFS::Button1Click);

    const QString maskText = LangText("File", "Mask", "File or mask to find");
    m_findLabel = m_skin->AddLabel("FindLabel", {120, 52, 300, 16}, maskText, bold, panelText);
    // The mask starts as "*.*", meaning every name.
    m_findEdit = new QLineEdit(QStringLiteral("*.*"), this);
    m_findEdit->setObjectName("FindEdit");
    m_findEdit->setAccessibleName(maskText);
    m_findEdit->setGeometry(120, 70, 290, 21);
    m_findEdit->setFont(skin::Font(skin::Face::Verdana, 11));
    m_findEdit->setStyleSheet("QLineEdit { background: #FFFFFF; color: #1E2F5C;"
                              " border: 1px solid #8CA5DA; border-radius: 3px; padding: 0 3px; }"
                              "QLineEdit:disabled { background: #E4E9F5; color: #808080; }");
    // Return in the mask box starts a scan just as Find does.
    connect(m_findEdit, &QLineEdit::returnPressed, this, &TForm2aNTFS::Button1Click);
    m_maskButton = m_skin->AddButton("MaskButton", {414, 70, 21, 21}, "scan-mask");
    m_maskButton->Face()->setToolTip(maskText);
    m_maskButton->Face()->setAccessibleName(maskText);
    connect(m_maskButton, &PictureButton::clicked, this, &TForm2aNTFS::MaskButtonClick);

    // The preset menu is tied to m_findEdit.
    m_maskMenu = MakePresetMaskMenu(this, "MaskMenu", "MaskMenuItem", m_findEdit);

    const QFont body = skin::Font(skin::Face::Verdana, 12, true);
    m_skin->AddLabel("Label1a", {40, 122, 250, 20},
                     LangText("Process", "Scanned", "Files scanned:"), body, skin::kBodyText);
    // Label1b and Label2b are the live counters. ShowProgress and RefreshCounts rewrite them.
    m_label1b = m_skin->AddLabel("Label1b", {300, 122, 200, 20}, "0", body, skin::kBodyText);
    m_skin->AddLabel("Label2a", {40, 148, 250, 20},
                     LangText("Process", "Found", "Deleted files found:"), body, skin::kBodyText);
    m_label2b = m_skin->AddLabel("Label2b", {300, 148, 200, 20}, "0", body, skin::kBodyText);
    m_infoLabel =
        m_skin->AddLabel("InfoLabel", {20, 178, 506, 20}, QString(),
                         skin::Font(skin::Face::Verdana, 11), skin::kBodyText, Qt::AlignCenter);
    // Fills the gap between the info line and the bottom panel; hidden until a scan starts.
    m_animation = new CopyFilesAnimation(this);
    m_animation->setGeometry(173, 194, 200, 52);
    m_animation->Play(false);

    m_bottomPanel = new QWidget(this);
    m_bottomPanel->setObjectName("BottomPanel");
    m_bottomPanel->setGeometry(0, kBottomPanelTop, kClientSize.width(),
                               kClientSize.height() - kBottomPanelTop);
    m_bottomPanel->setAutoFillBackground(true);
    m_bottomPanel->setStyleSheet("#BottomPanel { background: #C9D7F6; }");
    // The Stop button lives on the bottom panel, so it hides with it.
    auto* bottomSkin =
        new Skin(m_bottomPanel, m_bottomPanel->size(), QString(), [](QPoint) { return false; });
    bottomSkin->AddLabel("ProgressLabel", {16, 18, 400, 16},
                         LangText("Process", "Message1", "Please wait..."), bold, skin::kBodyText);
    // Holds whole percents, as ShowProgress computes them.
    m_progressBar = new QProgressBar(m_bottomPanel);
    m_progressBar->setObjectName("ProgressBar");
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setGeometry(16, 40, 400, 20);
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #7A8FA8; background: #FFFFFF; }"
                       "QProgressBar::chunk { background: #006699; }"));
    const QString stopText = LangText("Buttons", "Stop", "Stop");
    m_button2 = bottomSkin->AddButton("Button2", {452, 1, kButtonSize, kButtonSize}, "tool-stop");
    m_button2->AddCaption("Button2Label", {452, kButtonSize - 19, kButtonSize, 18}, stopText,
                          skin::Font(skin::Face::Verdana, 12, true), kDarkBlue);
    m_button2->SetUnderlineOnHover(true);
    m_button2->Face()->setAccessibleName(stopText);
    connect(m_button2, &PictureButton::clicked, this, &TForm2aNTFS::Button2Click);
    // Hidden until EnterBusy, so Stop and the gauge appear only during a scan.
    m_bottomPanel->hide();
}

TForm2aNTFS::~TForm2aNTFS() = default;

// Returns RunModal's result, which is the dialog code set by accept or reject.
int TForm2aNTFS::ShowModal() {
    CentreWindow(this, nullptr);
    return RunModal(*this);
}

// Every showing resets the counters, hint, gauge and scanning flag, so a reopened window does not
// show the last scan.
void TForm2aNTFS::showEvent(QShowEvent* event) {
    m_infoLabel->setText(
        LangText("Hint", "Hint3", "Disc scanning takes time depending on its size"));
    m_label1b->setText("0");
    m_label2b->setText("0");
    m_bottomPanel->hide();
    m_progressBar->setValue(0);
    m_scanning = false;
    QDialog::showEvent(event);
}

// While scanning, closing is refused. Only a confirmed Stop clears m_scanning, and only then does
// KeepGoing return false.
void TForm2aNTFS::closeEvent(QCloseEvent* event) {
    if (m_scanning)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Escape or the close button during a scan is ignored in the same way.
void TForm2aNTFS::reject() {
    if (!m_scanning)
        QDialog::reject();
}

void TForm2aNTFS::MaskButtonClick() {
    if (m_scanning)
        return;
    const QRect face = m_maskButton->Face()->geometry();
    // The menu opens at the mask button's bottom-right corner, mapped to screen coordinates.
    m_maskMenu->popup(mapToGlobal(face.bottomRight()));
}

// m_filedPathShown starts true, so the info line keeps its hint until the first path is filed. The
// pump timer starts here.
void TForm2aNTFS::EnterBusy() {
    m_animation->Play(true);
    m_progressBar->setValue(0);
    m_percent = 0;
    m_label1b->setText("0");
    m_label2b->setText("0");
    m_findEdit->setEnabled(false);
    m_bottomPanel->show();
    SetColour(m_button1->Caption(), kBusyGrey);
    SetFindButtonLive(false);
    m_scanning = true;
    m_lastFiledPath.clear();
    m_filedPathShown = true;
    m_sincePump.start();
    // Runs last, so the panel and grey caption paint before the scan blocks this thread.
    QApplication::processEvents();
}

// m_scanning is cleared first, so close and Escape work again.
void TForm2aNTFS::LeaveBusy() {
    m_scanning = false;
    m_findEdit->setEnabled(true);
    m_bottomPanel->hide();
    m_animation->Play(false);
    SetColour(m_button1->Caption(), kDarkBlue);
    SetFindButtonLive(true);
    m_infoLabel->setText(QString());
}

// While a scan runs the Find button neither highlights nor takes clicks.
void TForm2aNTFS::SetFindButtonLive(bool live) {
    // Any highlight is dropped first. Then face and caption both let mouse events pass through
    // while not live, so clicks do nothing.
    m_button1->SetHighlighted(false);
    for (QWidget* part :
         {static_cast<QWidget*>(m_button1->Face()), static_cast<QWidget*>(m_button1->Caption())})
        part->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
}

// The path is drawn only once per change, elided in the middle to the label's width, so a long
// path keeps its drive and its file name.
void TForm2aNTFS::RefreshCounts() {
    m_label2b->setText(QString::number(DeletedFound));
    if (!m_filedPathShown) {
        const QString path = QString::fromStdString(m_lastFiledPath);
        m_infoLabel->setText(
            m_infoLabel->fontMetrics().elidedText(path, Qt::ElideMiddle, m_infoLabel->width()));
        m_filedPathShown = true;
    }
}

// Called by the scan at each step. Repainting and input happen only inside this pump, so Stop is
// seen at the next step after the confirmation.
bool TForm2aNTFS::KeepGoing() {
    // Counted from the start of the last pump, so events wait no longer than kPumpMs.
    if (m_sincePump.elapsed() >= kPumpMs) {
        m_sincePump.restart();
        RefreshCounts();
        QApplication::processEvents();
    }
    return m_scanning;
}

// Labels are rewritten only when the whole percent changes. For example, 37,000 of 120,000 gives
// 30, and nothing is redrawn until 31. A total of 0 gives 0.
void TForm2aNTFS::ShowProgress(std::uint64_t done, std::uint64_t total) {
    const int percent = total == 0 ? 0 : int(done * 100 / total);
    if (percent == m_percent)
        return;
    m_percent = percent;
    m_progressBar->setValue(percent);
    m_label1b->setText(QString::number(FilesScanned));
}

// A mask that is empty or all spaces is refused before anything starts. Otherwise the system scan
// runs beside ScanMft, which blocks here and pumps events through the hooks.
void TForm2aNTFS::Button1Click() {
    if (m_scanning)
        return;
    const QString mask = m_findEdit->text();
    if (mask.trimmed().isEmpty()) {
        ShowInfoBox(LangText("File", "Message11", "File or mask to find is empty !"));
        return;
    }
    EnterBusy();
    m_tree.Clear();
    const SystemScanRun systemScan = StartSystemScan();
    StepHooks hooks;
    hooks.keepGoing = [this] { return KeepGoing(); };
    // The gauge follows the record loop, then the tree building after it.
    hooks.progress = [this](std::uint64_t done, std::uint64_t total, const std::string&) {
        ShowProgress(done, total);
    };
    const MftScanResult result =
        ScanMft(mask.toStdString(), m_tree, hooks, [this](const std::string& path) {
            if (path != m_lastFiledPath) {
                m_lastFiledPath = path;
                m_filedPathShown = false;
            }
        });
    // A last refresh, since the final pump may have come up to 20 ms before the scan ended.
    RefreshCounts();
    m_label1b->setText(QString::number(FilesScanned));
    LeaveBusy();
    // Runs after LeaveBusy and before any message. With Close, a showing caution window is hidden
    // before the results window opens.
    EndSystemScan(systemScan, CautionAtScanEnd::Close);
    // A bad mask or no memory returns without accept, so the window stays open for another try.
    switch (result.outcome) {
    case MftScanOutcome::BadMask:
        ShowInfoBox(LangText("File", "MaskInvalid", "This file mask cannot be used !"));
        return;
    case MftScanOutcome::OutOfMemory:
        ShowInfoBox(LangText("NTFS", "NoMemory", "Not enough memory to read the MFT !"));
        return;
    default:
        break;
    }
    // Records that could not be read were passed over; the finds stand.
    if (result.unreadableRecords > 0)
        ShowInfoBox(MftPartErrorText(result.firstDamagedRun));
    // Damaged folder records do not end the scan; the user is only told where such files are
    // listed.
    if (result.damage.Any())
        ShowInfoBox(LangText("NTFS", "DamagedFolders",
                             "Some MFT records of this drive are damaged: files whose folders "
                             "cannot be told are listed under \"Unknown Deleted Folder\" !"));
    ShowResults();
}

// Both cases end with accept: with finds the results window is shown first, otherwise the "Found
// 0" box.
void TForm2aNTFS::ShowResults() {
    if (DeletedFound > 0)
        OpenResultsWindow();
    else
        ShowInfoBox(LangText("Process", "NotFound", "Found 0 deleted files on this drive!"));
    accept();
}

// The scan window hides first. The results window lives on this stack, with this window's parent
// and m_tree, until its modal loop returns.
void TForm2aNTFS::OpenResultsWindow() {
    hide();
    TForm2bNTFS results(m_tree, parentWidget());
    results.ShowModal();
}

// During a scan, a Yes only clears m_scanning; the scan ends at its next KeepGoing. Outside a
// scan, Stop opens the results window if anything was found, then accepts.
void TForm2aNTFS::Button2Click() {
    if (m_scanning) {
        if (AskYesNo(LangText("Process", "Message2", "Terminate process ?")) == Answer::Yes)
            m_scanning = false;
        return;
    }
    if (DeletedFound > 0)
        OpenResultsWindow();
    accept();
}
