// The exFAT recovery window: a search of the drive, its folders, preview, restore and wipe.
#include "app/ui/ExfatRecoveryWindow.h"

#include "app/AppState.h"
#include "app/ui/FileTypeIcon.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SystemScanRuns.h"
#include "exfat/ExfatDecode.h"
#include "exfat/ExfatPreview.h"
#include "exfat/ExfatRestore.h"
#include "exfat/ExfatVerdict.h"
#include "exfat/ExfatWipe.h"
#include "fat/FatSearch.h"
#include "volume/IniTable.h"
#include "volume/Unit0.h"
#include "volume/WildcardMask.h"

#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <map>
#include <unordered_map>

namespace {

constexpr int kFileColumnMargin = 22;
constexpr int kPathRole = Qt::UserRole;
// The Size column shows a file of a few terabytes whole.
const QString kWidestSize = QStringLiteral("9999999999999");

// Every path and name comparison in this window goes through this folded form, so the tree's item
// map, ListFolder's folder filter and the File column's sort all agree on when two names are the
// same.
std::string Folded(const std::string& path) {
    return IniTable::FoldName(path);
}

// The tree item for `path` ("C:\a\b\"), made with its ancestors below `root` as needed.
QTreeWidgetItem* TreeItem(std::map<std::string, QTreeWidgetItem*>& items, QTreeWidgetItem* root,
                          const std::string& rootPath, const std::string& path) {
    // The lookup uses the folded path, so a folder reached from both a live folder and a find gets
    // one item. FillTree registers the root in the map first.
    const auto known = items.find(Folded(path));
    if (known != items.end())
        return known->second;
    // A path no longer than the root's stops the recursion at the root item.
    if (path.size() <= rootPath.size())
        return root;
    // Worked example: path "C:\a\b\" gives inner "C:\a\b" and parentPath "C:\a\", and the new item
    // reads "b". With no backslash in inner, rfind gives npos, npos + 1 wraps to 0, and parentPath
    // is empty, which then resolves to the root.
    const std::string inner = path.substr(0, path.size() - 1);
    const std::string parentPath = inner.substr(0, inner.rfind('\\') + 1);
    // Ancestors are made first through recursion, so every new item has its parent in place.
    QTreeWidgetItem* parent = TreeItem(items, root, rootPath, parentPath);
    auto* item =
        new QTreeWidgetItem(parent, {QString::fromStdString(inner.substr(parentPath.size()))});
    item->setData(0, kPathRole, QString::fromStdString(path));
    // The item is registered under its folded path so later calls for the same folder return it
    // instead of making a duplicate.
    items.emplace(Folded(path), item);
    return item;
}

// The live subfolders of a folder of the current drive, for the folder picker.
std::vector<std::string> SubfoldersOfCurrentDrive(const std::string& folder) {
    // If the volume cannot be opened, or the folder cannot be listed, the picker gets whatever
    // names were collected, possibly none.
    std::vector<std::string> names;
    if (std::optional<exfat::Volume> volume = exfat::Volume::Open())
        exfat::ListSubfolders(*volume, folder, names);
    return names;
}

} // namespace

