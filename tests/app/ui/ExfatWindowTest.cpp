// The exFAT recovery window on a volume written and deleted through exfat-fuse: Browse opens it,
// the tree holds the deleted folder, restore gives the original bytes, wipe takes the file away.
#include "app/AppState.h"
#include "app/DriveActions.h"
#include "app/ui/ExfatRecoveryWindow.h"
#include "app/ui/HostDialogs.h"
#include "exfat/ExfatDecode.h"
#include "exfat/ExfatLayout.h"
#include "platform/Drives.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/support/ExfatFixture.h"
#include "tests/support/FatFixture.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <array>
#include <fstream>

using uitest::AppWorld;
using uitest::Captions;
using uitest::ModalScript;
using uitest::RowNamed;
namespace fs = std::filesystem;

namespace {

// Writes the bytes unchanged in binary mode, creating or truncating the file; used both on the
// mounted volume and for plain files.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Contents of the notes files (5000 bytes) and of the deleted photo (70000 bytes); restored files
// are compared byte for byte against these.
const std::vector<std::uint8_t> kNotes = testsupport::PatternBytes(5000, 1);
const std::vector<std::uint8_t> kPhoto = testsupport::PatternBytes(70000, 2);

// Three finds of one folder whose name and size orders differ, and whose size texts sort
// otherwise than their values.
struct SortedFind {
    const char* name;
    std::size_t size;
};
// By name the order is x, y, z; by size it is y (100), x (9000), z (50000); as texts "100",
// "50000", "9000" sort y, z, x, so a size sort that compared texts would be caught.
constexpr SortedFind kSortedFinds[] = {{"x.txt", 9000}, {"y.txt", 100}, {"z.txt", 50000}};

// Searches only the direct children of `parent`, by their column 0 text; a null parent or no match
// gives nullptr.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

// A stored modification time: DOS date in the high half, DOS time (two-second steps) in the low.
std::uint32_t Timestamp(int year, int month, int day, int hour, int minute) {
    // The year is stored as an offset from 1980, above month and day: 2021-01-05 gives
    // (41<<9)|(1<<5)|5 = 21029.
    const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are left at zero; 10:00 gives 10<<11 = 20480, so the result is 21029<<16 | 20480.
    const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5));
    return date << 16 | time;
}

// Stores `timestamp` as the modification time of `find`'s entry set in the image, with the set
// checksum made to fit, as a driver would have written it.
void StoreModifiedTime(const fs::path& image, const exfat::FoundFile& find,
                       std::uint32_t timestamp) {
    // Opened for reading and writing without truncation, so the image keeps everything except the
    // bytes written back.
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    // Each entry is read from its own recorded position, so the buffer holds the set in order even
    // if its entries are not adjacent in the image.
    std::vector<std::uint8_t> set(find.Positions.size() * exfat_layout::kEntryBytes);
    for (std::size_t i = 0; i < find.Positions.size(); ++i) {
        file.seekg(static_cast<std::streamoff>(find.Positions[i]));
        file.read(reinterpret_cast<char*>(&set[i * exfat_layout::kEntryBytes]),
                  exfat_layout::kEntryBytes);
    }
    // The time is stored little-endian, lowest byte first, at its offset within the set.
    for (std::size_t byte = 0; byte < 4; ++byte)
        set[exfat_layout::kModifiedTimestampOffset + byte] =
            static_cast<std::uint8_t>(timestamp >> (8 * byte));
    // Recomputed over the buffer after the time is patched, then stored low byte first.
    const std::uint16_t checksum = exfat::SetChecksum(set);
    set[exfat_layout::kSetChecksumOffset] = static_cast<std::uint8_t>(checksum);
    set[exfat_layout::kSetChecksumOffset + 1] = static_cast<std::uint8_t>(checksum >> 8);
    // Only the first entry is written back, so this relies on both the timestamp and the checksum
    // offsets lying inside the set's first entry.
    file.seekp(static_cast<std::streamoff>(find.Positions[0]));
    file.write(reinterpret_cast<const char*>(set.data()), exfat_layout::kEntryBytes);
}

} // namespace

