// The NTFS results window.
#include "app/ui/TForm2bNTFS.h"
#include "app/AppState.h"
#include "app/ui/FileTypeIcon.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/Skin.h"
#include "ntfs/MftScan.h"
#include "ntfs/NtfsPreview.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/NtfsWipe.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include <optional>

namespace {

// Client size of the window when it opens. The find area's first x position comes from its width:
// 680 - 108 = 572.
constexpr QSize kClientSize{680, 582};
constexpr QSize kMinimumSize{680, 500};
// Width given to the folder tree through SetTreeWidth.
constexpr int kTreeWidth = 175;
// The find area sits flush against the right edge of the top panel. resizeEvent moves it again
// whenever the panel width changes.
constexpr int kFindAreaWidth = 108;
// Space ResizeForm keeps free beside the File column, besides the widths of the other four
// columns.
constexpr int kFileColumnGap = 24;
// The list's State column, after File, Date, Time and Size.
constexpr int kStateColumn = 4;
// Rows are added this many at a time between two looks at the event loop.
constexpr int kRowsPerStep = 256;
// The Size column shows sizes up to 9 TB whole.
const QString kWidestSize = QStringLiteral("9999999999999");

// Returns the text from the last dot, with the dot included, or empty when there is no dot. For
// example, "a.tar.gz" gives ".gz" and ".profile" gives the whole name. The result picks the row's
// file type icon.
QString ExtensionOf(const QString& name) {
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

TForm2bNTFS::TForm2bNTFS(const FolderTree& tree, QWidget* parent)
    : RecoveryFrame(parent, "TForm2bNTFS", kClientSize, kMinimumSize), m_tree(tree) {
    // The four top buttons stand 80 pixels apart. Button1 is Preview and Button4 is Options, which
    // is not the Find/Preview/Restore/Wipe order of the FAT window.
    AddLogo(48, 62);
    m_button1 = AddTopButton("Button1", 236, "preview", LangText("Buttons", "Preview", "Preview"));
    m_button2 = AddTopButton("Button2", 316, "restore", LangText("Buttons", "Restore", "Restore"));
    m_button3 = AddTopButton("Button3", 396, "wipe", LangText("Buttons", "Wipe", "Wipe"));
    m_button4 = AddTopButton("Button4", 476, "options", LangText("Buttons", "Options", "Options"));
    connect(m_button1, &PictureButton::clicked, this, &TForm2bNTFS::ViewButtonClick);
    connect(m_button2, &PictureButton::clicked, this, &TForm2bNTFS::UndeleteButtonClick);
    connect(m_button3, &PictureButton::clicked, this, &TForm2bNTFS::WipeButtonClick);
    connect(m_button4, &PictureButton::clicked, this, &TForm2bNTFS::OptionsButtonClick);
    if (Language == 2)
        skin::SetFontPixels(m_button2->Caption(), skin::kSevenPointPixels);

    // The find controls: the name, and a picture button of their own at the right.
    auto* findArea = new QWidget(TopPanel());
    m_findArea = findArea;
    findArea->setObjectName("FindArea");
    // The find area covers the full 83-pixel height of the top panel, with its left edge at 680 -
    // 108.
    findArea->setGeometry(kClientSize.width() - kFindAreaWidth, 0, kFindAreaWidth, 83);
    auto* findSkin = new Skin(findArea, findArea->size(), "", [](QPoint) { return false; });
    const QString fileText = LangText("File", "File", "File");
    findSkin->AddLabel("FileLabel", {4, 6, 100, 16}, fileText,
                       skin::Font(skin::Face::Verdana, 11, true), skin::kTitleText);
    m_findEdit = new QLineEdit(findArea);
    m_findEdit->setObjectName("FindEdit");
    // The edit has no label tied to it, so it takes the File caption as its accessible name.
    m_findEdit->setAccessibleName(fileText);
    m_findEdit->setGeometry(4, 24, 100, 21);
    m_findEdit->setFont(skin::Font(skin::Face::Verdana, 11));
    // Enter in the edit runs the same search as the Find button.
    connect(m_findEdit, &QLineEdit::returnPressed, this, &TForm2bNTFS::FindButtonClick);
    const QString findText = LangText("Buttons", "Find", "Find");
    m_findButton = findSkin->AddButton("FindButton", {19, 51, 70, 26}, "button85");
    QLabel* findLabel =
        m_findButton->AddCaption("FindLabel", {19, 51, 70, 26}, findText,
                                 skin::Font(skin::Face::Verdana, 11, true), skin::kBodyText);
    if (Language == 3)
        skin::SetFontPixels(findLabel, skin::kSevenPointPixels);
    m_findButton->SetUnderlineOnHover(true);
    // The button face takes the caption's final text as its accessible name.
    m_findButton->Face()->setAccessibleName(findLabel->text());
    connect(m_findButton, &PictureButton::clicked, this, &TForm2bNTFS::FindButtonClick);

    // Gathers sample date and time texts, which go with the Date and Time columns next to their
    // widths.
    QStringList dates;
    QStringList times;
    for (const auto& [date, time] : FileTimeTextSamples()) {
        dates << QString::fromStdString(date);
        times << QString::fromStdString(time);
    }
    SetColumns({{fileText, 200, Qt::AlignLeft},
                {LangText("File", "Date", "Date"), 80, Qt::AlignHCenter, dates},
                {LangText("File", "Time", "Time"), 54, Qt::AlignHCenter, times},
                {LangText("File", "Size", "Size"), 60, Qt::AlignRight, {kWidestSize}},
                StateColumn(90)});
    // The State column uses CompareStates. Columns 0 to 3 map straight onto NtfsSortColumn and
    // compare the listed files. Rows with no listed file, or any other column, compare equal (0).
    SetRowComparison([this](const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column) {
        if (column == kStateColumn)
            return CompareStates(a, b, column);
        const NtfsListedFile* first = FileOf(a);
        const NtfsListedFile* second = FileOf(b);
        if (!first || !second || column < 0 || column > 3)
            return 0;
        return CompareListedFiles(*first, *second, static_cast<NtfsSortColumn>(column));
    });
    const QString selectText = LangText("MenuItems", "CheckAll", "Select all");
    const QString deselectText = LangText("MenuItems", "UnCheckAll", "Deselect all");
    AddSelectLabels(selectText, deselectText);
    AddMenuItem("PreViewItem", LangText("Buttons", "Preview", "Preview"),
                [this] { ViewButtonClick(); });
    AddMenuItem("UndeleteItem", LangText("Buttons", "Restore", "Restore"),
                [this] { UndeleteButtonClick(); });
    AddMenuSeparator();
    AddMenuItem("SelectItem", selectText, [this] { SelectItemClick(); });
    AddMenuItem("DeselectItem", deselectText, [this] { DeselectItemClick(); });
    SetTreeWidth(kTreeWidth);
    // Lists the folder that becomes current. DListChange returns at once while the window is busy
    // or when there is no node.
    connect(DList(), &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { DListChange(node); });
    // The root is current, unlisted, when the window opens: a click or Enter lists it.
    const auto listUnlisted = [this](QTreeWidgetItem* node) {
        // Lists the clicked node only if it is the current one and not yet the listed folder.
        // Clicking the already-listed folder again does not reload it.
        if (node == DList()->currentItem() && SectionOf(node) != m_currentFolder)
            DListChange(node);
    };
    connect(DList(), &QTreeWidget::itemClicked, this, listUnlisted);
    connect(DList(), &QTreeWidget::itemActivated, this, listUnlisted);
    // Builds the tree last, after the signals are connected.
    BuildTree(tree);
}

// Creates one item per FolderTree node and stores it at the node's index in m_items, so FolderItem
// can turn a node id back into its item. Parent items must already exist when a child is created,
// which the node order guarantees.
void TForm2bNTFS::BuildTree(const FolderTree& tree) {
    const QIcon folder(skin::Picture("folder16", {16, 16}));
    const QIcon gone(skin::Picture("folder-gone16", {16, 16}));
    m_items.assign(tree.Size(), nullptr);
    // Parents come before their children in the tree's node order.
    for (std::size_t id = 0; id < tree.Size(); ++id) {
        const FolderTree::Node& node = tree.At(FolderTree::NodeId(id));
        QTreeWidgetItem* item = node.parent == FolderTree::kNone
                                    ? new QTreeWidgetItem(DList())
                                    : new QTreeWidgetItem(m_items[std::size_t(node.parent)]);
        item->setText(0, QString::fromStdString(node.text));
        // imageIndex 0 gets the plain folder icon; any other value gets the folder-gone icon.
        item->setIcon(0, node.imageIndex == 0 ? folder : gone);
        m_items[id] = item;
        // Lets the event loop run at ids 0, 256, 512 and so on, so a large tree does not freeze
        // the window.
        if (id % kRowsPerStep == 0)
            PumpEvents();
    }
}

// Returns null when the section has no node in the tree.
QTreeWidgetItem* TForm2bNTFS::FolderItem(const std::string& section) const {
    const FolderTreeSink::NodeId node = FindFolderNode(m_tree, section);
    return node == FolderTreeSink::kNone ? nullptr : m_items[std::size_t(node)];
}

// Resets the window on each showing. The count shows DeletedFound, the folder path and the list's
// current folder are cleared, and the busy flag is dropped.
void TForm2bNTFS::showEvent(QShowEvent* event) {
    InfoLabel()->setText(FoundText(DeletedFound));
    ShowProgressArea(false);
    m_currentFolder.clear();
    ShowFolderPath(QString());
    SetBusy(false);
    if (QTreeWidgetItem* root = DList()->topLevelItem(0)) {
        root->setExpanded(true);
        // Made current here, unlisted, so that the tree taking focus lists nothing over the
        // total.
        const QSignalBlocker quiet(DList());
        DList()->setCurrentItem(root);
    }
    // Resets the finder, so the first Find after a showing starts a fresh search.
    m_finder.Reset();
    RecoveryFrame::showEvent(event);
}

void TForm2bNTFS::resizeEvent(QResizeEvent* event) {
    RecoveryFrame::resizeEvent(event);
    // Runs after the base resize, so TopPanel already has its new width.
    m_findArea->move(TopPanel()->width() - kFindAreaWidth, 0);
}

// Gives the File column the width left after Date, Time, Size and State and the gap, but never
// less than kReadableFileColumn. With the starting widths 80+54+60+90 = 284 and a list 500 wide,
// File gets 500 - 284 - 24 = 192.
void TForm2bNTFS::ResizeForm() {
    QHeaderView* header = FList()->header();
    const int others = header->sectionSize(1) + header->sectionSize(2) + header->sectionSize(3) +
                       header->sectionSize(kStateColumn);
    FList()->setColumnWidth(
        0, std::max(kReadableFileColumn, FList()->width() - others - kFileColumnGap));
}

// Walks up from the node to the root and puts each item's text plus a backslash in front. For
// example, a root "C:" with a child "docs" gives "C:\docs\". Every section therefore ends with a
// backslash.
std::string TForm2bNTFS::SectionOf(const QTreeWidgetItem* node) {
    std::string section;
    for (const QTreeWidgetItem* item = node; item; item = item->parent())
        section = item->text(0).toStdString() + "\\" + section;
    return section;
}

// The row's record holds its index into m_files, written by DListChange. The result is null if the
// row is not a RecoveryRow, the record is not a number, or the index is past the current list.
const NtfsListedFile* TForm2bNTFS::FileOf(const QTreeWidgetItem& row) const {
    const auto* recoveryRow = dynamic_cast<const RecoveryRow*>(&row);
    if (!recoveryRow)
        return nullptr;
    bool ok = false;
    const auto index = recoveryRow->Record().toULongLong(&ok);
    return ok && index < m_files.size() ? &m_files[index] : nullptr;
}

// fromFind lets FindButtonClick list a folder while it holds the busy flag. In that case the flag
// is left set for FindButtonClick to clear.
void TForm2bNTFS::DListChange(QTreeWidgetItem* node, bool fromFind) {
    if ((Busy() && !fromFind) || !node)
        return;
    SetBusy(true);
    const std::string section = SectionOf(node);
    // Set before the rows are listed. Preview, Restore and Wipe all name their files relative to
    // this folder.
    m_currentFolder = section;
    ShowFolderPath(QString::fromStdString(section));
    ClearRows();
    m_files = ListNtfsFolder(section);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const NtfsListedFile& file = m_files[i];
        const QString name = QString::fromStdString(file.name);
        const QString extension = ExtensionOf(name);
        RecoveryRow* row = AddRow({name,
                                   QString::fromStdString(file.value.date),
                                   QString::fromStdString(file.value.time),
                                   QString::number(file.value.sizeBytes),
                                   {}},
                                  FileTypeIcon(extension), QString::number(i));
        // Files without a verdict keep an empty State cell.
        if (file.value.verdict)
            SetStateCell(*row, kStateColumn, *file.value.verdict, NtfsClusterBytes(),
                         file.value.sizeBytes);
        // Lets the event loop run after rows 255, 511 and so on.
        if (i % kRowsPerStep == kRowsPerStep - 1)
            PumpEvents();
    }
    InfoLabel()->setText(FoundText(RowCount()));
    if (!fromFind)
        SetBusy(false);
}

void TForm2bNTFS::FindButtonClick() {
    if (Busy() || DList()->topLevelItemCount() == 0)
        return;
    if (m_findEdit->text().isEmpty()) {
        ShowInfoBox(LangText("File", "Message1", "Select a file !"));
        return;
    }
    SetBusy(true);
    // The mask is uppercased both in the edit and in the search.
    m_findEdit->setText(m_findEdit->text().toUpper());
    // m_finder keeps its position between clicks until the next showing. Nothing is listed when it
    // returns no section, or when the section has no item in the tree.
    const auto path = m_finder.Next(m_findEdit->text().toStdString(), Hooks());
    if (QTreeWidgetItem* target = path ? FolderItem(*path) : nullptr) {
        DList()->setFocus();
        {
            // Blocks signals so that changing the current item does not go through
            // currentItemChanged. The folder is then listed once, explicitly, with fromFind.
            const QSignalBlocker quiet(DList());
            DList()->setCurrentItem(target);
        }
        DListChange(target, true);
    }
    SetBusy(false);
}

void TForm2bNTFS::OptionsButtonClick() {
    if (Busy())
        return;
    ShowOptions();
}

void TForm2bNTFS::UndeleteButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    const int checked = CheckedCount();
    if (checked == 0) {
        ShowInfoBox(LangText("File", "Message2", "No files selected !"));
        return;
    }
    // Stops quietly when SaveFolderUsable refuses; any message is left to it.
    if (!SaveFolderUsable())
        return;
    if (AskYesNo(LangText("File", "Message7", "Restore selected files ?")) == Answer::No)
        return;
    SetProgressText(LangText("Process", "Message1", "Please wait..."));
    ShowProgressArea(true);
    SetBusy(true);
    std::vector<NtfsRestoreJob> jobs;
    QStringList names;
    for (int i = 0; i < RowCount(); ++i) {
        if (Row(i)->IsChecked()) {
            // Each checked row becomes a job for the current folder, carrying the file name, the
            // row index and SaveDir.
            jobs.push_back({m_currentFolder, Row(i)->text(0).toStdString(), i, SaveDir});
            names << Row(i)->text(0);
        }
    }
    StepHooks hooks = Hooks();
    // Progress under the bytes label drives the gauge as a percentage, clamped at 100. For
    // example, 30 of 120 gives 25, and a total of 0 gives 0. Any other label shows a file count
    // instead.
    hooks.progress = [this](std::uint64_t done, std::uint64_t total, const std::string& label) {
        if (label == kRestoreBytesLabel)
            SetGauge(total == 0 ? 0 : int(std::min(done, total) * 100 / total));
        else
            SetProgressText(FileCountText(done, total));
    };
    const auto outcomes = UndeleteFiles(jobs, hooks);
    std::vector<std::string> sources;
    std::vector<std::optional<Verdict>> verdicts;
    // Source paths and store verdicts are built in job order, so the report's lists line up with
    // one another.
    for (const NtfsRestoreJob& job : jobs) {
        sources.push_back(job.folder + job.name);
        verdicts.push_back(StoreVerdict(job.folder, job.name));
    }
    WriteReportIfAsked(sources, outcomes, verdicts);
    SetBusy(false);
    ShowProgressArea(false);
    // Every row is unchecked after a restore, whatever its outcome.
    for (int i = 0; i < RowCount(); ++i)
        Row(i)->SetChecked(false);
    // Shows only the first WriteFailed outcome as an error and skips empty outcomes.
    for (const auto& outcome : outcomes) {
        if (outcome && outcome->failure == RestoreFailure::WriteFailed) {
            Host().showError(this, FailureText(*outcome));
            break;
        }
    }
    ShowRestoreSummary(outcomes, names);
    const RestoreTally tally = TallyOutcomes(outcomes);
    // Opens the save folder if anything was restored, even with problems, or if the run was
    // stopped.
    if (tally.restored + tally.withProblems > 0 || tally.stopped)
        Host().shellOpen(QString::fromStdString(SaveDir));
}

