// The main window.
#include "app/TForm1.h"
#include "app/AppState.h"
#include "app/DeviceWatcher.h"
#include "app/RecoveryWindows.h"
#include "app/ui/HintWindows.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/Skin.h"
#include "app/ui/SystemScanRuns.h"
#include "app/ui/TForm4.h"
#include "app/ui/TForm5.h"
#include "app/ui/TForm7a.h"
#include "app/ui/TForm8a.h"
#include "platform/Drives.h"
#include "platform/ImageContainer.h"
#include "platform/RawDevice.h"
#include "volume/Unit0.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>
#include <QUrl>

// QPointer becomes null by itself once the main window is destroyed.
QPointer<TForm1> Form1;

namespace {

constexpr QSize kClientSize{316, 360};
constexpr QSize kDriveIconSize{48, 48};
// The pixels left of the info button where dragging stops, so a press near the title buttons does
// not start a move.
constexpr int kTitleButtonGap = 8;

// The help file as the shell opens it: a plain path, or a file URL that points at `section`.
QString HelpTarget(const QString& helpFile, const std::string& section) {
    if (section.empty())
        return helpFile;
    QUrl url = QUrl::fromLocalFile(helpFile);
    url.setFragment(QString::fromStdString(section));
    return url.toString(QUrl::FullyEncoded);
}

// Client coordinates of the skin, inside kClientSize.
const QRect kDriveLabelRect{4, 81, 141, 14};
const QRect kDriveListRect{4, 96, 141, 225};
const QRect kBevelRect{148, 128, 161, 193};
const QRect kBannerRect{64, 334, 190, 14};

struct ActionLayout {
    const char* name;
    const char* faces;
    QRect icon;
    QPoint label;
    const char* key;
};
constexpr QSize kActionIconSize{120, 25};
constexpr QSize kActionLabelSize{82, 16};
// The order must match the handlers array in the constructor: entry i becomes ActionIcon(i+1) and
// is wired to Action(i+1)Click. m_actionIcons[0] is Browse, which InfoListClick hides for NTFS.
const std::array<ActionLayout, 4> kActions{{
    {"ActionIcon1", "action-browse", {{169, 166}, kActionIconSize}, {210, 170}, "Browse"},
    {"ActionIcon2", "action-find", {{169, 202}, kActionIconSize}, {202, 206}, "Find"},
    {"ActionIcon3", "action-options", {{169, 238}, kActionIconSize}, {202, 242}, "Options"},
    {"ActionIcon4", "action-help", {{169, 274}, kActionIconSize}, {194, 278}, "Help"},
}};

// Keeps only local-file URLs. Null data, or only remote URLs, gives an empty list, which makes
// eventFilter leave the drag alone.
QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("TForm1");
    setWindowTitle(QStringLiteral("Tarnwick Lazarine"));
    setWindowIcon(QIcon(skin::Picture("logo48", {48, 48})));
    setFont(skin::Font(skin::Face::Arial, 11));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, skin::kMainBackground);
    colours.setColor(QPalette::WindowText, skin::kNavy);
    setPalette(colours);

    // The band above the drive label drags the window, except next to the three title buttons.
    m_skin = new Skin(this, kClientSize, "main", [this](QPoint clientPos) {
        // This predicate reads m_driveLabel and m_infoButton, which are created further down, so
        // it must not run before they exist. With the label at y 81 and the info button at x 268,
        // presses above y 81 and left of x 260 drag the window.
        return clientPos.y() < m_driveLabel->y() &&
               clientPos.x() < m_infoButton->Face()->x() - kTitleButtonGap;
    });

    auto* bevel = new QFrame(this);
    bevel->setObjectName("Bevel1");
    bevel->setGeometry(kBevelRect);
    bevel->setStyleSheet("QFrame#Bevel1 { background: rgba(255, 255, 255, 110);"
                         " border: 1px solid #A9BCE8; border-radius: 8px; }");

    m_skin->SetButtonsTakeFocus(true);
    m_infoButton = m_skin->AddButton("InfoButton", {268, 2, 12, 12}, "title-info");
    m_minimizeButton = m_skin->AddButton("MinimizeButton", {282, 2, 12, 12}, "title-minimize");
    m_closeButton = m_skin->AddButton("CloseButton", {296, 2, 12, 12}, "title-close");
    m_infoButton->Face()->setAccessibleName(QStringLiteral("About"));
    m_minimizeButton->Face()->setAccessibleName(QStringLiteral("Minimize"));
    // Only the close button's accessible name comes from the language file; the other two stay in
    // English.
    m_closeButton->Face()->setAccessibleName(LangText("Buttons", "Close", "Close"));
    connect(m_infoButton, &PictureButton::clicked, this, &TForm1::InfoButtonClick);
    connect(m_minimizeButton, &PictureButton::clicked, this, &TForm1::MinimizeButtonClick);
    connect(m_closeButton, &PictureButton::clicked, this, &TForm1::CloseButtonClick);

    m_driveLabel = m_skin->AddLabel("DriveLabel", kDriveLabelRect,
                                    LangText("Drive", "Message1", "Select a drive"),
                                    skin::Font(skin::Face::Arial, 11), skin::kNavy);
    GrowToFitText(m_driveLabel);

    // Drive "A:" gets the floppy picture, every other drive the disk picture (see BuildDriveList).
    m_driveImageA = QIcon(skin::Picture("drive-floppy", kDriveIconSize));
    m_driveImageC = QIcon(skin::Picture("drive-disk", kDriveIconSize));
    m_driveList = new QListWidget(this);
    m_driveList->setObjectName("DriveList");
    m_driveList->setGeometry(kDriveListRect);
    m_driveList->setViewMode(QListView::IconMode);
    m_driveList->setFlow(QListView::LeftToRight);
    m_driveList->setIconSize(kDriveIconSize);
    m_driveList->setGridSize({60, 70});
    m_driveList->setMovement(QListView::Static);
    m_driveList->setResizeMode(QListView::Adjust);
    m_driveList->setWrapping(true);
    m_driveList->setWordWrap(true);
    m_driveList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_driveList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_driveList->setDragDropMode(QAbstractItemView::NoDragDrop);
    // The list's own drag and drop is off, yet its viewport accepts drops. eventFilter handles
    // those drops and attaches the dropped files as images.
    m_driveList->viewport()->setAcceptDrops(true);
    m_driveList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_driveList->setStyleSheet(
        "QListWidget { background: #FFFFFF; color: #000080; border: 1px solid #A9BCE8;"
        " border-radius: 6px; padding: 2px; outline: 0; }"
        "QListWidget::item { border-radius: 5px; padding-top: 3px; }"
        "QListWidget::item:hover { background: #EEF3FF; }"
        "QListWidget::item:selected { background: #CFE0FF; color: #000080; }");
    // Drags, drops and left-button releases on the list reach eventFilter before the list sees
    // them.
    m_driveList->viewport()->installEventFilter(this);
    connect(m_driveList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TForm1::DriveListSelectItem);
    connect(m_driveList, &QWidget::customContextMenuRequested, this, &TForm1::ShowDriveListMenu);

    using Handler = void (TForm1::*)();
    const std::array<Handler, 4> handlers{&TForm1::Action1Click, &TForm1::Action2Click,
                                          &TForm1::Action3Click, &TForm1::Action4Click};
    for (std::size_t i = 0; i < kActions.size(); ++i) {
        const ActionLayout& action = kActions[i];
        auto* button = m_skin->AddButton(action.name, action.icon, action.faces);
        // The key doubles as the fallback text, so a missing language entry shows the English key
        // ("Browse", "Find", …).
        button->AddCaption(QStringLiteral("ActionLabel%1").arg(i + 1),
                           QRect(action.label, kActionLabelSize),
                           LangText("Buttons", action.key, action.key),
                           skin::Font(skin::Face::Arial, 13), skin::kActionText);
        GrowToFitText(button->Caption());
        connect(button, &PictureButton::clicked, this, handlers[i]);
        m_actionIcons[i] = button;
    }

    QFont bannerFont = skin::Font(skin::Face::Arial, 11, true);
    bannerFont.setUnderline(true);
    m_bannerLabel = m_skin->AddLabel("BannerLabel", kBannerRect,
                                     QStringLiteral("Play Free Games from Tarnwick !"), bannerFont,
                                     skin::kNavy, Qt::AlignCenter);
    m_bannerLabel->setAccessibleName(m_bannerLabel->text());
    OnClick(m_bannerLabel, [this] { BannerLabelClick(); });

    // The keyboard starts on the drive list, goes on to the actions and the banner, then to the
    // title buttons.
    m_driveList->setFocus();
    QWidget* previous = m_driveList;
    // Each setTabOrder call links the previous widget to the next, giving the chain drive list →
    // four actions → banner → info → minimize → close.
    const std::initializer_list<QWidget*> tabOrder{m_actionIcons[0]->Face(),
                                                   m_actionIcons[1]->Face(),
                                                   m_actionIcons[2]->Face(),
                                                   m_actionIcons[3]->Face(),
                                                   m_bannerLabel,
                                                   m_infoButton->Face(),
                                                   m_minimizeButton->Face(),
                                                   m_closeButton->Face()};
    for (QWidget* next : tabOrder) {
        setTabOrder(previous, next);
        previous = next;
    }

    // Device changes rebuild the drive list through DeviceChange and ActivateForm.
    m_deviceWatcher = new DeviceWatcher(this);
    connect(m_deviceWatcher, &DeviceWatcher::changed, this, &TForm1::DeviceChange);
    SetMainWindow(this);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centring and the first drive list happen only on the first show, not when the window is
    // restored from minimized.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    CentreWindow(this, nullptr);
    ActivateForm();
}

