// The framed recovery windows' common shape, list handling, busy state and event pump.
#include "app/ui/RecoveryFrame.h"
#include "app/AppState.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/Skin.h"
#include "app/ui/TForm3.h"
#include "app/ui/TForm4.h"
#include "volume/RestoreReport.h"
#include "volume/SaveFolder.h"
#include "volume/Unit0.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

namespace {

// Height shared by the top and bottom panels and their skins; the logo is centred vertically
// within it.
constexpr int kPanelHeight = 83;
// Height of the results strip below the list; the info and select labels are centred vertically in
// it.
constexpr int kResultsHeight = 20;
// Top-panel and Stop buttons are 80-pixel squares 1 pixel below the panel edge; their captions sit
// at y = 1 + 80 - 18 - 2 = 61.
constexpr int kTopButtonSize = 80;
constexpr int kTopButtonTop = 1;
constexpr int kCaptionHeight = 18;
// The select label sits this far left of the deselect label, which keeps kDeselectRightMargin
// pixels from the window's right edge.
constexpr int kSelectLabelGap = 8;
constexpr int kDeselectRightMargin = 16;
// Well inside the 20 ms a window may go without events.
qint64 g_pumpIntervalMs = 10;

const QColor kWindowColour{0xC8, 0xDC, 0xF0};
const QColor kPanelColour{0x45, 0xD9, 0x3B};
const QColor kCaptionColour{0x00, 0x66, 0x99};

// A sunken panel filled with the panel colour and fixed at `height`; its width is left to the
// layout.
QFrame* NewPanel(QWidget* parent, const QString& name, int height) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, kPanelColour);
    panel->setPalette(colours);
    panel->setFixedHeight(height);
    return panel;
}

// A skin over a panel: its picture buttons hover and click; the panel stays as wide as its place.
Skin* NewPanelSkin(QFrame* panel) {
    auto* skin =
        new Skin(panel, {kTopButtonSize, kPanelHeight}, "blank", [](QPoint) { return false; });
    // The window's own buttons are reached with Tab and act on Space and Enter.
    skin->SetButtonsTakeFocus(true);
    // The height is pinned both ways while the width stays free, so the vertical layout can
    // neither stretch nor squash the panel.
    panel->setMinimumSize(0, panel->height());
    panel->setMaximumSize(QWIDGETSIZE_MAX, panel->height());
    return skin;
}

// The font is reset only when the underline state differs, so repeated mouse moves cost nothing.
void SetUnderlined(QLabel* label, bool underlined) {
    QFont font = label->font();
    if (font.underline() == underlined)
        return;
    font.setUnderline(underlined);
    label->setFont(font);
}

} // namespace

// `comparison` points at the frame's own RowComparison and is read at sort time, so a later
// SetRowComparison reaches rows that already exist.
RecoveryRow::RecoveryRow(const QStringList& cells, const RowComparison* comparison,
                         std::shared_ptr<const DriveStamp> drive)
    : QTreeWidgetItem(cells), m_comparison(comparison), m_drive(std::move(drive)) {
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
             Qt::ItemNeverHasChildren);
    setCheckState(0, Qt::Unchecked);
}

// The record lives in column 0's UserRole, apart from the roles UserRole + 1 to + 3 that a State
// cell uses.
QString RecoveryRow::Record() const {
    return data(0, Qt::UserRole).toString();
}

void RecoveryRow::SetRecord(const QString& record) {
    setData(0, Qt::UserRole, record);
}

// With no comparison set, no row is less than another, so all rows compare equal. A row outside a
// tree compares by column 0, and a negative result puts this row first.
bool RecoveryRow::operator<(const QTreeWidgetItem& other) const {
    if (!m_comparison || !*m_comparison)
        return false;
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return (*m_comparison)(*this, other, column) < 0;
}

// Each Build step creates the members the layout adds afterwards, so they must run before the
// addWidget calls. Only the splitter takes spare height (stretch 1). The event timer starts here,
// so the first keepGoing check measures from construction.
RecoveryFrame::RecoveryFrame(QWidget* parent, const QString& formName, QSize clientSize,
                             QSize minimumSize)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    setObjectName(formName);
    setWindowTitle(QStringLiteral("Tarnwick Lazarine"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kWindowColour);
    setPalette(colours);
    setMinimumSize(minimumSize);
    resize(clientSize);

    auto* layout = new QVBoxLayout(this);
    // Zero margins and spacing let the panels touch each other and the window edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildTopPanel();
    BuildBody();
    BuildResultsPanel();
    BuildBottomPanel();
    layout->addWidget(m_topPanel);
    layout->addWidget(m_pathEdit);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_resultsPanel);
    layout->addWidget(m_bottomPanel);
    m_sinceEvents.start();
}

void RecoveryFrame::BuildTopPanel() {
    m_topPanel = NewPanel(this, "TopPanel", kPanelHeight);
    m_topSkin = NewPanelSkin(m_topPanel);
}