// QTest runs each private slot as a test, calling init before and cleanup after each one and
// initTestCase once before them all; a slot ending in _data supplies the rows for the slot of the
// same name.
class ExfatWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void browseListsDeletedFilesAndFolders();
    void restoreOfAFileInADeletedFolderGivesTheOriginal();
    void aRestoreTheVolumeCannotVouchForSaysWhy();
    void wipeTakesTheFileAway();
    void rowsOfAnotherDriveAreRefused();
    void fullRestoreFolderIsNamedWithTheSystemsReason();
    void columnsSortByStoredValues();
    void datesAndTimesSortByStoredValues();
    void namesStayReadableAtTheDesignSize();
    void cutShortImageIsToldOnceAsFatTellsIt();
    void findCountsTheWholeSearch();
    void findSearchesThePickedFolderForTheMask();
    void refusedSearchKeepsTheLastResults_data();
    void refusedSearchKeepsTheLastResults();

private:
    // A Browse-mode window, shown and searched on C:; the test fails if SearchDrive reports false.
    std::unique_ptr<ExfatRecoveryWindow> Searched();
    // The Find form on C: after a search of `folder` for `mask`.
    std::unique_ptr<ExfatRecoveryWindow> FoundWith(const QString& folder, const QString& mask);

    // Owns the folder holding the pristine image built once in initTestCase; it lives as long as
    // the test object, so each init can copy from it.
    std::unique_ptr<testsupport::TempDir> m_fixtureDir;
    fs::path m_fixture;
    // Rebuilt in init and dropped in cleanup, so every test starts with fresh app state.
    std::unique_ptr<AppWorld> m_world;
    std::unique_ptr<testsupport::TempDir> m_dir;
    // The per-test copy attached as C:, which tests may change freely.
    fs::path m_image;
};

void ExfatWindowTest::initTestCase() {
    const std::string problem = testsupport::ExfatFixtureProblem();
    // When the fixture cannot be made here (the problem text is non-empty), every test in the
    // class is skipped rather than failed.
    if (!problem.empty())
        QSKIP(problem.c_str());
    m_fixtureDir = std::make_unique<testsupport::TempDir>();
    m_fixture = *m_fixtureDir / "card.img";
    // A 16 MiB image (16 << 20 bytes).
    QVERIFY(testsupport::MakeExfatImage(m_fixture, 16u << 20, 4096));
    testsupport::ExfatMount mount(m_fixture, *m_fixtureDir / "mnt");
    QCOMPARE(mount.Problem(), std::string());
    // The volume ends up with DCIM live and its photo.jpg deleted, keep.txt live, trip deleted
    // along with its notes.txt, and sorted live with its three files deleted.
    fs::create_directory(mount.Root() / "DCIM");
    WriteFile(mount.Root() / "DCIM/photo.jpg", kPhoto);
    WriteFile(mount.Root() / "keep.txt", kNotes);
    fs::create_directory(mount.Root() / "trip");
    WriteFile(mount.Root() / "trip/notes.txt", kNotes);
    fs::create_directory(mount.Root() / "sorted");
    for (const SortedFind& find : kSortedFinds)
        WriteFile(mount.Root() / "sorted" / find.name, testsupport::PatternBytes(find.size, 3));
    // All deletes come after all writes, so freed clusters are not written again before the image
    // is read.
    for (const SortedFind& find : kSortedFinds)
        fs::remove(mount.Root() / "sorted" / find.name);
    fs::remove(mount.Root() / "DCIM/photo.jpg");
    fs::remove_all(mount.Root() / "trip");
    // Unmounting flushes the driver's writes into the image before init copies it.
    QVERIFY(mount.Unmount());
}

