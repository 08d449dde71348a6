// The disk-wide search window of a FAT drive.
#include "app/ui/TForm2bFAT.h"
#include "app/AppState.h"
#include "app/ui/HintWindows.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/Skin.h"
#include "app/ui/SystemScanRuns.h"
#include "app/ui/VolumeFolders.h"
#include "fat/FatFolders.h"
#include "fat/FatListing.h"
#include "fat/FatSearch.h"
#include "fat/FatVerdict.h"
#include "fat/FatWipe.h"
#include "fat/FreeSpaceAnalysis.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include <map>
#include <optional>

// Global handle; being a QPointer, it reads as null once the window is destroyed.
QPointer<TForm2bFAT> Form2bFAT;

// The search's folder tree on the window's tree view: node ids index the items.
class TreeWidgetSink final : public FolderTreeSink {
public:
    // Node ids are indices into m_items, given out in the order items are added, and stored on
    // each item under kIdRole.
    explicit TreeWidgetSink(QTreeWidget* tree) : m_tree(tree) {}

    // All three are cleared together, so ids start again at 0 and no old lookup survives.
    void Clear() {
        m_tree->clear();
        m_items.clear();
        m_children.clear();
    }
    NodeId FirstRoot() const override {
        return m_tree->topLevelItemCount() > 0 ? IdOf(m_tree->topLevelItem(0)) : kNone;
    }
    // The node's position is taken among its parent's children, or among the top-level items for a
    // root. One past the end gives a null item, and so kNone.
    NodeId NextSibling(NodeId node) const override {
        const QTreeWidgetItem* item = m_items[static_cast<std::size_t>(node)];
        QTreeWidgetItem* parent = item->parent();
        QTreeWidgetItem* next =
            parent ? parent->child(parent->indexOfChild(const_cast<QTreeWidgetItem*>(item)) + 1)
                   : m_tree->topLevelItem(
                         m_tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) + 1);
        return next ? IdOf(next) : kNone;
    }
    NodeId FirstChild(NodeId node) const override {
        const QTreeWidgetItem* item = m_items[static_cast<std::size_t>(node)];
        return item->childCount() > 0 ? IdOf(item->child(0)) : kNone;
    }
    std::string Text(NodeId node) const override {
        return m_items[static_cast<std::size_t>(node)]->text(0).toStdString();
    }
    // Roots always use image index 0, the plain folder icon.
    NodeId AddRoot(const std::string& text) override { return Add(kNone, text, 0); }
    NodeId AddChild(NodeId parent, const std::string& text, int imageIndex) override {
        return Add(parent, text, imageIndex);
    }
    // An exact, case-sensitive match on parent id and text.
    NodeId FindChild(NodeId parent, const std::string& text) const override {
        const auto found = m_children.find({parent, text});
        return found == m_children.end() ? kNone : found->second;
    }

    // The result-store section of an item: "C:\docs\".
    static QString SectionOf(const QTreeWidgetItem* item) {
        return item ? item->data(0, kSectionRole).toString() : QString();
    }

private:
    static constexpr int kIdRole = Qt::UserRole;
    static constexpr int kSectionRole = Qt::UserRole + 1;

    static NodeId IdOf(const QTreeWidgetItem* item) { return item->data(0, kIdRole).toInt(); }

    // The section is the parent's section plus this text and a backslash. A root named "C:" gets
    // "C:\", and its child "docs" gets "C:\docs\".
    NodeId Add(NodeId parent, const std::string& text, int imageIndex) {
        auto* item = new QTreeWidgetItem({QString::fromStdString(text)});
        const NodeId id = static_cast<NodeId>(m_items.size());
        item->setData(0, kIdRole, id);
        QTreeWidgetItem* parentItem =
            parent == kNone ? nullptr : m_items[static_cast<std::size_t>(parent)];
        item->setData(0, kSectionRole, SectionOf(parentItem) + item->text(0) + "\\");
        // Image index 0 gives the plain folder icon; any other index gives the gone-folder icon.
        item->setIcon(
            0, QIcon(skin::Picture(imageIndex == 0 ? "folder16" : "folder-gone16", {16, 16})));
        if (parentItem)
            parentItem->addChild(item);
        else
            m_tree->addTopLevelItem(item);
        m_items.push_back(item);
        // emplace keeps the first id when a parent gets the same text twice, so FindChild always
        // returns the earliest one.
        m_children.emplace(std::make_pair(parent, text), id);
        return id;
    }

    QTreeWidget* m_tree;
    // Owned by the tree widget; this vector only indexes them.
    std::vector<QTreeWidgetItem*> m_items;
    std::map<std::pair<NodeId, std::string>, NodeId> m_children;
};