void RecoveryFrame::BuildBody() {
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName("Splitter1");
    m_splitter->setChildrenCollapsible(false);

    m_dList = new QTreeWidget(m_splitter);
    m_dList->setObjectName("DList");
    m_dList->setHeaderHidden(true);
    m_dList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dList->setMinimumWidth(kMinTreeWidth);
    m_dList->setAccessibleName(QStringLiteral("DList"));
    // Deep folders stay in reach: the column is as wide as its widest item and the tree scrolls.
    m_dList->setTextElideMode(Qt::ElideNone);
    m_dList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_dList->header()->setStretchLastSection(false);
    m_dList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Queued: the column takes its new width (an item just expanded) before the view scrolls.
    connect(m_dList, &QTreeWidget::currentItemChanged, this, &RecoveryFrame::ShowCurrentFolderItem,
            Qt::QueuedConnection);

    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName("PathEdit");
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setFrame(false);
    // Click focus only: Tab skips the path line, while a click still lets the user select its
    // text.
    m_pathEdit->setFocusPolicy(Qt::ClickFocus);
    m_pathEdit->setAccessibleName(LangText("File", "Folder", "Folder"));

    m_fList = new QTreeWidget(m_splitter);
    m_fList->setObjectName("FList");
    m_fList->setRootIsDecorated(false);
    m_fList->setUniformRowHeights(true);
    m_fList->setAllColumnsShowFocus(true);
    m_fList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fList->setIconSize({16, 16});
    // With the handle subtracted, the tree minimum, handle and list minimum add up to
    // kMinTreeWidth + kMinListShare.
    m_fList->setMinimumWidth(kMinListShare - m_splitter->handleWidth());
    m_fList->setAccessibleName(QStringLiteral("FList"));
    // Grid lines between the cells, as in a report-style list.
    m_fList->setStyleSheet(QStringLiteral(
        "QTreeView#FList::item { border-right: 1px solid #E2E2E2; border-bottom: 1px solid "
        "#E2E2E2; }"
        "QTreeView#FList::item:selected { background: #3399FF; color: #FFFFFF; }"));
    // Headers stay unclickable until SetRowComparison supplies a comparison; ColumnClicked then
    // still refuses while busy or empty.
    m_fList->header()->setSectionsClickable(false);
    m_fList->header()->setStretchLastSection(false);
    connect(m_fList->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ColumnClicked(column); });
    // The filter catches the list's Resize events and calls ResizeForm from them.
    m_fList->installEventFilter(this);

    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName("PopupMenu1");
    m_fList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates for an item view, so it is mapped from the
    // viewport.
    connect(m_fList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_popupMenu->popup(m_fList->viewport()->mapToGlobal(pos));
    });

    // Only the list grows with the window. SetTreeWidth runs before the window has its final size,
    // so it takes the larger of the splitter and window widths.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    SetTreeWidth(kMinTreeWidth);
}

// Mouse tracking delivers moves with no button held; eventFilter uses them to drop the select
// labels' underline once the pointer is over the strip instead.
void RecoveryFrame::BuildResultsPanel() {
    m_resultsPanel = NewPanel(this, "ResultsPanel", kResultsHeight);
    m_resultsPanel->setMouseTracking(true);
    m_resultsPanel->installEventFilter(this);
    m_infoLabel = new QLabel(m_resultsPanel);
    m_infoLabel->setObjectName("InfoLabel");
    m_infoLabel->setTextFormat(Qt::PlainText);
    m_infoLabel->setFont(skin::Font(skin::Face::Verdana, 11, true));
    // Inset 2 pixels from the strip's top and 20 - 4 = 16 pixels high.
    m_infoLabel->setGeometry(8, 2, 400, kResultsHeight - 4);
}

// The progress panel starts hidden. StartScan shows it and StopScan hides it. Its Stop button asks
// for confirmation through StopButtonClick.
void RecoveryFrame::BuildBottomPanel() {
    m_bottomPanel = NewPanel(this, "BottomPanel", kPanelHeight);
    m_bottomSkin = NewPanelSkin(m_bottomPanel);
    m_progressLabel =
        m_bottomSkin->AddLabel("ProgressLabel", {8, 16, 480, 14}, QString(),
                               skin::Font(skin::Face::Verdana, 11), skin::kNavy, Qt::AlignCenter);
    m_progressBar = new QProgressBar(m_bottomPanel);
    m_progressBar->setObjectName("ProgressBar");
    m_progressBar->setGeometry(8, 36, 480, 20);
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #7A8FA8; background: #FFFFFF; }"
                       "QProgressBar::chunk { background: #006699; }"));
    // Stop sits at x = 510, right of the label and bar, which run from 8 to 488.
    m_stopButton = m_bottomSkin->AddButton(
        "Button5", {510, kTopButtonTop, kTopButtonSize, kTopButtonSize}, "tool-stop");
    const QString stop = LangText("Buttons", "Stop", "Stop");
    m_stopButton->AddCaption(
        "Button5Label",
        {510, kTopButtonTop + kTopButtonSize - kCaptionHeight - 2, kTopButtonSize, kCaptionHeight},
        stop, skin::Font(skin::Face::Verdana, 12, true), kCaptionColour);
    m_stopButton->Face()->setAccessibleName(stop);
    connect(m_stopButton, &PictureButton::clicked, this, &RecoveryFrame::StopButtonClick);
    m_bottomPanel->hide();
}