void TForm1::ActivateForm() {
    // BuildDriveList calls processEvents, so a device change can re-enter here mid-build. The
    // re-entrant call only sets m_rebuildPending, and the loop then builds again. Two changes
    // during one build still cause just one extra rebuild.
    if (m_rebuilding) {
        m_rebuildPending = true;
        return;
    }
    m_rebuilding = true;
    do {
        m_rebuildPending = false;
        BuildDriveList();
    } while (m_rebuildPending);
    m_rebuilding = false;
}

void TForm1::DeviceChange() {
    ActivateForm();
}

void TForm1::BuildDriveList() {
    ++m_rebuildCount;
    {
        // The blocker keeps clearing from emitting selectionChanged, which would otherwise set
        // m_selectedDriveIndex from the deselected rows.
        const QSignalBlocker blocker(m_driveList->selectionModel());
        m_driveList->clear();
    }
    // DriveStrings is refilled in step with the list, so row i is always DriveStrings[i], as
    // SelectedDrive relies on.
    DriveStrings.clear();
    for (const platform::DriveInfo& drive : platform::DriveTable::Enumerate()) {
        // Device changes and timers are served while the list fills; clicks wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // An optional callback run once per drive while the list is built.
        if (m_stepHook)
            m_stepHook();
        DriveStrings.push_back(drive.letter);
        auto* item = new QListWidgetItem(drive.letter == "A:" ? m_driveImageA : m_driveImageC,
                                         QString::fromStdString(drive.letter));
        item->setToolTip(QDir::toNativeSeparators(QString::fromStdString(drive.backingPath)));
        // Adding an item must not change m_selectedDriveIndex either.
        const QSignalBlocker blocker(m_driveList->selectionModel());
        m_driveList->addItem(item);
    }
    // After every rebuild no drive is chosen, so Browse and Find report NoDriveSelected until the
    // user picks one again.
    m_selectedDriveIndex = -1;
}