namespace {

// The margin the Attr column leaves when it takes the rest of the list's width.
constexpr int kAttrMargin = 24;

// The extension of a store key, without its dot ("" when it has none).
QString ExtensionOf(const QString& name) {
    // "report.txt" gives "txt", "a.b.c" gives "c", ".cfg" gives "cfg", and "README" gives "".
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace

// m_inputs is built in the initialiser list, so its wait buttons and inputs exist when
// SetScanControls receives them below.
TForm2bFAT::TForm2bFAT(QWidget* parent)
    : FatRecoveryWindow(parent, "TForm2bFAT", {682, 516}, {682, 470}),
      m_inputs(std::make_unique<SearchInputs>(*this, volumefolders::FatSubfolders())) {
    AddTopButton("Button1", 290, "find", LangText("Buttons", "Find", "Find"));
    AddTopButton("Button2", 390, "preview", LangText("Buttons", "Preview", "Preview"));
    AddTopButton("Button3", 490, "restore", LangText("Buttons", "Restore", "Restore"));
    AddTopButton("Button4", 590, "wipe", LangText("Buttons", "Wipe", "Wipe"));
    // For this language setting, the Restore caption (Button3 here) is set to a smaller pixel
    // size.
    if (Language == 2)
        skin::SetFontPixels(Button3()->Caption(), skin::kSevenPointPixels);
    connect(Button1(), &PictureButton::clicked, this, &TForm2bFAT::FindButtonClick);
    connect(Button2(), &PictureButton::clicked, this, &TForm2bFAT::ViewButtonClick);
    connect(Button3(), &PictureButton::clicked, this, &TForm2bFAT::UndeleteButtonClick);
    connect(Button4(), &PictureButton::clicked, this, &TForm2bFAT::WipeButtonClick);
    SetScanControls(m_inputs->WaitButtons(), m_inputs->Inputs());

    SetFileColumns({200, 40, 80, 80, 80, 90});
    // Only the State column sorts: the search lists the finds in the order it filed them.
    SetRowComparison([](const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column) {
        // Returning 0 for every other column makes all such rows compare equal.
        return column == kStateColumn ? CompareStates(a, b, column) : 0;
    });
    SetTreeWidth(175);
    AddSelectLabels(LangText("MenuItems", "CheckAll", "Select all"),
                    LangText("MenuItems", "UnCheckAll", "Deselect all"));
    AddMenuItem("PreviewItem", LangText("Buttons", "Preview", "Preview"),
                [this] { ViewButtonClick(); });
    AddMenuItem("UndeleteItem", LangText("Buttons", "Restore", "Restore"),
                [this] { UndeleteItemClick(); });
    AddMenuSeparator();
    AddMenuItem("SelectItem", LangText("MenuItems", "CheckAll", "Select all"),
                [this] { SelectItemClick(); });
    AddMenuItem("DeselectItem", LangText("MenuItems", "UnCheckAll", "Deselect all"),
                [this] { DeselectItemClick(); });

    // Owned by this window and deleted in the destructor.
    m_tree = new TreeWidgetSink(DList());
    connect(DList(), &QTreeWidget::currentItemChanged, this, [this] { DListChange(); });
    // A click on the current folder lists it too: it may have become current unlisted.
    connect(DList(), &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // The folder is listed only when it differs from the one already shown, so clicking the
        // listed folder again does nothing.
        if (!Busy() && item == DList()->currentItem() &&
            TreeWidgetSink::SectionOf(item) != m_currentFolder)
            ListFolder(item);
    });
}

// Deleting the sink leaves the tree items alone; the tree widget owns them.
TForm2bFAT::~TForm2bFAT() {
    delete m_tree;
}

// Clears the tree, folder, rows and status, and gives the inputs the new root.
void TForm2bFAT::ShowForm(const QString& rootFolder) {
    m_tree->Clear();
    m_currentFolder.clear();
    ShowFolderPath(QString());
    ClearRows();
    m_inputs->Reset(rootFolder);
    InfoLabel()->clear();
    ShowProgressArea(false);
    SetBusy(false);
}

// The search blocks this thread; hooks pump events and carry Stop. The caution window is left open
// at the end.
void TForm2bFAT::FindButtonClick() {
    if (Busy())
        return;
    const std::string folder = FolderEdit()->text().toStdString();
    const std::string mask = FindEdit()->text().toStdString();
    // A search that cannot start says why and leaves the last results as they are.
    if (const SearchStatus refusal = CheckSearch(folder, mask); refusal != SearchStatus::Done) {
        ShowSearchRefusal(refusal);
        return;
    }
    StartScan();
    const SystemScanRun systemScan = StartSystemScan();
    ClearRows();
    m_tree->Clear();
    m_currentFolder.clear();
    ShowFolderPath(QString());
    // Reset here so the running count shows only this search's finds.
    DeletedFound = 0;
    StepHooks hooks = Hooks();
    // The count moves with each folder searched and each find of the free-space analysis.
    // The analysis reports every cluster: the text is made only when the count changed.
    hooks.progress = [this, progress = hooks.progress,
                      shown = std::int64_t{-1}](std::uint64_t done, std::uint64_t total,
                                                const std::string& label) mutable {
        progress(done, total, label);
        if (DeletedFound != shown) {
            shown = DeletedFound;
            InfoLabel()->setText(FoundText(shown));
        }
    };
    const SearchResult result = SearchDeletedFiles(folder, mask, *m_tree, hooks);
    // Any status other than Done or Stopped ends the run. Whatever the search added to the tree
    // stays, but no folder is listed.
    if (result.status != SearchStatus::Done && result.status != SearchStatus::Stopped) {
        StopScan();
        EndSystemScan(systemScan, CautionAtScanEnd::LeaveOpen);
        ShowSearchRefusal(result.status);
        return;
    }
    SetGauge(100);
    // The free-space analysis is offered only after a search from the drive root that ran to the
    // end, never after a stopped one.
    if (result.status == SearchStatus::Done && IsDriveRoot(folder) &&
        AskAnalyseFreeSpace() == Answer::Yes) {
        SetGauge(0);
        SetProgressText(LangText("Process", "Message1", "Please wait..."));
        const FreeSpaceStatus freeSpace = CheckFreeSpace(mask, *m_tree, hooks);
        if (freeSpace == FreeSpaceStatus::FatUnreadable)
            ShowText("File", "FatUnreadable", "The FAT of this drive cannot be read !");
    }
    // A search from the root read every deleted entry of the volume's folders already.
    fat::JudgeStoredFinds(hooks, IsDriveRoot(folder) ? &result.unmatched : nullptr);
    StopScan();
    EndSystemScan(systemScan, CautionAtScanEnd::LeaveOpen);
    // Only the first root is expanded.
    if (QTreeWidgetItem* first = DList()->topLevelItem(0))
        first->setExpanded(true);
    // The folder that became current while the search ran was not listed then; without one, the
    // root is made current and listed, so finds of the root alone are in reach at once.
    QTreeWidgetItem* current = DList()->currentItem();
    // The assignment inside the condition picks the first root only when no folder is current.
    // With an empty tree, current stays null.
    if (!current && (current = DList()->topLevelItem(0))) {
        // Signals are blocked so DListChange does not list the folder here as well as in the
        // explicit call below.
        const QSignalBlocker quiet(DList());
        DList()->setCurrentItem(current);
    }
    // A null item makes ListFolder return at once.
    ListFolder(current);
    // This replaces the folder's row count, which ListFolder just wrote, with the search's total.
    InfoLabel()->setText(FoundText(DeletedFound));
    ShowDamage(result.damage);
}

void TForm2bFAT::DListChange() {
    if (!Busy())
        ListFolder(DList()->currentItem());
}

// Lists the finds filed under the item's section, each with its stored verdict. The current folder
// is updated before the list is rebuilt.
void TForm2bFAT::ListFolder(QTreeWidgetItem* item) {
    if (!item)
        return;
    m_currentFolder = TreeWidgetSink::SectionOf(item);
    ShowFolderPath(m_currentFolder);
    SetBusy(true);
    ClearRows();
    for (const ListedFind& listed : StoredFindsOf(m_currentFolder.toStdString())) {
        const QString name = QString::fromStdString(listed.name);
        AddFindRow(name, QString::fromStdString(listed.find.Attr),
                   QString::fromStdString(listed.find.Date),
                   QString::fromStdString(listed.find.Time), listed.find.Size, ExtensionOf(name),
                   fat::StoredVerdict(m_currentFolder.toStdString(), listed.name));
    }
    SetBusy(false);
    InfoLabel()->setText(FoundText(RowCount()));
}

std::string TForm2bFAT::ListedFolder() const {
    return m_currentFolder.toStdString();
}

// The record is parsed from the store by the current section and the row's File text.
std::optional<ParsedRecord> TForm2bFAT::RecordOf(const RecoveryRow& row) const {
    return ParseStoredRecord(m_currentFolder.toStdString(), row.text(kFileColumn).toStdString());
}

// Date, Time, Size and State stay fixed. The File column is first held to kReadableFileColumn at
// least.
void TForm2bFAT::ResizeForm() {
    const int fixed = FList()->columnWidth(kDateColumn) + FList()->columnWidth(kTimeColumn) +
                      FList()->columnWidth(kSizeColumn) + FList()->columnWidth(kStateColumn) +
                      kAttrMargin;
    if (FList()->columnWidth(kFileColumn) < kReadableFileColumn)
        FList()->setColumnWidth(kFileColumn, kReadableFileColumn);
    int attr = FList()->width() - FList()->columnWidth(kFileColumn) - fixed;
    // Attr takes the rest; where the rest cannot show its caption, the File column gives way
    // down to a width that still shows names, and the list scrolls sideways beyond that.
    if (attr < ColumnMinimum(kAttrColumn)) {
        attr = ColumnMinimum(kAttrColumn);
        FList()->setColumnWidth(kFileColumn,
                                std::max(FList()->width() - fixed - attr, kReadableFileColumn));
    }
    FList()->setColumnWidth(kAttrColumn, attr);
}

// Unlike the browse window, nothing ticked is refused with a message.
void TForm2bFAT::UndeleteButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    const std::vector<RecoveryRow*> rows = CheckedRows();
    if (rows.empty()) {
        ShowText("File", "Message2", "No files selected !");
        return;
    }
    if (!OfThisDrive(rows))
        return;
    if (AskYesNo(LangText("File", "Message7", "Restore selected files ?")) != Answer::Yes)
        return;
    if (!SaveFolderUsable())
        return;
    RestoreRows(rows, false);
}