// The picture is centred vertically, e.g. imageSize 48 gives top (83 - 48) / 2 = 17. The label is
// given zero size and then sized to its text.
void RecoveryFrame::AddLogo(int imageSize, int labelLeft) {
    auto* image = new QLabel(m_topPanel);
    image->setObjectName("LogoImage");
    image->setPixmap(skin::Picture("logo48", {imageSize, imageSize}));
    image->setGeometry(8, (kPanelHeight - imageSize) / 2, imageSize, imageSize);
    QLabel* label =
        m_topSkin->AddLabel("LogoLabel", {labelLeft, 30, 0, 0}, QStringLiteral("Tarnwick Lazarine"),
                            skin::Font(skin::Face::ArialBlack, 16, true), skin::kTitleText);
    label->adjustSize();
}

// Adds an 80-pixel square to the top panel with its caption over the button's bottom strip and
// remembers it in m_topButtons. Face and caption both carry the accessible name and pass through
// eventFilter, so they do not highlight while busy.
PictureButton* RecoveryFrame::AddTopButton(const QString& name, int left, const QString& faces,
                                           const QString& caption) {
    const QRect rect{left, kTopButtonTop, kTopButtonSize, kTopButtonSize};
    PictureButton* button = m_topSkin->AddButton(name, rect, "tool-" + faces);
    button->AddCaption(
        name + "Label",
        {left, kTopButtonTop + kTopButtonSize - kCaptionHeight - 2, kTopButtonSize, kCaptionHeight},
        caption, skin::Font(skin::Face::Verdana, 12, true), kCaptionColour);
    button->Face()->setAccessibleName(caption);
    button->Caption()->setAccessibleName(caption);
    // While busy these buttons do not highlight: their mouse moves stop here.
    button->Face()->installEventFilter(this);
    button->Caption()->installEventFilter(this);
    m_topButtons.push_back(button);
    return button;
}

// Only the three write-side failures add the system's reason. None, or any value the switch does
// not name, falls through to the generic impossible text.
QString RecoveryFrame::FailureText(const RestoreOutcome& outcome) {
    // The system's reason after our own text, when there is one.
    const auto withReason = [&outcome](const QString& text) {
        return outcome.errorText.empty() ? text
                                         : text + "\n" + QString::fromStdString(outcome.errorText);
    };
    switch (outcome.failure) {
    case RestoreFailure::SaveDirMissing:
        return LangText("File", "Message13", "Folder to save restored files does not exist !");
    case RestoreFailure::SaveDirOnVolume:
        return AnotherFolderText();
    case RestoreFailure::SaveDirUnusable:
        return withReason(LangText("File", "SaveDirUnusable",
                                   "The folder to save restored files cannot be used !"));
    case RestoreFailure::CannotCreate:
        return withReason(
            LangText("File", "CannotCreate", "The restored file cannot be created !"));
    case RestoreFailure::WriteFailed:
        return withReason(LangText("File", "WriteFailed", "Writing the restored file failed !"));
    case RestoreFailure::Encrypted:
        return LangText("File", "Encrypted", "The file is encrypted and cannot be restored !");
    case RestoreFailure::NoReadableData:
        return LangText("File", "NoReadableData", "None of the file's data could be read !");
    case RestoreFailure::DriveStopped:
        return LangText("File", "DriveStopped", "The drive stopped responding !");
    case RestoreFailure::None:
        break;
    }
    return LangText("Debug", "ClusterList", "Operation is impossible!");
}

// Produces one line per file for the problem list in the form "name: reason"; newlines in the
// reason become spaces. A stopped file with nothing written reads as interrupted, otherwise the
// line names the part kept. Any status not named in the switch is treated as a failure.
QString RecoveryFrame::ProblemLine(const QString& name, const RestoreOutcome& outcome) {
    QString why;
    switch (outcome.status) {
    case RestoreStatus::RestoredWithProblems:
        why = ProblemsText(outcome.problems);
        break;
    case RestoreStatus::Stopped:
        why = outcome.written.empty() ? InterruptedText() : PartialKeptText(outcome);
        break;
    case RestoreStatus::Skipped:
        why = LangText("File", "NoDataFound", "Its data could not be found on the drive !");
        break;
    default:
        why = FailureText(outcome);
        break;
    }
    return name + ": " + QString(why).replace('\n', ' ');
}

// Empty when nothing was written; otherwise names only the file name of the written path, not its
// folder.
QString RecoveryFrame::PartialKeptText(const RestoreOutcome& outcome) {
    if (outcome.written.empty())
        return {};
    return LangText("File", "PartialKept", "The part restored was kept as") + " \"" +
           QString::fromStdString(outcome.written.filename().string()) + "\"";
}