// The index of the item of the event, for a selection and a deselection alike.
void TForm1::DriveListSelectItem(const QItemSelection& selected, const QItemSelection& deselected) {
    // m_selectedDriveIndex is reset only by BuildDriveList. A deselection therefore keeps the
    // deselected drive as the target of the actions.
    if (!selected.indexes().isEmpty())
        m_selectedDriveIndex = selected.indexes().constFirst().row();
    else if (!deselected.indexes().isEmpty())
        m_selectedDriveIndex = deselected.indexes().constFirst().row();
}

// Runs on a left-button release in the list. The selection has already changed on the press, so
// SelectedDrive returns the clicked drive.
void TForm1::InfoListClick() {
    const QString drive = SelectedDrive();
    if (drive.isEmpty())
        return;
    Geometry.CurrentDrive = drive.toStdString();
    Geometry.FileSystemCode = DetectFileSystem(Geometry.CurrentDrive);
    // Browse is a FAT action: an NTFS drive does not offer it.
    m_actionIcons[0]->SetVisible(Geometry.FileSystemCode != 64);
}

QString TForm1::SelectedDrive() const {
    // A negative or stale index, such as -1 after a rebuild, gives an empty string.
    if (m_selectedDriveIndex < 0 ||
        static_cast<std::size_t>(m_selectedDriveIndex) >= DriveStrings.size())
        return QString();
    return QString::fromStdString(DriveStrings[static_cast<std::size_t>(m_selectedDriveIndex)]);
}