void ExfatWindowTest::init() {
    m_world = std::make_unique<AppWorld>();
    m_dir = std::make_unique<testsupport::TempDir>();
    m_image = *m_dir / "card.img";
    // Each test works on a fresh copy, so wipes, timestamp edits, truncation and boot damage never
    // reach the fixture or other tests.
    fs::copy_file(m_fixture, m_image);
    // Only attached images count as drives, and any left from earlier are detached before the copy
    // becomes C:.
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::DetachAll();
    platform::DriveTable::AttachImage(m_image.string(), "C:");
    // Both must report an exFAT drive before any window is opened on C:; a mismatch stops the test
    // here.
    QCOMPARE(PrepareBrowse("C:"), DriveOutcome::OpenExfat);
    QCOMPARE(PrepareFind("C:"), DriveOutcome::OpenExfat);
    // Restores go to a folder under the per-test directory that is not created here, which lets
    // rowsOfAnotherDriveAreRefused check that no restore made it.
    SaveDir = (*m_dir / "restored").string();
    // Any shell-open request from the window is answered as done, without opening anything.
    Host().shellOpen = [](const QString&) { return true; };
}

void ExfatWindowTest::cleanup() {
    // Clears host-dialog hooks such as shellOpen, detaches the drives and drops the app state.
    ResetHostDialogs();
    platform::DriveTable::DetachAll();
    m_world.reset();
}

std::unique_ptr<ExfatRecoveryWindow> ExfatWindowTest::Searched() {
    auto window = std::make_unique<ExfatRecoveryWindow>();
    window->show();
    // QVERIFY returns from the enclosing function on failure, which a function returning a pointer
    // cannot do, so it runs inside a void lambda; the window is returned either way.
    [&] { QVERIFY(window->SearchDrive("C:\\")); }();
    return window;
}

void ExfatWindowTest::browseListsDeletedFilesAndFolders() {
    const auto window = Searched();
    // The first top-level item is the drive root, captioned with the path searched.
    QTreeWidgetItem* root = window->DList()->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("C:\\"));
    // The deleted folder trip is a row of the root with Dir in the attribute column, while the
    // live keep.txt has no row.
    QVERIFY(RowNamed(*window, "trip"));
    QCOMPARE(RowNamed(*window, "trip")->text(ExfatRecoveryWindow::kAttrColumn), QString("Dir"));
    QVERIFY(!RowNamed(*window, "keep.txt"));
    // The live folder and the deleted one both show in the tree.
    QVERIFY(ChildNamed(root, "DCIM"));
    // Selecting a folder in the tree fills the file list with that folder's finds.
    window->DList()->setCurrentItem(ChildNamed(root, "DCIM"));
    QVERIFY(RowNamed(*window, "photo.jpg"));
    QCOMPARE(RowNamed(*window, "photo.jpg")->text(ExfatRecoveryWindow::kSizeColumn),
             QString::number(kPhoto.size()));
    // Nothing was written after the delete: its clusters are all its own.
    const auto verdict = ExfatRecoveryWindow::VerdictOfRow(*RowNamed(*window, "photo.jpg"),
                                                           ExfatRecoveryWindow::kStateColumn);
    QVERIFY(verdict);
    QCOMPARE(verdict->state, RecoveryState::Intact);
}

void ExfatWindowTest::restoreOfAFileInADeletedFolderGivesTheOriginal() {
    const auto window = Searched();
    QTreeWidgetItem* trip = ChildNamed(window->DList()->topLevelItem(0), "trip");
    QVERIFY(trip);
    // The folder is picked in the tree first, then the file row is made current; UndeleteItemClick
    // acts on the current row.
    window->DList()->setCurrentItem(trip);
    RecoveryRow* row = RowNamed(*window, "notes.txt");
    QVERIFY(row);
    window->FList()->setCurrentItem(row);
    // The script records each modal shown while it is in scope, as "caption: text".
    ModalScript script;
    window->UndeleteItemClick();
    QCOMPARE(script.Shown(), QStringList{"TForm6a: File restored !"});
    // The restored file lands in SaveDir under its own name, holding the bytes written before the
    // delete.
    QCOMPARE(testsupport::ReadFileBytes(fs::path(SaveDir) / "notes.txt"), kNotes);
}