// Shows the tally in the information box. When ProblemFilesToName picks files, their names and a
// count of the rest are added and Show all is offered, which opens the viewer with one line per
// problem file. Outcomes and names match by index; the loop stops at the shorter of the two and
// skips empty outcomes.
void RecoveryFrame::ShowRestoreSummary(const std::vector<std::optional<RestoreOutcome>>& outcomes,
                                       const QStringList& names) {
    const RestoreTally tally = TallyOutcomes(outcomes);
    QString summary = RestoreSummaryText(tally);
    if (tally.stopped)
        summary = InterruptedText() + "\n" + summary;
    const NamedProblems named = ProblemFilesToName(outcomes);
    if (named.named.empty()) {
        ShowInfoBox(summary);
        return;
    }
    // A few names, each cut to half the box's width so they fit the box; every name with
    // its reason one click away.
    CreateMessageBoxes(MainWindow());
    const QFontMetrics metrics(Form6a->InfoLabel()->font());
    QStringList shown;
    // QStringList::value gives an empty string for an index past the list, so a missing name shows
    // as empty.
    for (const std::size_t i : named.named)
        shown << metrics.elidedText(names.value(int(i)), Qt::ElideMiddle,
                                    Form6a->InfoLabel()->width() / 2);
    summary += "\n" + shown.join(", ");
    if (named.more > 0)
        summary += " " + LangText("File", "AndMore", "and %1 more").arg(named.more);
    if (!ShowInfoBoxOfferingList(summary))
        return;
    QStringList problems;
    for (std::size_t i = 0; i < outcomes.size() && i < std::size_t(names.size()); ++i) {
        if (outcomes[i] && HasProblem(*outcomes[i]))
            problems << ProblemLine(names[int(i)], *outcomes[i]);
    }
    // The viewer is made once with the main window as parent and reused; Clear drops the previous
    // lines.
    if (!Form3)
        Form3 = new TForm3(MainWindow());
    Form3->Clear();
    Form3->SetSummary(LangText("File", "ProblemList", "Files with problems:") + " " +
                      QString::number(problems.size()));
    for (const QString& line : problems)
        Form3->AddLine(line);
    Form3->ShowModal();
}

void RecoveryFrame::ShowText(const char* section, const char* key, const char* fallback) {
    ShowInfoBox(LangText(section, key, fallback));
}

// The set lasts the whole run and is shared by every frame, so the warning appears at most once
// per drive stamp; insert(...).second is false for a stamp already warned.
void RecoveryFrame::ShowCutShortOnce(const char* key, const char* fallback) {
    static std::set<DriveStamp> warnedDrives;
    if (warnedDrives.insert(CurrentDriveStamp()).second)
        ShowText("File", key, fallback);
}

void RecoveryFrame::ShowDataPastEndOnce() {
    ShowCutShortOnce("DataPastEnd", "This drive is damaged: its data area lies past the end of the "
                                    "device (cut short?) !");
}

QString RecoveryFrame::ImpossibleText() {
    return LangText("Debug", "ClusterList", "Operation is impossible!");
}

// Stops at the first row listed from a drive other than the current one and shows one message; an
// empty batch passes.
bool RecoveryFrame::OfThisDrive(const std::vector<RecoveryRow*>& rows) {
    const DriveStamp current = CurrentDriveStamp();
    for (const RecoveryRow* row : rows) {
        if (!BelongsToDrive(row->Drive(), current)) {
            ShowText("File", "OtherDrive",
                     "The list is of another drive: open the window again for this one !");
            return false;
        }
    }
    return true;
}

QString RecoveryFrame::FoundText(std::int64_t count) {
    return LangText("Process", "Found", "Deleted file(s) found") + " " + QString::number(count);
}

// E.g. done 3 and total 10 gives "File 3 / 10" in the default language.
QString RecoveryFrame::FileCountText(std::uint64_t done, std::uint64_t total) {
    return LangText("File", "File", "File") + " " + QString::number(done) + " / " +
           QString::number(total);
}

// The restored count always leads; the partial and not-restored lines appear only when nonzero, so
// 5 restored, 1 partial and 0 failed give two lines.
QString RecoveryFrame::RestoreSummaryText(const RestoreTally& tally) {
    QString text =
        QString::number(tally.restored) + " " + LangText("File", "Message14", "file(s) restored !");
    if (tally.withProblems > 0)
        text += "\n" + QString::number(tally.withProblems) + " " +
                LangText("File", "DamagedCount", "file(s) restored only in part !");
    if (tally.notRestored > 0)
        text += "\n" + QString::number(tally.notRestored) + " " +
                LangText("File", "NotRestoredCount", "file(s) could not be restored !");
    return text;
}

// Checks SaveDir against the current drive before a restore. On any problem it shows why, opens
// the options window for another folder, and returns false. The NotAFolder and NoPermission cases
// also show the path and the system's reason when one is given.
bool RecoveryFrame::SaveFolderUsable() {
    std::string reason;
    QString text;
    switch (CheckSaveFolder(SaveDir, Geometry.CurrentDrive, reason)) {
    case SaveFolderCheck::Usable:
        return true;
    case SaveFolderCheck::Missing:
        text = LangText("File", "Message13", "Folder to save restored files does not exist !");
        break;
    case SaveFolderCheck::OnVolumeBeingRead:
        text = AnotherFolderText();
        break;
    case SaveFolderCheck::NotAFolder:
    case SaveFolderCheck::NoPermission:
        text = LangText("File", "SaveDirUnusable",
                        "The folder to save restored files cannot be used !") +
               "\n" + QString::fromStdString(SaveDir);
        if (!reason.empty())
            text += "\n" + QString::fromStdString(reason);
        break;
    }
    ShowInfoBox(text);
    ShowOptions();
    return false;
}