void TForm2bFAT::WipeButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    const int ticked = CheckedCount();
    if (ticked == 0) {
        ShowText("File", "Message1", "Select a file !");
        return;
    }
    if (!OfThisDrive(CheckedRows()))
        return;
    if (AskYesNo(LangText("File", "Message9", "Are you sure to wipe selected files ?")) !=
        Answer::Yes)
        return;
    // StartScan comes before the writer is taken, so the window is busy for the whole wipe.
    StartScan();
    // One writer from the first row to the last: no mount and no other wipe comes in between.
    std::optional<KeepDriveOpen> writer(std::in_place, DriveUse::Write);
    const std::string section = m_currentFolder.toStdString();
    int taken = 0;
    int wiped = 0;
    WipeStatus failure = WipeStatus::Done;
    // Ticked rows are wiped one at a time through the store.
    for (int i = 0; i < RowCount(); ++i) {
        RecoveryRow* row = Row(i);
        if (!row->IsChecked())
            continue;
        // Busy goes false when the user stops, which ends the loop before the next row.
        if (!Busy())
            break;
        ++taken;
        SetProgressText(FileCountText(taken, ticked));
        // Whole percents of the ticked rows: the 3rd of 4 sets 75.
        SetGauge(taken * 100 / ticked);
        // Lets the gauge paint and a stop come in between rows.
        PumpEvents();
        const WipeResult result = WipeStoredFind(section, row->text(kFileColumn).toStdString());
        // A write that failed, or stopped part-way, ends the wipe: the drive is not written on.
        if (result.status == WipeStatus::Mounted || result.status == WipeStatus::ImageReadOnly ||
            result.status == WipeStatus::WriteFailed ||
            result.status == WipeStatus::PartlyWritten) {
            failure = result.status;
            break;
        }
        // A row is removed only when Done wiped at least one entry. Any other status leaves the
        // row in place and goes on.
        if (result.status == WipeStatus::Done && result.wiped > 0) {
            wiped += result.wiped;
            delete row;
            // Deleting the item removes it from the list, so the index steps back to reach the row
            // that moved up.
            --i;
        }
    }
    // The writer is released before StopScan.
    writer.reset();
    StopScan();
    // Rows that are left are unticked, whether the wipe finished, failed or was stopped.
    for (int i = 0; i < RowCount(); ++i)
        Row(i)->SetChecked(false);
    // A failure is reported instead of the count. Rows already wiped are gone from the list either
    // way.
    if (!ShowWipeFailure(failure))
        ShowInfoBox(QString::number(wiped) + " " +
                    LangText("File", "Message10", "file(s) wiped !"));
}