void TForm2bNTFS::WipeButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    const int checked = CheckedCount();
    if (checked == 0) {
        ShowInfoBox(LangText("File", "Message1", "Select a file !"));
        return;
    }
    if (AskYesNo(LangText("File", "Message9", "Are you sure to wipe selected files ?")) ==
        Answer::No)
        return;
    SetProgressText(LangText("Messages", "Message6", "Please wait"));
    ShowProgressArea(true);
    SetBusy(true);
    const StepHooks hooks = Hooks();
    // One writer from the first row to the last: no mount and no other wipe comes in between.
    std::optional<KeepDriveOpen> writer(std::in_place, DriveUse::Write);
    int wiped = 0;
    int attempted = 0;
    bool mounted = false;
    bool readOnlyImage = false;
    // Only the rows whose entries were wiped go; a Stop or a refusal keeps the rest.
    for (int i = 0; i < RowCount() && !mounted && !readOnlyImage; ++i) {
        if (!hooks.Step())
            break;
        RecoveryRow* row = Row(i);
        if (!row->IsChecked())
            continue;
        // checked is at least 1 here, so the division is defined. For example, with 4 checked and
        // 1 attempted, the gauge shows 25.
        SetGauge(attempted * 100 / checked);
        SetProgressText(FileCountText(std::uint64_t(wiped), std::uint64_t(checked)));
        ++attempted;
        const NtfsWipeStatus status = WipeFoundFile(m_currentFolder, row->text(0).toStdString());
        mounted = status == NtfsWipeStatus::VolumeMounted;
        readOnlyImage = status == NtfsWipeStatus::ImageReadOnly;
        if (status == NtfsWipeStatus::Wiped) {
            ++wiped;
            // Deleting the row removes it from the list. Stepping i back keeps the row that moved
            // up into this index.
            delete row;
            --i;
        }
    }
    writer.reset();
    SetBusy(false);
    ShowProgressArea(false);
    InfoLabel()->setText(FoundText(RowCount()));
    if (mounted)
        ShowInfoBox(LangText("File", "Mounted",
                             "The drive is in use by the system: unmount it before wiping !"));
    if (readOnlyImage)
        ShowInfoBox(LangText("File", "ImageReadOnly",
                             "This disk image is only read: wiping would leave its container's "
                             "own checksums and tables no longer matching its data !"));
    // The wiped count is shown every time, including after a mount or read-only message.
    ShowInfoBox(QString::number(wiped) + " " + LangText("File", "Message10", "file(s) wiped !"));
}