namespace {

// Where a State cell keeps its verdict.
constexpr int kStateRole = Qt::UserRole + 1;
// Cluster counts kept beside the state, so VerdictOfRow can rebuild the whole verdict from the
// cell when sorting.
constexpr int kIntactClustersRole = Qt::UserRole + 2;
constexpr int kClustersRole = Qt::UserRole + 3;

// Unknown and any value the switch does not name share the Unknown text; StateIcon follows the
// same rule with the question icon.
QString StateText(RecoveryState state) {
    switch (state) {
    case RecoveryState::Intact:
        return LangText("File", "StateIntact", "Intact");
    case RecoveryState::Partial:
        return LangText("File", "StatePartial", "Partial");
    case RecoveryState::Overwritten:
        return LangText("File", "StateOverwritten", "Overwritten");
    case RecoveryState::Unknown:
        break;
    }
    return LangText("File", "StateUnknown", "Unknown");
}

QIcon StateIcon(RecoveryState state) {
    QStyle* style = QApplication::style();
    switch (state) {
    case RecoveryState::Intact:
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    case RecoveryState::Partial:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case RecoveryState::Overwritten:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case RecoveryState::Unknown:
        break;
    }
    return style->standardIcon(QStyle::SP_MessageBoxQuestion);
}

} // namespace

// Each sample is a state's text with "MM" in front, so the minimum from WidthToShow leaves room
// for the icon beside the widest text.
RecoveryFrame::Column RecoveryFrame::StateColumn(int width) {
    QStringList samples;
    for (const RecoveryState state : {RecoveryState::Intact, RecoveryState::Partial,
                                      RecoveryState::Overwritten, RecoveryState::Unknown})
        samples << "MM" + StateText(state); // room for the icon
    return {LangText("File", "State", "State"), width, Qt::AlignLeft, samples};
}

// The verdict goes into the cell's own roles as well as its text and icon. Only Partial gets a
// tooltip describing the intact part from cluster size and file size.
void RecoveryFrame::SetStateCell(RecoveryRow& row, int column, const Verdict& verdict,
                                 std::uint64_t bytesPerCluster, std::uint64_t sizeBytes) {
    row.setText(column, StateText(verdict.state));
    row.setIcon(column, StateIcon(verdict.state));
    row.setData(column, kStateRole, static_cast<int>(verdict.state));
    row.setData(column, kIntactClustersRole, static_cast<qulonglong>(verdict.intactClusters));
    row.setData(column, kClustersRole, static_cast<qulonglong>(verdict.clusters));
    if (verdict.state == RecoveryState::Partial)
        row.setToolTip(column, LangText("File", "IntactPart", "Intact part (bytes): %1")
                                   .arg(QString::fromStdString(
                                       DescribeIntactPart(verdict, bytesPerCluster, sizeBytes))));
}

// A cell never given a state yields nullopt; otherwise the verdict is rebuilt from the three
// roles, with any other Verdict fields left at their defaults.
std::optional<Verdict> RecoveryFrame::VerdictOfRow(const QTreeWidgetItem& row, int column) {
    const QVariant state = row.data(column, kStateRole);
    if (!state.isValid())
        return std::nullopt;
    Verdict verdict;
    verdict.state = static_cast<RecoveryState>(state.toInt());
    verdict.intactClusters = row.data(column, kIntactClustersRole).toULongLong();
    verdict.clusters = row.data(column, kClustersRole).toULongLong();
    return verdict;
}

// A row without a verdict compares as a default Verdict, so it sorts wherever CompareVerdicts
// places that default.
int RecoveryFrame::CompareStates(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column) {
    return CompareVerdicts(VerdictOfRow(a, column).value_or(Verdict{}),
                           VerdictOfRow(b, column).value_or(Verdict{}));
}

// Picks one reason in this order: overwritten clusters, then an untrusted FAT, then an unknown
// state alone, then general damage. E.g. 3 of 10 clusters overwritten fills the first text with 3
// and 10. Clearing stateUnknown on a copy tests whether it was the only flag set.
QString RecoveryFrame::ProblemsText(const RestoreProblems& problems) {
    if (problems.overwrittenClusters != 0)
        return LangText("File", "Overwritten",
                        "The file was restored with problems: %1 of %2 clusters overwritten !")
            .arg(problems.overwrittenClusters)
            .arg(problems.clusters);
    if (problems.allocationUntrusted)
        return LangText("File", "RestoredFatUntrusted",
                        "The file was restored, but the FAT could not be trusted: its clusters "
                        "were taken as they lie !");
    RestoreProblems others = problems;
    others.stateUnknown = false;
    if (!others.Any())
        return LangText(
            "File", "StateUnknownRestored",
            "The file was restored with problems: the drive cannot tell if it is intact !");
    return LangText("File", "Damaged",
                    "The file was restored, but parts of it could not be read or are missing !");
}

// Does nothing unless WriteRestoreReport is on. FinishBatch runs only after Create succeeds, and a
// failure at either step shows one error with the report's own text.
void RecoveryFrame::WriteReportIfAsked(const std::vector<std::string>& sources,
                                       const std::vector<std::optional<RestoreOutcome>>& outcomes,
                                       const std::vector<std::optional<Verdict>>& verdicts) {
    if (!WriteRestoreReport)
        return;
    RestoreReport report;
    const bool written = report.Create(SaveDir, kRestoreReportName) &&
                         report.FinishBatch(sources, outcomes, verdicts);
    if (!written)
        Host().showError(
            this, LangText("File", "ReportFailed", "The restore report cannot be written !") +
                      "\n" + QString::fromStdString(report.ErrorText()));
}