// Find mode is 682 wide and has search inputs with a Find button. The other mode is 670 wide and
// shows a logo with an Options button. Because Preview, Restore and Wipe sit at different button
// positions in the two modes, the connections after the branch use the accessors rather than
// indices.
ExfatRecoveryWindow::ExfatRecoveryWindow(QWidget* parent, Mode mode)
    : RecoveryFrame(parent, "ExfatRecoveryWindow", {mode == Mode::Find ? 682 : 670, 516},
                    {mode == Mode::Find ? 682 : 670, 470}),
      m_mode(mode) {
    if (mode == Mode::Find) {
        m_inputs = std::make_unique<SearchInputs>(*this, SubfoldersOfCurrentDrive);
        AddTopButton("Button1", 290, "find", LangText("Buttons", "Find", "Find"));
        AddTopButton("Button2", 390, "preview", LangText("Buttons", "Preview", "Preview"));
        AddTopButton("Button3", 490, "restore", LangText("Buttons", "Restore", "Restore"));
        AddTopButton("Button4", 590, "wipe", LangText("Buttons", "Wipe", "Wipe"));
        connect(TopButtons()[0], &PictureButton::clicked, this,
                &ExfatRecoveryWindow::FindButtonClick);
        SetScanControls(m_inputs->WaitButtons(), m_inputs->Inputs());
    } else {
        AddLogo(64, 100);
        AddTopButton("Button1", 280, "preview", LangText("Buttons", "Preview", "Preview"));
        AddTopButton("Button2", 380, "restore", LangText("Buttons", "Restore", "Restore"));
        AddTopButton("Button3", 480, "wipe", LangText("Buttons", "Wipe", "Wipe"));
        AddTopButton("Button4", 580, "options", LangText("Buttons", "Options", "Options"));
        connect(TopButtons()[3], &PictureButton::clicked, this,
                &ExfatRecoveryWindow::OptionsButtonClick);
        SetScanControls({PreviewButton(), RestoreButton()}, {});
    }
    connect(PreviewButton(), &PictureButton::clicked, this, &ExfatRecoveryWindow::ViewButtonClick);
    connect(RestoreButton(), &PictureButton::clicked, this,
            &ExfatRecoveryWindow::UndeleteButtonClick);
    connect(WipeButton(), &PictureButton::clicked, this, &ExfatRecoveryWindow::WipeButtonClick);
    // Six columns. The Size column also gets kWidestSize, and the state column comes from
    // StateColumn with width 90.
    SetColumns({{LangText("File", "File", "File"), 185, Qt::AlignLeft},
                {LangText("File", "Attribute", "Attribute"), 32, Qt::AlignHCenter},
                {LangText("File", "Date", "Date"), 80, Qt::AlignHCenter},
                {LangText("File", "Time", "Time"), 50, Qt::AlignHCenter},
                {LangText("File", "Size", "Size"), 60, Qt::AlignRight, {kWidestSize}},
                StateColumn(90)});
    // Sorting compares the underlying finds through CompareRows rather than the cell texts.
    SetRowComparison([this](const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column) {
        return CompareRows(a, b, column);
    });
    AddSelectLabels(LangText("MenuItems", "CheckAll", "Select all"),
                    LangText("MenuItems", "UnCheckAll", "Deselect all"));
    AddMenuItem("SelectItem", LangText("MenuItems", "CheckAll", "Select all"),
                [this] { SelectItemClick(); });
    AddMenuItem("DeselectItem", LangText("MenuItems", "UnCheckAll", "Deselect all"),
                [this] { DeselectItemClick(); });
    AddMenuSeparator();
    AddMenuItem("PreviewItem", LangText("Buttons", "Preview", "Preview"),
                [this] { ViewButtonClick(); });
    AddMenuItem("UndeleteItem", LangText("Buttons", "Restore", "Restore"),
                [this] { UndeleteItemClick(); });
    // Picking a folder in the tree lists its finds. This is ignored while Busy(), and FillTree
    // blocks these signals while it rebuilds.
    connect(DList(), &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item && !Busy())
            ListFolder(item->data(0, kPathRole).toString());
    });
}

// The row's record holds its index into m_finds as decimal text, set by ListFolder. Non-numeric
// text, or an index past the current m_finds, gives nullptr.
const exfat::FoundFile* ExfatRecoveryWindow::FindOf(const QTreeWidgetItem& row) const {
    bool ok = false;
    const auto index = static_cast<const RecoveryRow&>(row).Record().toULongLong(&ok);
    return ok && index < m_finds.size() ? &m_finds[index] : nullptr;
}