void ExfatWindowTest::aRestoreTheVolumeCannotVouchForSaysWhy() {
    // A file fragmented around a live one; the driver clears its chain on delete, so where its
    // second half lay is a guess.
    const fs::path card = *m_dir / "split.img";
    QVERIFY(testsupport::MakeExfatImage(card, 16u << 20, 4096));
    {
        testsupport::ExfatMount mount(card, *m_dir / "mnt");
        QCOMPARE(mount.Problem(), std::string());
        // split.bin's first 8192 bytes come before fence.bin, and the 8192 appended bytes have to
        // go after it, which splits the file around the live one.
        WriteFile(mount.Root() / "split.bin", testsupport::PatternBytes(8192, 5));
        WriteFile(mount.Root() / "fence.bin", testsupport::PatternBytes(8192, 6));
        std::ofstream(mount.Root() / "split.bin", std::ios::binary | std::ios::app)
            << std::string(8192, 'x');
        fs::remove(mount.Root() / "split.bin");
        QVERIFY(mount.Unmount());
    }
    // C: is pointed at this image for this test only; the next init attaches the fixture copy
    // again.
    platform::DriveTable::DetachAll();
    platform::DriveTable::AttachImage(card.string(), "C:");
    const auto window = Searched();
    RecoveryRow* row = RowNamed(*window, "split.bin");
    QVERIFY(row);
    window->FList()->setCurrentItem(row);
    ModalScript script;
    window->UndeleteItemClick();
    // The restore goes ahead but says the result cannot be vouched for.
    QCOMPARE(script.Shown(), QStringList{"TForm6a: The file was restored with problems: the drive "
                                         "cannot tell if it is intact !"});
}

void ExfatWindowTest::wipeTakesTheFileAway() {
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    RecoveryRow* row = RowNamed(*window, "photo.jpg");
    QVERIFY(row);
    // Wipe is driven here by the check mark; no row is made current.
    row->SetChecked(true);
    ModalScript script;
    // The confirmation is answered by pressing Button1, its Yes; the second modal is the result.
    script.Then(uitest::Press("Button1")); // Yes
    window->WipeButtonClick();
    QCOMPARE(script.Shown().size(), 2);
    QVERIFY(script.Shown().back().endsWith("1 file(s) wiped !"));
    // The wiped file's row is gone from the list.
    QVERIFY(!RowNamed(*window, "photo.jpg"));
    // With -n fsck.exfat only checks and changes nothing; exit code 0 shows the wipe left the
    // volume consistent.
    const auto fsck = testsupport::RunCommand({"fsck.exfat", "-n", m_image.string()});
    QCOMPARE(fsck.exitCode, 0);
}

void ExfatWindowTest::rowsOfAnotherDriveAreRefused() {
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    RecoveryRow* row = RowNamed(*window, "photo.jpg");
    QVERIFY(row);
    window->FList()->setCurrentItem(row);
    // The row is both current and checked, so each action below has something to act on.
    row->SetChecked(true);
    // The same volume as another drive: its rows still were not listed from it.
    const fs::path copy = *m_dir / "other.img";
    fs::copy_file(m_image, copy);
    // D: holds a byte-identical copy and PrepareBrowse now points at D:, while the window's rows
    // came from C:.
    platform::DriveTable::AttachImage(copy.string(), "D:");
    QCOMPARE(PrepareBrowse("D:"), DriveOutcome::OpenExfat);
    const QString refused =
        "TForm6a: The list is of another drive: open the window again for this one !";
    ModalScript script;
    window->ViewButtonClick();
    window->UndeleteItemClick();
    window->UndeleteButtonClick();
    window->WipeButtonClick();
    // Viewing, restoring one, restoring the checked rows and wiping are each refused with the same
    // message.
    QCOMPARE(script.Shown(), (QStringList{refused, refused, refused, refused}));
    // No restore folder was made, and the D: image still matches byte for byte the fixture it was
    // copied from.
    QVERIFY(!fs::exists(SaveDir));
    QCOMPARE(testsupport::ReadFileBytes(copy), testsupport::ReadFileBytes(m_fixture));
}