void TForm2bNTFS::ViewButtonClick() {
    if (Busy())
        return;
    RecoveryRow* row = SelectedRow();
    if (!row) {
        ShowInfoBox(LangText("File", "Message1", "Select a file !"));
        return;
    }
    const QString impossible = LangText("File", "Message4", "Preview is impossible !");
    const NtfsListedFile* file = FileOf(*row);
    // Files of zero size get the impossible message without a preview being tried.
    if (!file || file->value.sizeBytes == 0) {
        ShowInfoBox(impossible);
        return;
    }
    SetBusy(true);
    const NtfsPreviewResult preview = PreviewFoundFile(m_currentFolder, file->name, TempFolder);
    SetBusy(false);
    switch (preview.kind) {
    case NtfsPreviewKind::Impossible:
        ShowInfoBox(impossible);
        break;
    case NtfsPreviewKind::Text:
        ShowInViewer(QString::fromStdString(preview.summary), QString::fromStdString(preview.text));
        break;
    case NtfsPreviewKind::File: {
        const std::filesystem::path target =
            preview.openFolder ? preview.file.parent_path() : preview.file;
        Host().shellOpen(QString::fromStdString(target.string()));
        break;
    }
    case NtfsPreviewKind::WriteFailed:
        Host().showError(this, QString::fromStdString(preview.errorText));
        break;
    }
}