// An outcome that has a message key is a refusal and shows its text. Every other outcome opens a
// window. `find` matters only for exFAT, where Browse and Find share one outcome.
void TForm1::RunAction(DriveOutcome outcome, bool find) {
    const OutcomeText message = MessageOf(outcome);
    if (message.key) {
        // A refused action leaves the list and its selection as they are. A drive that cannot
        // be opened also says which device and the system's reason.
        QString text = LangText(message.section, message.key, message.defaultText);
        // The device and system reason are appended only for NoPermission and DriveNotFound, and
        // only when OpenFailureDetail finds an opening failure.
        if (outcome == DriveOutcome::NoPermission || outcome == DriveOutcome::DriveNotFound) {
            const std::string detail = OpenFailureDetail(SelectedDrive().toStdString());
            if (!detail.empty())
                text += "\n" + QString::fromStdString(detail);
        }
        ShowInfoBox(text);
        return;
    }
    // The window gets the drive's root folder: "C:" becomes "C:\".
    const QString root = QString::fromStdString(Geometry.CurrentDrive) + "\\";
    switch (outcome) {
    case DriveOutcome::OpenBrowse:
        OpenRecoveryWindow(RecoveryWindow::BrowseFat, root);
        break;
    case DriveOutcome::OpenFatSearch:
        // With ShowHint off, the hint is skipped and the search window opens straight away.
        if (ShowHint)
            ShowBrowseHint();
        OpenRecoveryWindow(RecoveryWindow::FindFat, root);
        break;
    case DriveOutcome::OpenNtfsScan:
        OpenRecoveryWindow(RecoveryWindow::ScanNtfs, root);
        break;
    case DriveOutcome::OpenExfat:
        OpenRecoveryWindow(find ? RecoveryWindow::FindExfat : RecoveryWindow::BrowseExfat, root);
        break;
    default:
        break;
    }
    // Runs after the modal window has closed; the rebuild picks up drive changes and clears the
    // selection.
    ActivateForm();
}

void TForm1::Action1Click() {
    RunAction(PrepareBrowse(SelectedDrive().toStdString()), false);
}

void TForm1::Action2Click() {
    RunAction(PrepareFind(SelectedDrive().toStdString()), true);
}

void TForm1::Action3Click() {
    // The options window is created once and reused. ShowModal blocks, so the drive list is
    // rebuilt only after it closes.
    if (!Form4)
        Form4 = new TForm4(this);
    Form4->ShowModal();
    ActivateForm();
}