void ExfatWindowTest::fullRestoreFolderIsNamedWithTheSystemsReason() {
    const fs::path full = *m_dir / "full";
    fs::create_directories(full);
    // A 64 KiB tmpfs, filled by a 64 KiB file below, leaves no room; the test is skipped where no
    // tmpfs can be mounted.
    const testsupport::SmallTmpfs tmpfs(full, 64 * 1024);
    if (!tmpfs.Mounted())
        QSKIP("cannot mount a tmpfs here");
    testsupport::WriteFileBytes(full / "filler", std::vector<std::uint8_t>(64 * 1024, 1));
    // SaveDir points into the full filesystem, so the 70000-byte photo.jpg cannot be saved there.
    SaveDir = full.string();
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    window->FList()->setCurrentItem(RowNamed(*window, "photo.jpg"));
    ModalScript script;
    window->UndeleteItemClick();
    // The system's own reason follows the folder path in the message; TForm4 is the second modal
    // shown.
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6a: The folder to save restored files cannot be used !\n" +
                              QString::fromStdString(SaveDir) + "\nNo space left on device",
                          "TForm4"}));
}

void ExfatWindowTest::columnsSortByStoredValues() {
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "sorted"));
    // Expected orders follow kSortedFinds: by value for size, by name for File.
    const std::pair<int, QStringList> orders[] = {
        {ExfatRecoveryWindow::kSizeColumn, {"y.txt", "x.txt", "z.txt"}},
        {ExfatRecoveryWindow::kFileColumn, {"x.txt", "y.txt", "z.txt"}},
    };
    for (const auto& [column, captions] : orders) {
        window->SortBy(column);
        QCOMPARE(Captions(*window), captions);
    }
    // A sorted list still restores each row's own find.
    window->SortBy(ExfatRecoveryWindow::kSizeColumn);
    window->FList()->setCurrentItem(window->Row(0));
    ModalScript script;
    window->UndeleteItemClick();
    QCOMPARE(testsupport::ReadFileBytes(fs::path(SaveDir) / "y.txt"),
             testsupport::PatternBytes(100, 3));
}

// Dates and times sort by the stored times: neither by their texts (two-digit years, a locale's
// suffixes) nor by each other.
void ExfatWindowTest::datesAndTimesSortByStoredValues() {
    struct StoredTime {
        const char* name;
        std::uint32_t timestamp;
    };
    // Worked values: dates 9972 (y, 1999), 20573 (z, 2020) and 21029 (x, 2021) sort y, z, x; times
    // 960 (z, 00:30), 20480 (x, 10:00) and 48960 (y, 23:58) sort z, x, y. As two-digit texts, 99
    // would come after 20 and 21.
    const std::array<StoredTime, 3> times{{{"x.txt", Timestamp(2021, 1, 5, 10, 0)},
                                           {"y.txt", Timestamp(1999, 7, 20, 23, 58)},
                                           {"z.txt", Timestamp(2020, 2, 29, 0, 30)}}};
    {
        // A first window supplies each row's entry set so its stored time can be patched in the
        // image; its block ends before the image is searched again.
        const auto listed = Searched();
        listed->DList()->setCurrentItem(ChildNamed(listed->DList()->topLevelItem(0), "sorted"));
        for (const StoredTime& stored : times) {
            const RecoveryRow* row = RowNamed(*listed, stored.name);
            QVERIFY(row);
            StoreModifiedTime(m_image, *listed->FindOf(*row), stored.timestamp);
        }
    }
    // A new search reads the patched times, since the first window's rows were listed before the
    // change.
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "sorted"));
    const std::pair<int, QStringList> orders[] = {
        {ExfatRecoveryWindow::kDateColumn, {"y.txt", "z.txt", "x.txt"}},
        {ExfatRecoveryWindow::kTimeColumn, {"z.txt", "x.txt", "y.txt"}},
    };
    for (const auto& [column, captions] : orders) {
        window->SortBy(column);
        QCOMPARE(Captions(*window), captions);
    }
}