int ExfatRecoveryWindow::CompareRows(const QTreeWidgetItem& a, const QTreeWidgetItem& b,
                                     int column) const {
    // The state column is ordered by CompareStates. Rows without a find compare equal.
    if (column == kStateColumn)
        return CompareStates(a, b, column);
    const exfat::FoundFile* first = FindOf(a);
    const exfat::FoundFile* second = FindOf(b);
    if (!first || !second)
        return 0;
    const auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    // Date and time compare the stored timestamp's halves: the texts depend on the locale.
    const std::uint32_t stampA = first->Set.modifiedTimestamp;
    const std::uint32_t stampB = second->Set.modifiedTimestamp;
    switch (column) {
    case kFileColumn:
        return order(Folded(first->Name), Folded(second->Name));
    case kDateColumn:
        return order(stampA >> 16, stampB >> 16);
    case kTimeColumn:
        return order(std::pair(stampA & 0xFFFFu, first->Set.modified10ms),
                     std::pair(stampB & 0xFFFFu, second->Set.modified10ms));
    case kSizeColumn:
        return order(first->Set.dataLength, second->Set.dataLength);
    default:
        return 0;
    }
}

// Searches the whole drive from its root with mask *.* and without a system scan.
bool ExfatRecoveryWindow::SearchDrive(const QString& rootFolder) {
    m_root = rootFolder;
    return Search(rootFolder, QStringLiteral("*.*"), false);
}

// Resets the window for a new drive without searching: results, rows, inputs, info text, progress
// area and busy state are all cleared.
void ExfatRecoveryWindow::ShowForm(const QString& rootFolder) {
    m_root = rootFolder;
    m_finds.clear();
    DList()->clear();
    ClearRows();
    if (m_inputs)
        m_inputs->Reset(rootFolder);
    InfoLabel()->clear();
    ShowProgressArea(false);
    SetBusy(false);
}

// Checks run in this order and the first failure is returned. First the folder must start with the
// root's first two characters, case-insensitively (for example "E:"). Then the mask must be
// non-blank and must compile. Then the volume must open, and the folder must be listable.
SearchStatus ExfatRecoveryWindow::CheckSearch(const QString& folder, const QString& mask) const {
    if (!folder.startsWith(m_root.left(2), Qt::CaseInsensitive))
        return SearchStatus::FolderNotFound;
    if (mask.trimmed().isEmpty())
        return SearchStatus::MaskEmpty;
    if (!WildcardMask::Compile(mask.toStdString()))
        return SearchStatus::MaskInvalid;
    std::optional<exfat::Volume> volume = exfat::Volume::Open();
    if (!volume)
        return SearchStatus::BootSectorError;
    std::vector<std::string> names;
    if (!exfat::ListSubfolders(*volume, folder.toStdString(), names))
        return SearchStatus::FolderNotFound;
    return SearchStatus::Done;
}

void ExfatRecoveryWindow::FindButtonClick() {
    if (Busy() || !m_inputs)
        return;
    const QString folder = m_inputs->FolderEdit()->text();
    const QString mask = m_inputs->FindEdit()->text();
    // A search that cannot start says why and leaves the last results as they are.
    if (const SearchStatus refusal = CheckSearch(folder, mask); refusal != SearchStatus::Done) {
        ShowSearchRefusal(refusal);
        return;
    }
    Search(folder, mask, true);
}

bool ExfatRecoveryWindow::Search(const QString& start, const QString& mask, bool withSystemScan) {
    // The volume opened here stays in m_volume for the later preview, restore and wipe. m_start
    // and m_mask are kept so the re-search after a wipe repeats this search.
    m_volume = exfat::Volume::Open();
    if (!m_volume) {
        ShowText("Drive", "Message7", "Error reading boot sector (FAT) !");
        return false;
    }
    m_start = start;
    m_mask = mask;
    StartScan();
    // Only the Find button's search runs a system scan alongside.
    const SystemScanRun systemScan = withSystemScan ? StartSystemScan() : nullptr;
    StepHooks hooks = Hooks();
    const exfat::SearchResult result =
        exfat::FindDeleted(*m_volume, start.toStdString(), mask.toStdString(), hooks);
    // A search counts as stopped if Busy() was cleared during it or the search reports Stopped.
    // Verdicts are then skipped, but the partial finds are still shown.
    const bool stopped = !Busy() || result.status == exfat::SearchStatus::Stopped;
    exfat::VolumeDamage walkDamage;
    // Live folders are collected so the tree also shows existing folders that hold no finds. The
    // damage from this walk is not reported.
    m_liveFolders.clear();
    for (const auto& folder : exfat::CollectLiveFolders(*m_volume, start.toStdString(), walkDamage))
        m_liveFolders.push_back(folder.path);
    m_finds = result.finds;
    m_verdicts.clear();
    // When JudgeFinds gives no value, m_verdicts stays empty and rows get no state cell.
    if (!stopped)
        m_verdicts = exfat::JudgeFinds(*m_volume, m_finds, hooks).value_or(std::vector<Verdict>{});
    StopScan();
    EndSystemScan(systemScan, CautionAtScanEnd::LeaveOpen);
    FillTree();
    // Find tells the whole search's count, as FAT's search does; a folder's count follows a click.
    if (IsFind())
        InfoLabel()->setText(FoundText(static_cast<std::int64_t>(m_finds.size())));
    if (stopped)
        ShowInfoBox(InterruptedText());
    else
        ShowDamage(result.damage);
    return true;
}