// Like ShowInViewer, reuses the one global window and creates it with the main window as parent on
// first need.
void RecoveryFrame::ShowOptions() {
    if (!Form4)
        Form4 = new TForm4(MainWindow());
    Form4->ShowModal();
}

void RecoveryFrame::ShowInViewer(const QString& summary, const QString& text) {
    if (!Form3)
        Form3 = new TForm3(MainWindow());
    Form3->Clear();
    Form3->SetSummary(summary);
    Form3->AddLine(text);
    Form3->ShowModal();
}

// Replaces every column, recording each one's minimum (header and samples) and alignment for
// AddRow. A negative width keeps Qt's width; any other width is raised to the minimum, so 40 with
// a minimum of 55 gives 55.
void RecoveryFrame::SetColumns(const std::vector<Column>& columns) {
    QStringList captions;
    for (const Column& column : columns)
        captions << column.caption;
    m_fList->setColumnCount(static_cast<int>(columns.size()));
    m_fList->setHeaderLabels(captions);
    m_columnAlignments.clear();
    m_columnMinimums.clear();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const Column& column = columns[static_cast<std::size_t>(i)];
        m_columnMinimums.push_back(WidthToShow(i, column.samples));
        if (column.width >= 0)
            m_fList->setColumnWidth(i, std::max(column.width, m_columnMinimums.back()));
        m_fList->headerItem()->setTextAlignment(i, column.alignment | Qt::AlignVCenter);
        m_columnAlignments.push_back(column.alignment | Qt::AlignVCenter);
    }
}

// Takes the widest of the header's own size hint and each sample's text width plus the cell
// margin; with no samples the header alone decides.
int RecoveryFrame::WidthToShow(int column, const QStringList& samples) const {
    // A cell keeps a margin on both sides of its text; the header knows its own.
    const int cellMargin =
        2 * (m_fList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_fList) + 1) + 2;
    int width = m_fList->header()->sectionSizeHint(column);
    for (const QString& sample : samples)
        width = std::max(width, m_fList->fontMetrics().horizontalAdvance(sample) + cellMargin);
    return width;
}

// Returns 0 for a column outside those SetColumns last set.
int RecoveryFrame::ColumnMinimum(int column) const {
    return column >= 0 && column < static_cast<int>(m_columnMinimums.size())
               ? m_columnMinimums[static_cast<std::size_t>(column)]
               : 0;
}

// Column 0 gets the list width less the other columns and `margin`, but never below
// kReadableFileColumn; e.g. a width of 600, others of 350 and a margin of 20 give 230.
void RecoveryFrame::GiveFileColumnTheRest(int margin) {
    int others = margin;
    for (int column = 1; column < m_fList->columnCount(); ++column)
        others += m_fList->columnWidth(column);
    m_fList->setColumnWidth(0, std::max(m_fList->width() - others, kReadableFileColumn));
}

// An empty comparison also turns header clicks off.
void RecoveryFrame::SetRowComparison(RowComparison comparison) {
    m_comparison = std::move(comparison);
    m_fList->header()->setSectionsClickable(static_cast<bool>(m_comparison));
}

// Both labels are plain-text links in the results strip. They take Tab focus, are sized to their
// text and centred vertically, and send hover, click and key events through eventFilter.
// PlaceSelectLabels then puts them at the right edge.
void RecoveryFrame::AddSelectLabels(const QString& selectText, const QString& deselectText) {
    auto makeLabel = [this](const QString& name, const QString& text) {
        auto* label = new QLabel(text, m_resultsPanel);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setFont(skin::Font(skin::Face::Verdana, 11, true));
        label->setCursor(Qt::PointingHandCursor);
        label->setMouseTracking(true);
        label->setFocusPolicy(Qt::TabFocus);
        label->setAccessibleName(text);
        label->installEventFilter(this);
        label->adjustSize();
        label->move(0, (kResultsHeight - label->height()) / 2);
        return label;
    };
    m_selectLabel = makeLabel("SelectLabel", selectText);
    m_deselectLabel = makeLabel("DeselectLabel", deselectText);
    PlaceSelectLabels();
}

QAction* RecoveryFrame::AddMenuItem(const QString& name, const QString& text,
                                    std::function<void()> action) {
    QAction* item = m_popupMenu->addAction(text);
    item->setObjectName(name);
    // The frame is the connection's context, so the moved action stops running once the frame is
    // gone.
    connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return item;
}

void RecoveryFrame::AddMenuSeparator() {
    m_popupMenu->addSeparator();
}

// The list gets the rest of the width but at least kMinListShare, e.g. a 900-pixel window and a
// tree of 250 give 250 and 650.
void RecoveryFrame::SetTreeWidth(int treeWidth) {
    const int total = std::max(m_splitter->width(), width());
    m_splitter->setSizes({treeWidth, std::max(total - treeWidth, kMinListShare)});
}

