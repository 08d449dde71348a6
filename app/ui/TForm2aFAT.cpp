// The folder-browse window of a FAT drive.
#include "app/ui/TForm2aFAT.h"
#include "app/AppState.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/Skin.h"
#include "app/ui/VolumeFolders.h"
#include "fat/FatBrowse.h"
#include "fat/FatListing.h"
#include "fat/FatVerdict.h"
#include "fat/FatWipe.h"

#include <QFrame>
#include <QLabel>
#include <QTreeWidget>

// Global handle to the window; being a QPointer, it reads as null once the window is destroyed.
QPointer<TForm2aFAT> Form2aFAT;

namespace {

// The File column takes what the others leave of the list's width, less this margin.
constexpr int kFileColumnMargin = 22;

} // namespace

// Sets up four top buttons, a six-column file list with its sort rule, the list's context menu and
// the tree hook. The two size pairs are passed on to FatRecoveryWindow.
TForm2aFAT::TForm2aFAT(QWidget* parent)
    : FatRecoveryWindow(parent, "TForm2aFAT", {670, 516}, {670, 470}) {
    AddLogo(64, 100);
    AddTopButton("Button1", 280, "preview", LangText("Buttons", "Preview", "Preview"));
    AddTopButton("Button2", 380, "restore", LangText("Buttons", "Restore", "Restore"));
    AddTopButton("Button3", 480, "wipe", LangText("Buttons", "Wipe", "Wipe"));
    AddTopButton("Button4", 580, "options", LangText("Buttons", "Options", "Options"));
    // For this one language setting, the Restore caption is set to a smaller pixel size.
    if (Language == 2)
        skin::SetFontPixels(Button2()->Caption(), skin::kSevenPointPixels);
    connect(Button1(), &PictureButton::clicked, this, &TForm2aFAT::ViewButtonClick);
    connect(Button2(), &PictureButton::clicked, this, &TForm2aFAT::UndeleteButtonClick);
    connect(Button3(), &PictureButton::clicked, this, &TForm2aFAT::WipeButtonClick);
    connect(Button4(), &PictureButton::clicked, this, &TForm2aFAT::OptionsButtonClick);
    // Only Preview and Restore are registered as scan controls. Wipe and Options are not, and no
    // input widgets are given.
    SetScanControls({Button1(), Button2()}, {});

    SetFileColumns({185, 32, 80, 50, 60, 90});
    // The State column goes to CompareStates. Every other column goes to CompareFindRows with each
    // row's name and size. Only File and Size pick a sort key; the rest pass FindSortKey::None.
    SetRowComparison([](const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column) {
        if (column == kStateColumn)
            return CompareStates(a, b, column);
        return CompareFindRows(a.text(kFileColumn).toStdString(), a.text(kSizeColumn).toUInt(),
                               b.text(kFileColumn).toStdString(), b.text(kSizeColumn).toUInt(),
                               column == kFileColumn   ? FindSortKey::Name
                               : column == kSizeColumn ? FindSortKey::Size
                                                       : FindSortKey::None);
    });

    // Refresh gets an empty handler.
    AddMenuItem("RefreshItem", LangText("MenuItems", "Refresh", "Refresh"), [] {});
    AddMenuSeparator();
    AddMenuItem("SelectItem", LangText("MenuItems", "CheckAll", "Select all"),
                [this] { SelectItemClick(); });
    AddMenuItem("DeselectItem", LangText("MenuItems", "UnCheckAll", "Deselect all"),
                [this] { DeselectItemClick(); });
    AddMenuSeparator();
    AddMenuItem("PreviewItem", LangText("Buttons", "Preview", "Preview"),
                [this] { ViewButtonClick(); });
    AddMenuItem("UndeleteItem", LangText("Buttons", "Restore", "Restore"),
                [this] { UndeleteItemClick(); });

    // Choosing another tree folder re-lists its deleted entries through DListChange, which does
    // nothing while busy.
    connect(DList(), &QTreeWidget::currentItemChanged, this, [this] { DListChange(); });
}

// The tree is rebuilt and made current with its signals blocked, so DListChange does not browse
// midway. The root is then browsed once, explicitly.
void TForm2aFAT::SetRoot(const QString& rootFolder) {
    QTreeWidgetItem* root = nullptr;
    {
        const QSignalBlocker blocker(DList());
        root = volumefolders::SetRoot(DList(), rootFolder);
        DList()->setCurrentItem(root);
    }
    // No row of the drive shown before outlives the switch: the list starts at the new root.
    ClearRows();
    // The path stays blank until BrowseDir succeeds. If BrowseDir returns early (no drive part, or
    // folder not found), the list stays empty.
    ShowFolderPath(QString());
    BrowseDir(volumefolders::PathOf(root));
}