// Data past the device end has its own message through ShowDataPastEndOnce. Every other kind of
// damage shares one message.
void ExfatRecoveryWindow::ShowDamage(const exfat::VolumeDamage& damage) {
    if (damage.heapPastDeviceEnd)
        ShowDataPastEndOnce();
    if (damage.usedBackupBootRegion || damage.foldersTooDeep || !damage.unreadableFolders.empty())
        ShowText("File", "DirUnreadable",
                 "Some folders of this drive could not be read completely !");
}

void ExfatRecoveryWindow::FillTree() {
    // Blocking the tree's signals keeps clear and setCurrentItem from listing folders mid-rebuild;
    // the root is listed explicitly at the end instead.
    const QSignalBlocker blocker(DList());
    DList()->clear();
    auto* root = new QTreeWidgetItem(DList(), {m_root});
    root->setData(0, kPathRole, m_root);
    // Registering the root under its folded path makes TreeItem stop there.
    std::map<std::string, QTreeWidgetItem*> items{{Folded(m_root.toStdString()), root}};
    for (const std::string& path : m_liveFolders)
        TreeItem(items, root, m_root.toStdString(), path);
    for (const exfat::FoundFile& find : m_finds)
        TreeItem(items, root, m_root.toStdString(), find.Folder);
    DList()->expandAll();
    DList()->setCurrentItem(root);
    ListFolder(m_root);
}

// Lists only the finds whose folded folder equals the wanted one. Busy is set meanwhile so tree
// clicks are ignored. Each row records its index i, which FindOf reads back.
void ExfatRecoveryWindow::ListFolder(const QString& folder) {
    SetBusy(true);
    ClearRows();
    const std::string wanted = Folded(folder.toStdString());
    for (std::size_t i = 0; i < m_finds.size(); ++i) {
        const exfat::FoundFile& find = m_finds[i];
        if (Folded(find.Folder) != wanted)
            continue;
        const QString name = QString::fromStdString(find.Name);
        const QString attr = QString::fromStdString(find.AttrText());
        // The icon key comes from the last dot: "a.tar.gz" gives ".gz", and a name without a dot
        // gives ".". Folders use ".Dir" instead.
        const QString extension = name.contains('.') ? name.section('.', -1) : QString();
        RecoveryRow* row = AddRow(
            {name, attr, QString::fromStdString(exfat::TimestampDate(find.Set.modifiedTimestamp)),
             QString::fromStdString(exfat::TimestampTime(find.Set.modifiedTimestamp)),
             QString::number(find.Set.dataLength)},
            FileTypeIcon(find.IsFolder() ? QStringLiteral(".Dir") : "." + extension),
            QString::number(i));
        // A row gets a state cell only when a verdict exists for its index, which is not the case
        // after a stopped search.
        if (i < m_verdicts.size())
            SetStateCell(*row, kStateColumn, m_verdicts[i], m_volume->ClusterBytes(),
                         find.Set.dataLength);
    }
    SetBusy(false);
    InfoLabel()->setText(FoundText(RowCount()));
}

void ExfatRecoveryWindow::ResizeForm() {
    GiveFileColumnTheRest(kFileColumnMargin);
}

void ExfatRecoveryWindow::OptionsButtonClick() {
    if (!Busy())
        ShowOptions();
}