// Each row keeps a pointer to m_comparison and shares the drive stamp taken by the last ClearRows,
// which OfThisDrive checks later.
RecoveryRow* RecoveryFrame::AddRow(const QStringList& cells, const QIcon& icon,
                                   const QString& record) {
    auto* row = new RecoveryRow(cells, &m_comparison, m_listingDrive);
    row->setIcon(0, icon);
    row->SetRecord(record);
    // Only columns that have both a recorded alignment and a cell get aligned.
    for (int i = 0; i < static_cast<int>(m_columnAlignments.size()) && i < cells.size(); ++i)
        row->setTextAlignment(i, m_columnAlignments[static_cast<std::size_t>(i)]);
    m_fList->addTopLevelItem(row);
    return row;
}

RecoveryRow* RecoveryFrame::Row(int index) const {
    return static_cast<RecoveryRow*>(m_fList->topLevelItem(index));
}

int RecoveryFrame::RowCount() const {
    return m_fList->topLevelItemCount();
}

RecoveryRow* RecoveryFrame::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_fList->selectedItems();
    return selected.isEmpty() ? nullptr : static_cast<RecoveryRow*>(selected.constFirst());
}

int RecoveryFrame::CheckedCount() const {
    int count = 0;
    for (int i = 0; i < RowCount(); ++i)
        count += Row(i)->IsChecked() ? 1 : 0;
    return count;
}

std::vector<RecoveryRow*> RecoveryFrame::CheckedRows() const {
    std::vector<RecoveryRow*> rows;
    for (int i = 0; i < RowCount(); ++i) {
        if (Row(i)->IsChecked())
            rows.push_back(Row(i));
    }
    return rows;
}

// Each listing takes a fresh stamp of the current drive; rows from an earlier listing keep the old
// stamp, so OfThisDrive can tell them apart.
void RecoveryFrame::ClearRows() {
    m_fList->clear();
    m_listingDrive = std::make_shared<DriveStamp>(CurrentDriveStamp());
}

void RecoveryFrame::SelectItemClick() {
    SetAllChecked(true);
}

void RecoveryFrame::DeselectItemClick() {
    SetAllChecked(false);
}

// Ignored while busy or on an empty list. The model's signals are blocked while every row changes,
// then one dataChanged covers column 0 from the first row to the last, so views refresh once
// rather than per row.
void RecoveryFrame::SetAllChecked(bool checked) {
    if (m_busy || RowCount() == 0)
        return;
    SetBusy(true);
    QAbstractItemModel* model = m_fList->model();
    {
        const QSignalBlocker quiet(model);
        for (int i = 0; i < RowCount(); ++i)
            Row(i)->SetChecked(checked);
    }
    emit model->dataChanged(model->index(0, 0), model->index(RowCount() - 1, 0),
                            {Qt::CheckStateRole});
    SetBusy(false);
}

void RecoveryFrame::ShowFolderPath(const QString& path) {
    m_pathEdit->setText(path);
    m_pathEdit->setToolTip(path);
    // The end of a long path names the folder itself.
    m_pathEdit->setCursorPosition(int(path.size()));
}

// Scrolls only when the name starts left of the view or ends past its right edge, with 8 pixels of
// slack after the text. It then scrolls so the item starts one indentation step from the left.
void RecoveryFrame::ShowCurrentFolderItem() {
    QTreeWidgetItem* item = m_dList->currentItem();
    if (!item)
        return;
    // The item's rectangle starts after its indentation; its name is as wide as the text.
    const QRect rect = m_dList->visualItemRect(item);
    const int nameRight = rect.left() + m_dList->iconSize().width() +
                          m_dList->fontMetrics().horizontalAdvance(item->text(0)) + 8;
    const int viewWidth = m_dList->viewport()->width();
    if (rect.left() >= 0 && nameRight <= viewWidth)
        return;
    QScrollBar* bar = m_dList->horizontalScrollBar();
    bar->setValue(bar->value() + rect.left() - m_dList->indentation());
}

void RecoveryFrame::SortBy(int column) {
    m_fList->sortItems(column, Qt::AscendingOrder);
}

void RecoveryFrame::ColumnClicked(int column) {
    if (m_busy || RowCount() == 0 || !m_comparison)
        return;
    SortBy(column);
}

// Setting busy clears any top-panel highlight, because the filter keeps further moves from
// reaching it; clearing busy leaves hover to the next move.
void RecoveryFrame::SetBusy(bool busy) {
    m_busy = busy;
    if (busy)
        m_topSkin->ResetHover();
}

// Showing resets the bar to 0 first, so a new run never starts at the last run's 100.
void RecoveryFrame::ShowProgressArea(bool visible) {
    if (visible)
        SetGauge(0);
    m_bottomPanel->setVisible(visible);
}

// Cut in the middle to the label's width, so both ends of a long path stay visible.
void RecoveryFrame::SetProgressText(const QString& text) {
    const QFontMetrics metrics(m_progressLabel->font());
    m_progressLabel->setText(metrics.elidedText(text, Qt::ElideMiddle, m_progressLabel->width()));
}

// E.g. 130 becomes 100 and -5 becomes 0; the bar is set only when the value changes.
void RecoveryFrame::SetGauge(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (m_progressBar->value() != percent)
        m_progressBar->setValue(percent);
}

// These are the inputs and buttons that StartScan and StopScan disable, enable and give the wait
// cursor.
void RecoveryFrame::SetScanControls(std::vector<PictureButton*> waitButtons,
                                    std::vector<QWidget*> inputs) {
    m_scanWaitButtons = std::move(waitButtons);
    m_scanInputs = std::move(inputs);
}