// At the design size the File column keeps its design width, and the list scrolls sideways to
// the columns after it.
void ExfatWindowTest::namesStayReadableAtTheDesignSize() {
    for (const auto mode : {ExfatRecoveryWindow::Mode::Browse, ExfatRecoveryWindow::Mode::Find}) {
        ExfatRecoveryWindow window(nullptr, mode);
        // ShowForm sets the window up for C: before it is shown, and qWait(0) lets pending events
        // run so the layout has set column widths before they are read.
        window.ShowForm("C:\\");
        window.show();
        QTest::qWait(0);
        QVERIFY(window.FList()->columnWidth(ExfatRecoveryWindow::kFileColumn) >=
                RecoveryFrame::kReadableFileColumn);
        QVERIFY(window.FList()->horizontalScrollBar()->maximum() > 0);
    }
}

// An image cut short inside its cluster heap: the data area past the device's end is told as FAT
// tells it, once for the drive, whichever window searches it; its folders were read whole.
void ExfatWindowTest::cutShortImageIsToldOnceAsFatTellsIt() {
    // Halving the file cuts the cluster heap while, as the checks below show, the folders stay
    // readable.
    fs::resize_file(m_image, fs::file_size(m_image) / 2);
    QCOMPARE(PrepareBrowse("C:"), DriveOutcome::OpenExfat);
    ModalScript script;
    const auto browse = Searched();
    QCOMPARE(script.Shown(), QStringList{"TForm6a: This drive is damaged: its data area lies past "
                                         "the end of the device (cut short?) !"});
    // Clear forgets the modals seen so far, so the last check covers only the Find search.
    script.Clear();
    browse->DList()->setCurrentItem(ChildNamed(browse->DList()->topLevelItem(0), "DCIM"));
    QCOMPARE(Captions(*browse), QStringList{"photo.jpg"});
    const auto find = FoundWith("C:\\", "*.*");
    // The Find search of the same drive shows no message: the damage is told once per drive.
    QCOMPARE(script.Shown(), QStringList());
}

// After a search Find says how many files the whole search found; a folder's click its own.
void ExfatWindowTest::findCountsTheWholeSearch() {
    const auto window = FoundWith("C:\\", "*.*");
    // photo.jpg, the folder trip and its notes.txt, and the three of sorted.
    QCOMPARE(window->InfoLabel()->text(), RecoveryFrame::FoundText(6));
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    // Selecting a folder changes the label to that folder's own count.
    QCOMPARE(window->InfoLabel()->text(), RecoveryFrame::FoundText(1));
}

std::unique_ptr<ExfatRecoveryWindow> ExfatWindowTest::FoundWith(const QString& folder,
                                                                const QString& mask) {
    auto window = std::make_unique<ExfatRecoveryWindow>(nullptr, ExfatRecoveryWindow::Mode::Find);
    window->ShowForm("C:\\");
    window->show();
    // Folder and mask are filled in before FindButtonClick reads them; messages from this search
    // are not captured here.
    window->Inputs()->FolderEdit()->setText(folder);
    window->Inputs()->FindEdit()->setText(mask);
    window->FindButtonClick();
    return window;
}