// Preview works on the selected row, not the checked ones.
void ExfatRecoveryWindow::ViewButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    RecoveryRow* row = SelectedRow();
    if (!row) {
        ShowText("File", "Message1", "Select a file !");
        return;
    }
    if (!OfThisDrive({row}))
        return;
    const exfat::FoundFile* find = FindOf(*row);
    const auto preview = find ? exfat::PreviewFoundFile(*m_volume, *find) : exfat::PreviewResult{};
    if (preview.status != exfat::PreviewStatus::Done) {
        ShowText("File", "Message4", "Preview is impossible !");
        return;
    }
    // Worked example: 5000 bytes reads "5000 b (4 kb)", because the kilobytes are an integer
    // division.
    const std::uint64_t size = find->Set.dataLength;
    const QString summary = LangText("File", "File", "File") + " " + row->text(kFileColumn) + ", " +
                            LangText("File", "Size", "Size") + " " + QString::number(size) +
                            " b (" + QString::number(size / 1024) + " kb).";
    ShowInViewer(summary, QString::fromStdString(preview.text));
}

// Restores the selected row alone. A truthy WhyNotRestorable result refuses it before the save
// folder is checked.
void ExfatRecoveryWindow::UndeleteItemClick() {
    if (Busy() || RowCount() == 0)
        return;
    RecoveryRow* row = SelectedRow();
    if (!row || !OfThisDrive({row}))
        return;
    const exfat::FoundFile* find = FindOf(*row);
    if (!find || exfat::WhyNotRestorable(*m_volume, {*find, 0, SaveDir})) {
        ShowInfoBox(ImpossibleText());
        return;
    }
    if (!SaveFolderUsable())
        return;
    RestoreRows({row}, true);
}

// With nothing checked, this falls back to the selected row. Otherwise it restores all checked
// rows after a confirmation.
void ExfatRecoveryWindow::UndeleteButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    if (CheckedCount() == 0) {
        UndeleteItemClick();
        return;
    }
    if (!OfThisDrive(CheckedRows()))
        return;
    if (AskYesNo(LangText("File", "Message7", "Restore selected files ?")) != Answer::Yes)
        return;
    if (!SaveFolderUsable())
        return;
    RestoreRows(CheckedRows(), false);
}

void ExfatRecoveryWindow::RestoreRows(const std::vector<RecoveryRow*>& rows, bool single) {
    // Each row's index in one pass (the "File" + index fallback name), not a search per row.
    std::unordered_map<const RecoveryRow*, int> indexOf;
    for (int i = 0; i < RowCount(); ++i)
        indexOf.emplace(Row(i), i);
    std::vector<exfat::RestoreJob> jobs;
    for (RecoveryRow* row : rows) {
        if (const exfat::FoundFile* find = FindOf(*row))
            jobs.push_back({*find, indexOf.at(row), SaveDir, VerdictOfRow(*row, kStateColumn)});
    }
    StartScan();
    StepHooks hooks = Hooks();
    std::vector<std::optional<RestoreOutcome>> outcomes;
    // The single path takes jobs.front(), which relies on UndeleteItemClick having found a find
    // for its one row.
    if (single) {
        outcomes.emplace_back(exfat::UndeleteFile(*m_volume, jobs.front(), hooks));
    } else {
        const auto total = static_cast<std::uint64_t>(jobs.size());
        // The file count shown is capped at total. Worked example: with total 4 and done 3, this
        // shows 4 of 4 and the gauge shows 3*100/4 = 75. The max with 1 guards the division.
        hooks.progress = [this, total](std::uint64_t done, std::uint64_t, const std::string&) {
            SetProgressText(FileCountText(std::min(done + 1, total), total));
            SetGauge(static_cast<int>(done * 100 / std::max<std::uint64_t>(total, 1)));
        };
        outcomes = exfat::UndeleteFiles(*m_volume, jobs, hooks);
    }
    // Sources and verdicts follow job order, parallel to outcomes, for the report.
    std::vector<std::string> sources;
    std::vector<std::optional<Verdict>> verdicts;
    for (const exfat::RestoreJob& job : jobs) {
        sources.push_back(job.file.Folder + job.file.Name);
        verdicts.push_back(job.verdict);
    }
    WriteReportIfAsked(sources, outcomes, verdicts);
    const RestoreTally tally = TallyOutcomes(outcomes);
    // On interruption the report is already written, and the save folder is still opened.
    if (!Busy() || tally.stopped) {
        ShowInfoBox(InterruptedText());
        StopScan();
        Host().shellOpen(QString::fromStdString(SaveDir));
        return;
    }
    StopScan();
    const RestoreOutcome* failure = nullptr;
    for (std::size_t i = 0; i < outcomes.size() && i < rows.size(); ++i) {
        const auto& outcome = outcomes[i];
        if (!outcome)
            continue;
        // Restored rows are unchecked. The first NotRestored outcome is kept for the error
        // message.
        if (outcome->status == RestoreStatus::Restored ||
            outcome->status == RestoreStatus::RestoredWithProblems)
            rows[i]->SetChecked(false);
        else if (outcome->status == RestoreStatus::NotRestored && !failure)
            failure = &*outcome;
    }
    // A failure is shown as an error for a single restore, or for a batch only when a write
    // failed. Otherwise a single restore reports its problems or its success, and a batch shows
    // its summary.
    if (failure && (single || tally.writeFailed)) {
        Host().showError(this, FailureText(*failure));
    } else if (single) {
        if (tally.withProblems > 0)
            ShowInfoBox(ProblemsText(outcomes.front()->problems));
        else if (tally.restored > 0)
            ShowText("File", "Message8", "File restored !");
    } else {
        ShowInfoBox(RestoreSummaryText(tally));
    }
    Host().shellOpen(QString::fromStdString(SaveDir));
}