// Pairs with StopScan. Busy blocks closing, Escape, sorting and check-all until StopScan clears
// it; it is set last, after the pump, so events already pending run as usual.
void RecoveryFrame::StartScan() {
    SetProgressText(LangText("Process", "Message1", "Please wait..."));
    ShowProgressArea(true);
    m_infoLabel->clear();
    for (QWidget* input : m_scanInputs)
        input->setEnabled(false);
    SetWaitCursor(m_scanWaitButtons, true);
    // The progress area paints before the work holds the event loop.
    PumpEvents();
    SetBusy(true);
}

// Fills the gauge before hiding it; busy is cleared only after the restored inputs and cursors
// have been painted.
void RecoveryFrame::StopScan() {
    SetGauge(100);
    ShowProgressArea(false);
    for (QWidget* input : m_scanInputs)
        input->setEnabled(true);
    SetWaitCursor(m_scanWaitButtons, false);
    PumpEvents();
    SetBusy(false);
}

void RecoveryFrame::SetWaitCursor(const std::vector<PictureButton*>& buttons, bool waiting) {
    const Qt::CursorShape shape = waiting ? Qt::WaitCursor : Qt::PointingHandCursor;
    for (PictureButton* button : buttons) {
        button->Face()->setCursor(shape);
        if (button->Caption())
            button->Caption()->setCursor(shape);
    }
}

void RecoveryFrame::PumpEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_sinceEvents.restart();
}

// keepGoing pumps events at most once every g_pumpIntervalMs and returns false once busy is
// cleared. progress turns done/total into a percent with done capped at total, so 250 of 1000
// gives 25. A total of 0 leaves the gauge alone, and an empty label keeps the last text.
StepHooks RecoveryFrame::Hooks() {
    StepHooks hooks;
    hooks.keepGoing = [this] {
        if (m_sinceEvents.elapsed() >= g_pumpIntervalMs)
            PumpEvents();
        return m_busy;
    };
    hooks.progress = [this](std::uint64_t done, std::uint64_t total, const std::string& label) {
        if (total > 0)
            SetGauge(static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total));
        if (!label.empty())
            SetProgressText(QString::fromStdString(label));
    };
    return hooks;
}

// The click is handled during a pump, so clearing busy makes the next keepGoing return false.
void RecoveryFrame::StopButtonClick() {
    if (AskYesNo(LangText("Process", "Message2", "Terminate process ?")) == Answer::Yes)
        m_busy = false;
}

// The interval is a file-level variable, so the change applies to every frame.
void RecoveryFrame::SetEventPumpInterval(int milliseconds) {
    g_pumpIntervalMs = milliseconds;
}

// Centres with no reference window, then runs modally and returns RunModal's result.
int RecoveryFrame::ShowModal() {
    CentreWindow(this, nullptr);
    return RunModal(*this);
}

// While busy, Escape is ignored, as the close button is in closeEvent, so the window stays open
// until the work stops.
void RecoveryFrame::reject() {
    if (!m_busy)
        QDialog::reject();
}

void RecoveryFrame::closeEvent(QCloseEvent* event) {
    if (m_busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void RecoveryFrame::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceSelectLabels();
}

// Does nothing before AddSelectLabels. On each resize, the deselect label moves to 16 pixels in
// from the right edge and the select label to 8 pixels left of it.
void RecoveryFrame::PlaceSelectLabels() {
    if (!m_deselectLabel)
        return;
    m_deselectLabel->move(width() - m_deselectLabel->width() - kDeselectRightMargin,
                          m_deselectLabel->y());
    m_selectLabel->move(m_deselectLabel->x() - m_selectLabel->width() - kSelectLabelGap,
                        m_selectLabel->y());
}

// List resizes refit the form and pass on. Over the select labels, a move underlines when not
// busy, focus mirrors hover, and a left release or activation key runs the action and is consumed.
// A move over the strip clears both underlines.
bool RecoveryFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_fList && type == QEvent::Resize) {
        ResizeForm();
        return false;
    }
    if (watched == m_selectLabel || watched == m_deselectLabel) {
        auto* label = static_cast<QLabel*>(watched);
        if (type == QEvent::MouseMove && !m_busy)
            SetUnderlined(label, true);
        // The keyboard's focus shows as the hover does.
        if (type == QEvent::FocusIn || type == QEvent::FocusOut)
            SetUnderlined(label, type == QEvent::FocusIn);
        const bool clicked = type == QEvent::MouseButtonRelease &&
                             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        const bool pressed =
            type == QEvent::KeyPress && IsActivationKey(static_cast<QKeyEvent*>(event)->key());
        if (clicked || pressed) {
            // A click while busy still arrives here; SetAllChecked then ignores it.
            if (watched == m_selectLabel)
                SelectItemClick();
            else
                DeselectItemClick();
            return true;
        }
        return false;
    }
    if (watched == m_resultsPanel && type == QEvent::MouseMove) {
        if (m_selectLabel) {
            SetUnderlined(m_selectLabel, false);
            SetUnderlined(m_deselectLabel, false);
        }
        return false;
    }
    // A top button under the mouse while busy: the move never reaches the hover rule.
    return m_busy && type == QEvent::MouseMove && qobject_cast<QWidget*>(watched) &&
           watched->parent() == m_topPanel;
}