void ExfatWindowTest::findSearchesThePickedFolderForTheMask() {
    auto window = std::make_unique<ExfatRecoveryWindow>(nullptr, ExfatRecoveryWindow::Mode::Find);
    window->ShowForm("C:\\");
    window->show();
    // The folder field starts at the drive root given to ShowForm.
    QCOMPARE(window->Inputs()->FolderEdit()->text(), QString("C:\\"));
    // The picker lists the drive's exFAT folders.
    QStringList offered;
    ModalScript script;
    // This step runs on the picker dialog when it opens: it records the root's child folder names,
    // picks sorted and accepts.
    script.Then([&offered](QDialog& picker) {
        auto* tree = picker.findChild<QTreeWidget*>("FolderTree");
        QTreeWidgetItem* root = tree->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i)
            offered << root->child(i)->text(0);
        tree->setCurrentItem(ChildNamed(root, "sorted"));
        picker.accept();
    });
    window->Inputs()->FolderButtonClick();
    // The deleted folder trip is not offered, only DCIM and sorted.
    QCOMPARE(offered, (QStringList{"DCIM", "sorted"}));
    // Accepting writes the picked folder's full path into the field.
    QCOMPARE(window->Inputs()->FolderEdit()->text(), QString("C:\\sorted"));

    // The bracket class matches x.txt and z.txt but not y.txt.
    window->Inputs()->FindEdit()->setText("[xz].txt");
    window->FindButtonClick();
    QTreeWidgetItem* root = window->DList()->topLevelItem(0);
    // Folders outside the picked one are absent from the result tree.
    QVERIFY(!ChildNamed(root, "DCIM"));
    QVERIFY(!ChildNamed(root, "trip"));
    window->DList()->setCurrentItem(ChildNamed(root, "sorted"));
    QCOMPARE(Captions(*window), (QStringList{"x.txt", "z.txt"}));
}

void ExfatWindowTest::refusedSearchKeepsTheLastResults_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("damageBoot");
    QTest::addColumn<QString>("message");
    // Each row gives the folder and mask typed, whether to damage the boot regions, and the one
    // message expected.
    QTest::newRow("blank mask") << "C:\\"
                                << "  " << false << "TForm6a: File or mask to find is empty !";
    QTest::newRow("unclosed [") << "C:\\"
                                << "[a*" << false << "TForm6a: This file mask cannot be used !";
    QTest::newRow("missing folder") << "C:\\nowhere"
                                    << "*.*" << false << "TForm6a: Folder not found !";
    // Only C: is attached in this test, so a D: root is reported as missing.
    QTest::newRow("another drive") << "D:\\"
                                   << "*.*" << false << "TForm6a: Folder not found !";
    QTest::newRow("bad boot regions")
        << "C:\\"
        << "*.*" << true << "TForm6a: Error reading boot sector (FAT) !";
}

void ExfatWindowTest::refusedSearchKeepsTheLastResults() {
    QFETCH(QString, folder);
    QFETCH(QString, mask);
    QFETCH(bool, damageBoot);
    QFETCH(QString, message);
    // A good search with DCIM selected gives the state that the refused search must leave alone.
    const auto window = FoundWith("C:\\", "*.*");
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    QCOMPARE(Captions(*window), QStringList{"photo.jpg"});
    if (damageBoot) {
        // The checksum sectors of the main and the backup boot region.
        std::fstream image(m_image, std::ios::in | std::ios::out | std::ios::binary);
        for (const std::streamoff sector : {11, 23}) {
            // With 512-byte sectors, sector 11 starts at byte 5632 and sector 23 at 11776; the
            // first four bytes of each are overwritten.
            image.seekp(sector * 512);
            // The explicit count of 4 writes all four NUL bytes, although the literal would read
            // as empty up to its first NUL.
            image.write("\0\0\0\0", 4);
        }
    }
    window->Inputs()->FolderEdit()->setText(folder);
    window->Inputs()->FindEdit()->setText(mask);
    ModalScript script;
    window->FindButtonClick();
    // Exactly one message, the one given for the row.
    QCOMPARE(script.Shown(), QStringList{message});
    // DCIM stays selected and the list keeps its one row: a refused search leaves the last results
    // in place.
    QCOMPARE(window->DList()->currentItem()->text(0), QString("DCIM"));
    QCOMPARE(Captions(*window), QStringList{"photo.jpg"});
}

// QTEST_MAIN supplies main for this class; the .moc include brings in the code moc generates for
// Q_OBJECT, since the class is declared in this .cpp.
QTEST_MAIN(ExfatWindowTest)
#include "ExfatWindowTest.moc"