// Unlike restore, wipe needs checked rows and has no fallback to the selected row.
void ExfatRecoveryWindow::WipeButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    if (CheckedCount() == 0) {
        ShowText("File", "Message1", "Select a file !");
        return;
    }
    if (!OfThisDrive(CheckedRows()))
        return;
    if (AskYesNo(LangText("File", "Message9", "Are you sure to wipe selected files ?")) !=
        Answer::Yes)
        return;
    std::vector<exfat::FoundFile> finds;
    for (RecoveryRow* row : CheckedRows()) {
        if (const exfat::FoundFile* find = FindOf(*row))
            finds.push_back(*find);
    }
    // Busy covers the blocking wipe so no other action starts during it.
    SetBusy(true);
    const exfat::WipeResult result = exfat::WipeFinds(*m_volume, finds);
    SetBusy(false);
    // Mounted, unreadable and write failures return without a re-search. A partial write warns and
    // then still re-searches.
    switch (result.status) {
    case exfat::WipeStatus::Mounted:
        ShowText("File", "Mounted",
                 "The drive is in use by the system: unmount it before wiping !");
        return;
    case exfat::WipeStatus::Unreadable:
    case exfat::WipeStatus::WriteFailed:
        ShowText("File", "WipeFailed", "Writing to the drive failed: nothing was wiped !");
        return;
    case exfat::WipeStatus::PartlyWritten:
        ShowText("File", "WipePartly",
                 "Writing to the drive stopped part-way: the folder may now be damaged !");
        break;
    case exfat::WipeStatus::Done:
        break;
    }
    // The wiped sets are gone from the volume; the list shows what a new search finds.
    const QString folder =
        DList()->currentItem() ? DList()->currentItem()->data(0, kPathRole).toString() : m_root;
    if (Search(m_start, m_mask, false)) {
        // The wildcard "*" with MatchRecursive returns every item. Selecting the one whose path
        // matches fires currentItemChanged, which lists that folder because signals are no longer
        // blocked.
        const auto matches = DList()->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive);
        for (QTreeWidgetItem* item : matches) {
            if (item->data(0, kPathRole).toString().compare(folder, Qt::CaseInsensitive) == 0)
                DList()->setCurrentItem(item);
        }
    }
    // The wiped count is shown only on full success; a partial write was already warned about.
    if (result.status == exfat::WipeStatus::Done)
        ShowInfoBox(QString::number(result.wiped) + " " +
                    LangText("File", "Message10", "file(s) wiped !"));
}