void TForm2aFAT::ActivateForm() {
    InfoLabel()->clear();
    ShowProgressArea(false);
    SetBusy(false);
}

// Skipped while busy, so a tree change during a restore or wipe cannot swap the rows underneath
// it.
void TForm2aFAT::DListChange() {
    if (!Busy())
        BrowseDir(volumefolders::PathOf(DList()->currentItem()));
}

// Two results end the method before anything changes: NoDrivePart ends it silently, FolderNotFound
// with a message. In both cases the old rows and m_listedFolder stay as they were.
void TForm2aFAT::BrowseDir(const QString& path) {
    const BrowseResult listing = ::BrowseDir(path.toStdString());
    if (listing.status == BrowseStatus::NoDrivePart)
        return;
    if (listing.status == BrowseStatus::FolderNotFound) {
        ShowText("File", "Message12", "Folder not found !");
        return;
    }
    SetBusy(true);
    ClearRows();
    ShowFolderPath(path);
    // Stored through WithTrailingBackslash; ListedFolder hands this string back.
    m_listedFolder = WithTrailingBackslash(path.toStdString());
    std::vector<FatStoredValue> finds;
    for (const FoundFile& file : listing.rows)
        finds.push_back(ToFatStoredValue(file));
    // All finds are judged in one call. Verdict i matches listing.rows[i] because finds was filled
    // in the same order. An empty result gives every row no verdict.
    const auto verdicts = fat::JudgeFindsOnVolume(finds, Hooks());
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const FoundFile& file = listing.rows[i];
        AddFindRow(QString::fromStdString(file.Name), QString::fromStdString(file.Attr),
                   QString::fromStdString(file.Date), QString::fromStdString(file.Time), file.Size,
                   QString::fromStdString(file.Extension),
                   verdicts ? std::optional((*verdicts)[i]) : std::nullopt,
                   QString::fromStdString(RowRecordText(file)));
    }
    SetBusy(false);
    // The count is read from the list itself, so it counts the rows actually added.
    InfoLabel()->setText(FoundText(RowCount()));
    ShowDamage(listing.damage);
}

// Parses the record text that BrowseDir gave as the last AddFindRow argument. Text that does not
// parse gives nullopt.
std::optional<ParsedRecord> TForm2aFAT::RecordOf(const RecoveryRow& row) const {
    return ParseRecordFields(row.Record().toStdString());
}

std::string TForm2aFAT::ListedFolder() const {
    return m_listedFolder;
}

// The File column takes whatever width the other columns leave, less 22 pixels.
void TForm2aFAT::ResizeForm() {
    GiveFileColumnTheRest(kFileColumnMargin);
}

void TForm2aFAT::OptionsButtonClick() {
    if (!Busy())
        ShowOptions();
}

// With nothing ticked, this hands over to UndeleteItemClick instead of refusing. Otherwise it
// checks the drive, asks, checks the save folder, and only then restores the ticked rows.
void TForm2aFAT::UndeleteButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    const int ticked = CheckedCount();
    if (ticked == 0) {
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

// Passes to WipeEntries the directory sector of row 0's record, whichever rows are ticked.
void TForm2aFAT::WipeButtonClick() {
    if (Busy() || RowCount() == 0)
        return;
    if (CheckedCount() == 0) {
        ShowText("File", "Message1", "Select a file !");
        return;
    }
    const std::vector<RecoveryRow*> rows = CheckedRows();
    if (!OfThisDrive(rows))
        return;
    if (AskYesNo(LangText("File", "Message9", "Are you sure to wipe selected files ?")) !=
        Answer::Yes)
        return;
    const auto first = RecordOf(*Row(0));
    // If row 0's record does not parse, the whole wipe is refused. A ticked row whose record does
    // not parse is simply left out of records.
    if (!first) {
        ShowText("Debug", "ClusterList", "Operation is impossible!");
        return;
    }
    std::vector<ParsedRecord> records;
    for (const RecoveryRow* row : rows) {
        if (const auto record = RecordOf(*row))
            records.push_back(*record);
    }
    SetBusy(true);
    const WipeResult result = WipeEntries(first->DirSector, records, false);
    SetBusy(false);
    // A read failure returns with no re-listing and no message here. Any other outcome re-lists
    // the current folder first, so wiped entries disappear. Then ShowWipeFailure reports a
    // failure, or the wiped count is shown.
    if (result.status == WipeStatus::ReadFailed)
        return;
    BrowseDir(volumefolders::PathOf(DList()->currentItem()));
    if (!ShowWipeFailure(result.status))
        ShowInfoBox(QString::number(result.wiped) + " " +
                    LangText("File", "Message10", "file(s) wiped !"));
}