void TForm1::Action4Click() {
    // The help file lives in ProgramFolder. With Language 3, HelpSectionOf gives "fr" and the
    // international help opens at #fr; Language 1 opens Lazarine.html at its top.
    const QString help =
        QDir(QString::fromStdString(ProgramFolder)).filePath(QString::fromStdString(HelpFileName));
    if (QFileInfo(help).isFile())
        Host().shellOpen(HelpTarget(help, HelpSectionOf(Language)));
    else
        ShowInfoBox(LangText("Messages", "HelpNotFound", "Help file not found !"));
}

void TForm1::InfoButtonClick() {
    if (!Form5)
        Form5 = new TForm5(this);
    Form5->ShowModal();
    ActivateForm();
}

void TForm1::MinimizeButtonClick() {
    showMinimized();
}

void TForm1::CloseButtonClick() {
    close();
}

void TForm1::BannerLabelClick() {
    Host().shellOpen(QString::fromStdString(BannerLink));
}

// Each path is tried on its own: a refused path shows its reason and the loop moves on. A damaged
// image stays attached with a warning. The drive list is rebuilt once, after all paths.
void TForm1::AttachImages(const QStringList& paths) {
    for (const QString& path : paths) {
        using Error = platform::DriveTable::AttachError;
        Error error = Error::None;
        // An empty return means the image was not attached; `error` then holds the reason.
        if (platform::DriveTable::AttachImage(path.toStdString(), {}, &error).empty()) {
            ShowAttachRefusal(path, platform::DriveTable::AttachErrorText(error));
            continue;
        }
        if (const std::string damage = platform::ImageDamage(path.toStdString()); !damage.empty())
            ShowInfoBox(LangText("Drive", "ImageDamaged",
                                 "This disk image is damaged: what cannot be read counts as "
                                 "unreadable sectors !") +
                        "\n\n" + path + ": " + QString::fromStdString(damage));
    }
    ActivateForm();
}

// Shows one refusal box per image, in the order of `failures`.
void TForm1::ReportImagesLeftOut(const std::vector<platform::ImageAttachFailure>& failures) {
    for (const auto& failure : failures)
        ShowAttachRefusal(QString::fromStdString(failure.path), failure.reason);
}

void TForm1::ShowAttachRefusal(const QString& path, const std::string& reason) {
    ShowInfoBox(LangText("Drive", "Message11", "This disk image cannot be attached !") + "\n\n" +
                path + ": " + QString::fromStdString(reason));
}

void TForm1::ShowDriveListMenu(const QPoint& position) {
    QMenu menu(this);
    const QString title = LangText("Drive", "AttachImage", "Attach disk image…");
    menu.addAction(title, this, [this, title] {
        // An empty file choice (cancel) attaches nothing and leaves the list as it is.
        const QStringList files = Host().openImageFiles(this, title);
        if (!files.isEmpty())
            AttachImages(files);
    });
    // The position arrives in viewport coordinates, so it is mapped from the viewport, not from
    // the list.
    menu.exec(m_driveList->viewport()->mapToGlobal(position));
}

// CloseForm: the system scans end before the shared objects go, the exit windows still read the
// language file, which goes last.
void TForm1::closeEvent(QCloseEvent* event) {
    StopAllSystemScans();
    ReleaseSharedObjects();
    hide();
    if (Form7a)
        Form7a->hide();
    ShowExitWindows();
    ReleaseLanguageFile();
    event->accept();
}

// Only events of the drive list's viewport are handled here; all others go to the base class.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_driveList->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this cast holds for both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Returning false without accepting leaves a drag with no local files refused.
        if (LocalFiles(drag->mimeData()).isEmpty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        drop->acceptProposedAction();
        AttachImages(files);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            InfoListClick();
        // Returns false so the list still processes the release as usual.
        return false;
    default:
        return false;
    }
}
