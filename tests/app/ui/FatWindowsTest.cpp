// The FAT recovery windows end to end on fixture volumes: browse, search with the free-space
// analysis, preview, restore (also stopped and refused), and wipe.
#include "app/AppState.h"
#include "app/DriveActions.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TForm2aFAT.h"
#include "app/ui/TForm2bFAT.h"
#include "app/ui/TForm3.h"
#include "app/ui/VolumeFolders.h"
#include "fat/FoundRecord.h"
#include "fat/Unit0FAT.h"
#include "platform/Drives.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/support/FatFixture.h"
#include "tests/support/FaultyRawDevice.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <optional>

using testsupport::FatImage;
using uitest::AppWorld;
using uitest::Captions;
using uitest::ModalScript;
using uitest::RowNamed;
namespace fs = std::filesystem;

namespace {

// Joins `repeat` copies of `text` into one byte vector, and a repeat of 0 gives an empty vector.
// For kAlpha, the 32-character pair of lines repeated 200 times gives 6400 bytes.
std::vector<std::uint8_t> TextBytes(const std::string& text, std::size_t repeat) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < repeat; ++i)
        bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Fills `size` bytes from a linear congruential generator started at `seed`. Each step advances
// the state and keeps bits 16 to 23, so a given seed always yields the same repeatable contents.
std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

// The finds of the fixture: deleted files in a lower-case folder, a deleted folder whose files
// only the free-space analysis can find, and one large deleted file.
const std::vector<std::uint8_t> kAlpha = TextBytes("Alpha line one\r\nAlpha line two\r\n", 200);
// 9000 bytes, more than kAlpha's 6400, so Beta comes last when the list is sorted by size.
const std::vector<std::uint8_t> kBeta = PatternBytes(9000, 2);
// 3000 bytes, the smallest of the three docs finds, so Gamma comes first when the list is sorted
// by size.
const std::vector<std::uint8_t> kGamma = PatternBytes(3000, 3);
// 15 characters times 100 gives 1500 bytes. The same bytes are also the only find on the D: stick.
const std::vector<std::uint8_t> kLost = TextBytes("lost and found ", 100);
// 6 << 20 is 6 MiB. The stop and gauge tests need this file's restore to pass through several busy
// steps.
constexpr std::size_t kBigBytes = 6u << 20;

// The child of `parent` with this text, letter case aside.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text) {
    // Stops at the first match. A null parent or no match gives nullptr.
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return parent->child(i);
    }
    return nullptr;
}

} // namespace

// Qt Test fixture: before every slot, init builds a fresh image with the same deleted files and
// maps it to C:. Cleanup tears it down afterwards, so no drive, save folder or shell stub carries
// over from one test to the next.
class FatWindowsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each test slot and cleanup after it, including once per data row.
    void init();
    void cleanup();

    void browseListsTheDeletedFilesOfALowerCaseFolder();
    void searchOfTheWholeDriveFindsFoldersAndLostFiles();
    void previewShowsTheStartOfTheFileAndTheSummary();
    void restoreOfTickedFilesGivesTheOriginals();
    void stoppedRestoreLeavesAShorterFile();
    // Supplies the rows; Qt Test runs refusedRestoreFolders once for each of them.
    void refusedRestoreFolders_data();
    void refusedRestoreFolders();
    void wipeRemovesTwoEntriesAndLeavesTheRestIntact();
    void failedWipeSaysSoAndKeepsTheRows();
    void searchWipeHoldsTheDriveUntilItsLastRow();
    void eachOpeningListsTheNewDriveAndOldRowsAreRefused();
    void aSearchWhoseFindsLieInTheRootListsThem();
    void refusedSearchKeepsTheLastResults_data();
    void refusedSearchKeepsTheLastResults();
    void countAndGaugeMoveWhileTheyWork();
    void cutShortImageIsToldOnceAndItsRowsAreCounted();
    void summaryCountsAndThenNamesEachProblem();
    void fullRestoreFolderIsNamedWithTheSystemsReason();
    void deepFoldersStayInReach();
    void noSoundFatIsToldOnceAndOnRestore();
    void namesStayReadableAtTheDesignSize();
    void keyboardReachesAndPressesEveryControl();
    void selectAllIsOneUpdateAndSizesShowWhole();

private:
    // A browse window on C: showing `folder` ("docs"; empty: the root).
    std::unique_ptr<TForm2aFAT> BrowseAt(const QString& folder);
    // A second volume, as drive D:, whose only find lies in its root.
    void AttachStick();
    // Runs mdir recursively over the whole image with all entries and returns only its text. A
    // wipe can then be checked against the live entries before and after it.
    std::string LiveListing() const;

    // Application state for one test, released last in cleanup.
    std::unique_ptr<AppWorld> m_world;
    // Temporary folder that holds the images, the restore folder and any mount or tmpfs point.
    std::unique_ptr<testsupport::TempDir> m_dir;
    std::unique_ptr<FatImage> m_image;
    // Every target the stubbed shell-open was asked to open. It is cleared in init, and a finished
    // restore adds the save folder.
    QStringList m_opened;
};

void FatWindowsTest::init() {
    m_world = std::make_unique<AppWorld>();
    m_dir = std::make_unique<testsupport::TempDir>();
    m_image = std::make_unique<FatImage>(*m_dir / "fat16.img",
                                         testsupport::FatImageOptions{16, 32ull << 20, 4, 0});
    m_image->MakeFolder("/docs");
    m_image->AddFiles("/docs", {{"Keep Me.txt", TextBytes("stays\r\n", 10)},
                                {"Report Alpha.txt", kAlpha},
                                {"Report Beta.bin", kBeta},
                                {"Report Gamma.txt", kGamma}});
    m_image->MakeFolder("/Empty Folder");
    m_image->MakeFolder("/lost");
    m_image->AddFile("/lost/Lost Notes.txt", kLost);
    m_image->AddFile("/Big Archive.bin", PatternBytes(kBigBytes, 7));
    // Files are first added and then deleted, so their entries and data stay on the image as
    // deleted finds. Keep Me.txt and Empty Folder stay live.
    m_image->Delete("/docs/Report Alpha.txt");
    m_image->Delete("/docs/Report Beta.bin");
    m_image->Delete("/docs/Report Gamma.txt");
    m_image->DeleteTree("/lost");
    m_image->Delete("/Big Archive.bin");

    // Drives attached by an earlier test, such as D:, are dropped before the image is mapped to
    // C:.
    platform::DriveTable::DetachAll();
    platform::DriveTable::AttachImage(m_image->Path().string(), "C:");
    // The windows read the drive prepared here. A test that changes the image afterwards calls
    // PrepareBrowse again so the change is seen.
    QCOMPARE(PrepareBrowse("C:"), DriveOutcome::OpenBrowse);
    // Restores go under the temp dir. The folder is not created here, and the other-drive test
    // checks that refused actions never create it.
    SaveDir = (*m_dir / "restored").string();
    m_opened.clear();
    // The stub keeps restores from opening a real file manager; it records the target and reports
    // success.
    Host().shellOpen = [this](const QString& target) {
        m_opened << target;
        return true;
    };
}

void FatWindowsTest::cleanup() {
    // Tests that set the event-pump interval to 0 get it back to 10 here, so the next test runs
    // with the usual pacing.
    RecoveryFrame::SetEventPumpInterval(10);
    ResetHostDialogs();
    // Drives are detached before the image and its folder are released, so no drive entry points
    // at a removed file.
    platform::DriveTable::DetachAll();
    m_image.reset();
    m_dir.reset();
    m_world.reset();
}

std::unique_ptr<TForm2aFAT> FatWindowsTest::BrowseAt(const QString& folder) {
    auto window = std::make_unique<TForm2aFAT>();
    window->SetRoot("C:\\");
    window->ActivateForm();
    window->show();
    QTreeWidgetItem* root = window->DList()->topLevelItem(0);
    // An empty folder selects the root item itself. A folder that is not found leaves the current
    // item as the window set it.
    QTreeWidgetItem* item = folder.isEmpty() ? root : ChildNamed(root, folder);
    if (item)
        window->DList()->setCurrentItem(item);
    return window;
}

std::string FatWindowsTest::LiveListing() const {
    return testsupport::RunCommand({"mdir", "-/", "-a", "-i", m_image->Path().string(), "::"})
        .output;
}

void FatWindowsTest::browseListsTheDeletedFilesOfALowerCaseFolder() {
    auto window = BrowseAt("docs");
    QTreeWidgetItem* root = window->DList()->topLevelItem(0);
    // The tree keeps the folder's lower-case name exactly as "docs".
    QCOMPARE(ChildNamed(root, "docs")->text(0), QString("docs"));
    QVERIFY(ChildNamed(root, "Empty Folder"));
    QCOMPARE(Captions(*window),
             (QStringList{"Report Alpha.txt", "Report Beta.bin", "Report Gamma.txt"}));
    QCOMPARE(window->InfoLabel()->text(), QString("Deleted file(s) found 3"));
    // In name order, row 1 is Beta, and its size column shows the byte count, 9000.
    QCOMPARE(window->Row(1)->text(TForm2aFAT::kSizeColumn), QString::number(kBeta.size()));
    QCOMPARE(window->FList()->headerItem()->text(TForm2aFAT::kStateColumn), QString("State"));
    QCOMPARE(window->Row(1)->text(TForm2aFAT::kStateColumn), QString("Intact"));

    // Sorting by size moves each row's record with it.
    window->SortBy(TForm2aFAT::kSizeColumn);
    // Sizes of 3000, 6400 and 9000 give the order Gamma, Alpha, Beta.
    QCOMPARE(Captions(*window),
             (QStringList{"Report Gamma.txt", "Report Alpha.txt", "Report Beta.bin"}));
    window->FList()->setCurrentItem(window->Row(0));
    ModalScript script;
    // Restores only the current row, which is Row(0) after the sort. Gamma's bytes must come back,
    // which shows that the record moved with its row.
    window->UndeleteItemClick();
    QCOMPARE(script.Shown(), QStringList{"TForm6a: File restored !"});
    QCOMPARE(testsupport::ReadFileBytes(fs::path(SaveDir) / "Report Gamma.txt"), kGamma);
}

void FatWindowsTest::searchOfTheWholeDriveFindsFoldersAndLostFiles() {
    TForm2bFAT window;
    window.ShowForm("C:\\");
    window.show();
    window.FindEdit()->setText("*.txt");
    ModalScript script;
    script.Then(uitest::Press("Button1")); // analyse the free space: Yes
    window.FindButtonClick();
    // Only the free-space question appears; the search itself shows no box.
    QCOMPARE(script.Shown(), QStringList{"TForm7c"});
    // The window is no longer busy once FindButtonClick returns, so the whole search and its
    // analysis run inside that call.
    QVERIFY(!window.Busy());

    QTreeWidgetItem* root = window.DList()->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("C:"));
    QStringList folders;
    for (int i = 0; i < root->childCount(); ++i)
        folders << root->child(i)->text(0);
    // The root's only deleted file is a .bin: it is no find of *.txt.
    QCOMPARE(folders, (QStringList{"docs", "???"}));

    window.DList()->setCurrentItem(ChildNamed(root, "docs"));
    QCOMPARE(Captions(window), (QStringList{"Report Alpha.txt", "Report Gamma.txt"}));
    window.DList()->setCurrentItem(ChildNamed(root, "???"));
    QVERIFY2(Captions(window).contains("Lost Notes.txt"), qPrintable(Captions(window).join('|')));

    // A find of a deleted folder restores like any other.
    RecoveryRow* lost = RowNamed(window, "Lost Notes.txt");
    lost->SetChecked(true);
    script.Clear();
    script.Then(uitest::Press("Button1"));
    // The batch restore asks first and Button1 answers Yes. The count box follows.
    window.UndeleteButtonClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6b: Restore selected files ?", "TForm6a: 1 file(s) restored !"}));
    QCOMPARE(testsupport::ReadFileBytes(fs::path(SaveDir) / "Lost Notes.txt"), kLost);
}

void FatWindowsTest::previewShowsTheStartOfTheFileAndTheSummary() {
    auto window = BrowseAt("docs");
    window->FList()->setCurrentItem(RowNamed(*window, "Report Alpha.txt"));
    QStringList lines;
    QString summary;
    ModalScript script;
    // The viewer's lines and info label are read inside the script step, while the dialog is still
    // up.
    script.Then([&](QDialog& viewer) {
        lines = static_cast<TForm3&>(viewer).Lines();
        summary = static_cast<TForm3&>(viewer).InfoLabel()->text();
    });
    window->ViewButtonClick();
    QCOMPARE(script.Shown(), QStringList{"TForm3"});
    QCOMPARE(lines.size(), 1);
    // Each CR LF pair shows as two spaces, so the whole file comes out as one line.
    QVERIFY2(lines[0].startsWith("Alpha line one  Alpha line two  Alpha"), qPrintable(lines[0]));
    // With 6400 bytes the summary reads "Size 6400 b (6 kb)", where kb is the integer quotient by
    // 1024.
    QCOMPARE(summary, QString("File Report Alpha.txt, Size %1 b (%2 kb).")
                          .arg(kAlpha.size())
                          .arg(kAlpha.size() / 1024));
}

void FatWindowsTest::restoreOfTickedFilesGivesTheOriginals() {
    auto window = BrowseAt("docs");
    RowNamed(*window, "Report Alpha.txt")->SetChecked(true);
    RowNamed(*window, "Report Beta.bin")->SetChecked(true);
    ModalScript script;
    script.Then(uitest::Press("Button1"));
    window->UndeleteButtonClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6b: Restore selected files ?", "TForm6a: 2 file(s) restored !"}));
    QCOMPARE(testsupport::ReadFileBytes(fs::path(SaveDir) / "Report Alpha.txt"), kAlpha);
    QCOMPARE(testsupport::ReadFileBytes(fs::path(SaveDir) / "Report Beta.bin"), kBeta);
    // One finished batch opens the save folder once, through the stub.
    QCOMPARE(m_opened, QStringList{QString::fromStdString(SaveDir)});
    // A finished batch clears every tick.
    QCOMPARE(window->CheckedCount(), 0);
}

void FatWindowsTest::stoppedRestoreLeavesAShorterFile() {
    auto window = BrowseAt(QString());
    window->FList()->setCurrentItem(RowNamed(*window, "Big Archive.bin"));
    // Stop once the copy runs (the second step of the busy restore); the question is answered Yes.
    RecoveryFrame::SetEventPumpInterval(0);
    int busySteps = 0;
    bool closedWhileBusy = true;
    QTimer stopper;
    // On the second busy tick, the handler tries to close the window, records whether that hid it,
    // and then presses Stop.
    connect(&stopper, &QTimer::timeout, window.get(), [&] {
        if (window->Busy() && ++busySteps == 2) {
            stopper.stop();
            window->close();
            closedWhileBusy = !window->isVisible();
            window->StopButtonClick();
        }
    });
    stopper.start(0);
    ModalScript script;
    // Button1 answers Yes to "Terminate process ?".
    script.Then(uitest::Press("Button1"));
    window->UndeleteItemClick();
    // The part written stays under a name that says so, and the message names it.
    QCOMPARE(script.Shown(), (QStringList{"TForm6b: Terminate process ?",
                                          "TForm6a: Interrupted by user !\nThe part restored was "
                                          "kept as \"Big Archive (partial).bin\""}));
    QVERIFY(!fs::exists(fs::path(SaveDir) / "Big Archive.bin"));
    const fs::path restored = fs::path(SaveDir) / "Big Archive (partial).bin";
    QVERIFY(fs::exists(restored));
    QVERIFY(fs::file_size(restored) < kBigBytes);
    // Even a stopped restore opens the save folder, exactly once.
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(!window->Busy());
    QVERIFY2(!closedWhileBusy, "a busy window refuses to close");
    window->close();
    QVERIFY(!window->isVisible());
}

void FatWindowsTest::refusedRestoreFolders_data() {
    QTest::addColumn<bool>("onMountedVolume");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << false << "Folder to save restored files does not exist !";
    QTest::newRow("on the volume") << true << "Select another folder to save restored files !";
}

void FatWindowsTest::refusedRestoreFolders() {
    QFETCH(bool, onMountedVolume);
    QFETCH(QString, message);
    // Set only when the mount succeeded, so the unmount loop below runs only in that case.
    std::optional<fs::path> mountPoint;
    if (onMountedVolume) {
        const fs::path point = *m_dir / "mounted";
        fs::create_directories(point);
        // A read-only FUSE mount of the fixture image, so the save folder lies on the very volume
        // being recovered.
        const auto mounted = testsupport::RunCommand(
            {"fusefat", "-o", "ro", m_image->Path().string(), point.string()});
        if (mounted.exitCode != 0)
            QSKIP("the fixture volume cannot be mounted here");
        mountPoint = point;
        SaveDir = point.string();
    } else {
        // Three levels that do not exist under the temp dir.
        SaveDir = (*m_dir / "no" / "such" / "folder").string();
    }
    auto window = BrowseAt("docs");
    window->FList()->setCurrentItem(RowNamed(*window, "Report Alpha.txt"));
    ModalScript script;
    // The script has no steps here, so the message box and TForm4 are only recorded.
    window->UndeleteItemClick();
    // A server still answering a request can refuse the first unmount.
    for (int attempt = 0; mountPoint && attempt < 50; ++attempt) {
        // Up to 50 attempts 100 ms apart, about five seconds, before giving up.
        if (testsupport::RunCommand({"umount", mountPoint->string()}).exitCode == 0)
            break;
        QTest::qWait(100);
    }
    // The refusal comes first and TForm4 after it. Since nothing was restored, no folder is
    // opened.
    QCOMPARE(script.Shown(), (QStringList{"TForm6a: " + message, "TForm4"}));
    QVERIFY(m_opened.isEmpty());
}

void FatWindowsTest::wipeRemovesTwoEntriesAndLeavesTheRestIntact() {
    // The listing of live entries before the wipe. It must be the same afterwards.
    const std::string liveBefore = LiveListing();
    auto window = BrowseAt("docs");
    RowNamed(*window, "Report Alpha.txt")->SetChecked(true);
    RowNamed(*window, "Report Beta.bin")->SetChecked(true);
    ModalScript script;
    script.Then(uitest::Press("Button1"));
    window->WipeButtonClick();
    QCOMPARE(script.Shown(), (QStringList{"TForm6b: Are you sure to wipe selected files ?",
                                          "TForm6a: 2 file(s) wiped !"}));
    // The wiped rows leave the open list straight away.
    QCOMPARE(Captions(*window), QStringList{"Report Gamma.txt"});

    // A fresh window reads the drive again, so this shows the entries are gone from the disk and
    // not only from the list.
    auto fresh = BrowseAt("docs");
    QCOMPARE(Captions(*fresh), QStringList{"Report Gamma.txt"});
    QCOMPARE(LiveListing(), liveBefore);
    // With -n, fsck.fat only checks the image; exit code 0 means the wiped image is still
    // consistent.
    const auto check = testsupport::RunCommand({"fsck.fat", "-n", m_image->Path().string()});
    QVERIFY2(check.exitCode == 0, check.output.c_str());
}

// A drive that refuses every write: both windows say nothing was wiped and keep the rows.
void FatWindowsTest::failedWipeSaysSoAndKeepsTheRows() {
    platform::DeviceFaults faults;
    // (32 << 20) / 512 = 65536, so every 512-byte unit of a 32 MiB device refuses writes.
    for (std::uint64_t unit = 0; unit < (32ull << 20) / 512; ++unit)
        faults.unwritableUnits.insert(unit);
    // The faults last while `faulty` lives, which is to the end of this test.
    const platform::ScopedFaultyDevices faulty(faults);
    const QString failed = "TForm6a: Writing to the drive failed: nothing was wiped !";

    auto browse = BrowseAt("docs");
    RowNamed(*browse, "Report Alpha.txt")->SetChecked(true);
    ModalScript script;
    script.Then(uitest::Press("Button1"));
    browse->WipeButtonClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6b: Are you sure to wipe selected files ?", failed}));
    // The row whose wipe failed stays listed.
    QVERIFY(RowNamed(*browse, "Report Alpha.txt"));

    TForm2bFAT search;
    search.ShowForm("C:\\docs");
    search.show();
    search.FindEdit()->setText("*.txt");
    search.FindButtonClick();
    search.DList()->setCurrentItem(ChildNamed(search.DList()->topLevelItem(0), "docs"));
    // Every listed row is ticked, so both .txt finds are tried.
    for (int i = 0; i < search.RowCount(); ++i)
        search.Row(i)->SetChecked(true);
    script.Clear();
    script.Then(uitest::Press("Button1"));
    search.WipeButtonClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6b: Are you sure to wipe selected files ?", failed}));
    // Both rows remain after the failed wipe.
    QCOMPARE(Captions(search), (QStringList{"Report Alpha.txt", "Report Gamma.txt"}));
}

// The search window wipes row by row; between two rows the drive stays held, so no mount and
// no other wipe comes in.
void FatWindowsTest::searchWipeHoldsTheDriveUntilItsLastRow() {
    TForm2bFAT search;
    search.ShowForm("C:\\docs");
    search.show();
    search.FindEdit()->setText("*.txt");
    search.FindButtonClick();
    search.DList()->setCurrentItem(ChildNamed(search.DList()->topLevelItem(0), "docs"));
    // The two .txt finds, Alpha and Gamma.
    QCOMPARE(search.RowCount(), 2);
    // Ticks every row, so the wipe covers both of them.
    search.SelectItemClick();
    QList<bool> heldAtEachStep;
    // Each row's step moves the gauge above 0 (the start of the work sets it to 0).
    connect(search.findChild<QProgressBar*>(), &QProgressBar::valueChanged, &search,
            [&](int percent) {
                // Only positive values count, so the reset to 0 at the start adds no sample. Two
                // rows give two samples.
                if (percent > 0)
                    heldAtEachStep << uitest::LockedExclusively(m_image->Path());
            });
    ModalScript script;
    script.Then(uitest::Press("Button1"));
    search.WipeButtonClick();
    QCOMPARE(script.Shown(), (QStringList{"TForm6b: Are you sure to wipe selected files ?",
                                          "TForm6a: 2 file(s) wiped !"}));
    QCOMPARE(heldAtEachStep, (QList<bool>{true, true}));
    // Once the last row is done, the drive is released.
    QVERIFY(!uitest::LockedExclusively(m_image->Path()));
}

void FatWindowsTest::AttachStick() {
    // A second image with its own options. Its one file is added and then deleted, so its only
    // find lies in the root.
    FatImage stick(*m_dir / "stick.img", testsupport::FatImageOptions{12, 0, 0, 0});
    stick.AddFile("/Only Find.txt", kLost);
    stick.Delete("/Only Find.txt");
    // Attached next to C:. The DetachAll calls in init and cleanup remove it again.
    platform::DriveTable::AttachImage(stick.Path().string(), "D:");
}

void FatWindowsTest::eachOpeningListsTheNewDriveAndOldRowsAreRefused() {
    AttachStick();
    auto window = BrowseAt("docs");
    // The three deleted files of docs on C:.
    QCOMPARE(window->RowCount(), 3);
    // Browse opened again on D:: the tree and the list are D:'s.
    QCOMPARE(PrepareBrowse("D:"), DriveOutcome::OpenBrowse);
    // SetRoot rebuilds both the tree and the list for D:.
    window->SetRoot("D:\\");
    QCOMPARE(window->DList()->topLevelItem(0)->text(0), QString("D:"));
    QCOMPARE(Captions(*window), QStringList{"Only Find.txt"});

    // Rows listed from C: while D: is the current drive: nothing reads D: at C:'s places.
    QCOMPARE(PrepareBrowse("C:"), DriveOutcome::OpenBrowse);
    window->SetRoot("C:\\");
    // Lists docs from C: while C: is the current drive.
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "docs"));
    // Makes D: current without rebuilding the window, so its rows still describe C:.
    QCOMPARE(PrepareBrowse("D:"), DriveOutcome::OpenBrowse);
    const QString refused =
        "TForm6a: The list is of another drive: open the window again for this one !";
    window->FList()->setCurrentItem(RowNamed(*window, "Report Alpha.txt"));
    RowNamed(*window, "Report Beta.bin")->SetChecked(true);
    ModalScript script;
    // The view, the single restore, the batch restore and the wipe each get the same refusal.
    window->ViewButtonClick();
    window->UndeleteItemClick();
    window->UndeleteButtonClick();
    window->WipeButtonClick();
    QCOMPARE(script.Shown(), (QStringList{refused, refused, refused, refused}));
    // The refusals never create the save folder.
    QVERIFY(!fs::exists(SaveDir));
}

void FatWindowsTest::aSearchWhoseFindsLieInTheRootListsThem() {
    AttachStick();
    // Opening the search window on D: is allowed.
    QCOMPARE(PrepareFind("D:"), DriveOutcome::OpenFatSearch);
    TForm2bFAT window;
    window.ShowForm("D:\\");
    window.show();
    ModalScript script;
    script.Then(uitest::Press("Button2")); // analyse the free space: No
    window.FindButtonClick();
    QCOMPARE(script.Shown(), QStringList{"TForm7c"});
    // The root's find shows even without the free-space analysis.
    QCOMPARE(Captions(window), QStringList{"Only Find.txt"});
    QCOMPARE(window.InfoLabel()->text(), QString("Deleted file(s) found 1"));
    // The path box shows the drive root, with its backslash.
    QCOMPARE(window.PathEdit()->text(), QString("D:\\"));
}

void FatWindowsTest::refusedSearchKeepsTheLastResults_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("message");
    // A mask of only spaces counts as empty.
    QTest::newRow("blank mask") << "C:\\docs"
                                << "  "
                                << "File or mask to find is empty !";
    // An unclosed bracket makes the mask unusable.
    QTest::newRow("unclosed [") << "C:\\docs"
                                << "[a"
                                << "This file mask cannot be used !";
    // A folder that does not exist on C:.
    QTest::newRow("missing folder") << "C:\\nowhere"
                                    << "*.*"
                                    << "Folder not found !";
}

void FatWindowsTest::refusedSearchKeepsTheLastResults() {
    QFETCH(QString, folder);
    QFETCH(QString, mask);
    QFETCH(QString, message);
    TForm2bFAT window;
    window.ShowForm("C:\\docs");
    window.show();
    window.FindEdit()->setText("*.txt");
    // A first, successful search sets the results that the refused search must keep.
    window.FindButtonClick();
    window.DList()->setCurrentItem(ChildNamed(window.DList()->topLevelItem(0), "docs"));
    const QStringList rows = Captions(window);
    QCOMPARE(rows.size(), 2);

    window.FolderEdit()->setText(folder);
    window.FindEdit()->setText(mask);
    ModalScript script;
    window.FindButtonClick();
    QCOMPARE(script.Shown(), QStringList{"TForm6a: " + message});
    QCOMPARE(Captions(window), rows);
    // The current folder stays the one first searched, with its trailing backslash.
    QCOMPARE(window.CurrentFolder(), QString("C:\\docs\\"));
    QVERIFY(ChildNamed(window.DList()->topLevelItem(0), "docs"));
}

// The found count moves during the search and its free-space analysis; the gauge of a ticked
// restore moves during its one large file.
void FatWindowsTest::countAndGaugeMoveWhileTheyWork() {
    TForm2bFAT search;
    search.ShowForm("C:\\");
    search.show();
    search.FindEdit()->setText("*.*");
    QStringList counts;
    QTimer countWatch;
    // An interval of 0 lets the watch timer fire between the steps of the search.
    RecoveryFrame::SetEventPumpInterval(0);
    connect(&countWatch, &QTimer::timeout, &search, [&] {
        // Samples the label only while the window is busy and only when the label is not empty.
        if (search.Busy() && !search.InfoLabel()->text().isEmpty())
            counts << search.InfoLabel()->text();
    });
    countWatch.start(0);
    ModalScript script;
    script.Then(uitest::Press("Button1")); // analyse the free space: Yes
    search.FindButtonClick();
    countWatch.stop();
    // removeDuplicates keeps the first of each text, in order. More than one entry left means the
    // count changed during the work.
    counts.removeDuplicates();
    QVERIFY2(counts.size() > 1, qPrintable(counts.join('|')));
    // The last sample is the final count.
    QCOMPARE(counts.last(), search.InfoLabel()->text());

    auto browse = BrowseAt(QString());
    RowNamed(*browse, "Big Archive.bin")->SetChecked(true);
    QList<int> gauges;
    QTimer gaugeWatch;
    connect(&gaugeWatch, &QTimer::timeout, browse.get(), [&] {
        if (browse->Busy())
            gauges << browse->ProgressBar()->value();
    });
    gaugeWatch.start(0);
    script.Clear();
    script.Then(uitest::Press("Button1"));
    browse->UndeleteButtonClick();
    gaugeWatch.stop();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6b: Restore selected files ?", "TForm6a: 1 file(s) restored !"}));
    // Some value strictly between 0 and 100 must have been seen during the one 6 MiB file. On
    // failure, the message gives the number of samples taken.
    QVERIFY2(std::any_of(gauges.begin(), gauges.end(),
                         [](int value) { return value > 0 && value < 100; }),
             qPrintable(QString::number(gauges.size())));
}

// An image cut short inside the data area: said once per drive, a row past the end cannot be
// previewed, and a batch counts it as not restored with its reason.
void FatWindowsTest::cutShortImageIsToldOnceAndItsRowsAreCounted() {
    std::uint64_t bigStartSector = 0;
    {
        auto window = BrowseAt(QString());
        const auto record =
            ParseRecordFields(RowNamed(*window, "Big Archive.bin")->Record().toStdString());
        QVERIFY(record);
        // That cluster's first sector, in 512-byte units, is where the image will be cut.
        bigStartSector = ClusterToSector(record->StartCluster);
    }
    // The image now ends where Big Archive's data begins.
    fs::resize_file(m_image->Path(), bigStartSector * 512);
    // The drive is prepared again so the cut is seen.
    QCOMPARE(PrepareBrowse("C:"), DriveOutcome::OpenBrowse);
    const QString cutShort = "TForm6a: This drive is damaged: its data area lies past the end of "
                             "the device (cut short?) !";
    ModalScript script;
    auto window = BrowseAt(QString());
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "docs"));
    // Two folder changes, yet the warning appears only once.
    window->DList()->setCurrentItem(window->DList()->topLevelItem(0));
    QCOMPARE(script.Shown(), QStringList{cutShort});

    script.Clear();
    window->FList()->setCurrentItem(RowNamed(*window, "Big Archive.bin"));
    window->ViewButtonClick();
    RowNamed(*window, "Big Archive.bin")->SetChecked(true);
    QStringList problems;
    // Button1 says Yes to the restore, and Button2 picks "Show all" on the summary. The viewer's
    // lines are captured before it is rejected.
    script.Then(uitest::Press("Button1")).Then(uitest::Press("Button2")).Then([&](QDialog& viewer) {
        problems = static_cast<TForm3&>(viewer).Lines();
        viewer.reject();
    });
    window->UndeleteButtonClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6a: Preview is impossible !", "TForm6b: Restore selected files ?",
                          "TForm6a: 0 file(s) restored !\n1 file(s) could not be restored !\n"
                          "Big Archive.bin",
                          "TForm3"}));
    // The single problem line names the file and gives its reason.
    QCOMPARE(problems, QStringList{"Big Archive.bin: Its data could not be found on the drive !"});
}

void FatWindowsTest::summaryCountsAndThenNamesEachProblem() {
    // The outcomes go straight to ShowRestoreSummary, without any window.
    std::vector<std::optional<RestoreOutcome>> outcomes;
    QStringList names;
    RestoreOutcome kept;
    kept.status = RestoreStatus::Restored;
    outcomes.push_back(kept);
    names << "kept.txt";
    for (int i = 0; i < 5; ++i) {
        // Five failures, more than the three names the box lists.
        outcomes.push_back(NotRestoredOutcome(RestoreFailure::NoReadableData));
        names << QString("lost %1.txt").arg(i);
    }
    // The box names the first three failures and counts the rest: 5 − 3 = 2 more.
    const QString box = "TForm6a: 1 file(s) restored !\n5 file(s) could not be restored !\n"
                        "lost 0.txt, lost 1.txt, lost 2.txt and 2 more";
    // Close: the box alone.
    ModalScript closed;
    RecoveryFrame::ShowRestoreSummary(outcomes, names);
    QCOMPARE(closed.Shown(), QStringList{box});

    // "Show all": every file with its reason.
    QString summary;
    QStringList lines;
    ModalScript script;
    // Button2 is "Show all", which opens the viewer with every failed file.
    script.Then(uitest::Press("Button2")).Then([&](QDialog& viewer) {
        summary = static_cast<TForm3&>(viewer).InfoLabel()->text();
        lines = static_cast<TForm3&>(viewer).Lines();
        viewer.reject();
    });
    RecoveryFrame::ShowRestoreSummary(outcomes, names);
    QCOMPARE(script.Shown(), (QStringList{box, "TForm3"}));
    QCOMPARE(summary, QString("Files with problems: 5"));
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.last(), QString("lost 4.txt: None of the file's data could be read !"));

    // No problem: the counts alone, and no "Show all".
    ModalScript plain;
    plain.Then([](QDialog& infoBox) {
        // With no failure, the Show all button is hidden.
        QVERIFY(!static_cast<TForm6a&>(infoBox).Button2()->IsVisible());
        infoBox.accept();
    });
    RecoveryFrame::ShowRestoreSummary({kept}, {"kept.txt"});
    QCOMPARE(plain.Shown(), QStringList{"TForm6a: 1 file(s) restored !"});
}

void FatWindowsTest::fullRestoreFolderIsNamedWithTheSystemsReason() {
    const fs::path full = *m_dir / "full";
    fs::create_directories(full);
    // A 64 KiB tmpfs that the 64 KiB filler below fills completely, so a restored file finds no
    // room.
    const testsupport::SmallTmpfs tmpfs(full, 64 * 1024);
    if (!tmpfs.Mounted())
        QSKIP("cannot mount a tmpfs here");
    testsupport::WriteFileBytes(full / "filler", std::vector<std::uint8_t>(64 * 1024, 1));
    SaveDir = full.string();
    auto window = BrowseAt("docs");
    window->FList()->setCurrentItem(RowNamed(*window, "Report Alpha.txt"));
    ModalScript script;
    window->UndeleteItemClick();
    // The message names the folder and gives the system's text for the failure. TForm4 follows it.
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6a: The folder to save restored files cannot be used !\n" +
                              QString::fromStdString(SaveDir) + "\nNo space left on device",
                          "TForm4"}));
}

void FatWindowsTest::deepFoldersStayInReach() {
    std::string path;
    QString section = "C:";
    // Builds 30 nested folders, Level 1 to Level 30, along with the matching C:\Level 1\… path.
    for (int level = 1; level <= 30; ++level) {
        const std::string name = "Level " + std::to_string(level);
        path += "/" + name;
        section += "\\" + QString::fromStdString(name);
        m_image->MakeFolder(path);
    }
    auto window = BrowseAt(QString());
    volumefolders::SelectPath(window->DList(), section);
    // qWait(0) runs the pending events so the selection and scrolling take effect.
    QTest::qWait(0);
    QTreeWidgetItem* deepest = window->DList()->currentItem();
    QCOMPARE(deepest->text(0), QString("Level 30"));
    QCOMPARE(window->PathEdit()->text(), section);
    // The column is as wide as its deepest item, and the tree scrolls to it.
    QTreeWidget* tree = window->DList();
    const QAbstractItemView* view = tree;
    // The first column is at least as wide as its contents need.
    QVERIFY(tree->header()->sectionSize(0) >= view->sizeHintForColumn(0));
    // The tree can scroll sideways, so the deepest level can be reached.
    QVERIFY(tree->horizontalScrollBar()->maximum() > 0);
}

void FatWindowsTest::selectAllIsOneUpdateAndSizesShowWhole() {
    auto window = BrowseAt("docs");
    // Counts the model's dataChanged signals.
    QSignalSpy updates(window->FList()->model(), &QAbstractItemModel::dataChanged);
    window->SelectItemClick();
    QCOMPARE(window->CheckedCount(), 3);
    // Ticking every row sends one dataChanged, not one per row.
    QCOMPARE(updates.count(), 1);
    window->DeselectItemClick();
    QCOMPARE(window->CheckedCount(), 0);
    QCOMPARE(updates.count(), 2);
    // The largest size a FAT entry holds shows whole.
    const int widest = window->FList()->fontMetrics().horizontalAdvance("4294967295") + 8;
    QVERIFY(window->FList()->columnWidth(TForm2aFAT::kSizeColumn) >= widest);
}

// Every FAT copy garbage: the drive says so once, and a restore says how the file was taken.
void FatWindowsTest::noSoundFatIsToldOnceAndOnRestore() {
    // Reads where the FATs start, how large each one is and how many there are.
    const auto layout = testsupport::ReadFatImageLayout(m_image->Path());
    // The garbage covers each copy except its first 4 bytes.
    std::vector<std::uint8_t> garbage = PatternBytes(layout.fatBytes - 4, 11);
    for (std::uint32_t copy = 0; copy < layout.fatCount; ++copy)
        m_image->Overwrite(layout.firstFatByte + copy * layout.fatBytes + 4, garbage);
    // The drive is prepared again so the damaged FATs are read.
    QCOMPARE(PrepareBrowse("C:"), DriveOutcome::OpenBrowse);
    ModalScript script;
    auto window = BrowseAt("docs");
    window->DList()->setCurrentItem(window->DList()->topLevelItem(0));
    auto again = BrowseAt("docs");
    // Two windows and a folder change, but only one warning.
    QCOMPARE(script.Shown(),
             QStringList{"TForm6a: This drive's FAT could not be trusted: no copy of it is sound, "
                         "so files are restored from their clusters as they lie !"});
    script.Clear();
    again->FList()->setCurrentItem(RowNamed(*again, "Report Alpha.txt"));
    again->UndeleteItemClick();
    QCOMPARE(script.Shown(),
             QStringList{"TForm6a: The file was restored, but the FAT could not be trusted: its "
                         "clusters were taken as they lie !"});
    // The restored bytes still match the original.
    QCOMPARE(testsupport::ReadFileBytes(fs::path(SaveDir) / "Report Alpha.txt"), kAlpha);
}

// At the windows' design size the File column still shows a name, and the tree shows its
// current folder however deep it lies.
void FatWindowsTest::namesStayReadableAtTheDesignSize() {
    // Pixel width of a typical file name in the application font.
    const int readable = QFontMetrics(QApplication::font()).horizontalAdvance("Report Alpha.txt");
    auto browse = BrowseAt("docs");
    QVERIFY(browse->FList()->columnWidth(TForm2aFAT::kFileColumn) >= readable);
    TForm2bFAT search;
    search.ShowForm("C:\\");
    search.show();
    // Column 0 of the search window holds the file names.
    QVERIFY(search.FList()->columnWidth(0) >= readable);

    std::string path;
    QString section = "C:";
    for (int level = 1; level <= 30; ++level) {
        path += "/Level " + std::to_string(level);
        section += "\\Level " + QString::number(level);
        m_image->MakeFolder(path);
    }
    auto deep = BrowseAt(QString());
    volumefolders::SelectPath(deep->DList(), section);
    QTest::qWait(0);
    QTreeWidget* tree = deep->DList();
    const QRect item = tree->visualItemRect(tree->currentItem());
    // The current item's left edge lies inside the view, and the full "Level 30" fits in the
    // viewport's width.
    QVERIFY(item.left() >= 0);
    QVERIFY(item.left() + tree->fontMetrics().horizontalAdvance("Level 30") <=
            tree->viewport()->width());
}

// Tab reaches the windows' own buttons and the Select all label; Space acts on them.
void FatWindowsTest::keyboardReachesAndPressesEveryControl() {
    auto browse = BrowseAt("docs");
    for (PictureButton* button : browse->TopButtons())
        QCOMPARE(button->Face()->focusPolicy(), Qt::TabFocus);
    ModalScript script;
    // TopButtons index 2 is Wipe. With nothing ticked, it asks for a selection.
    QTest::keyClick(browse->TopButtons().at(2)->Face(), Qt::Key_Space); // Wipe, nothing ticked
    QCOMPARE(script.Shown(), QStringList{"TForm6a: Select a file !"});

    TForm2bFAT search;
    search.ShowForm("C:\\docs");
    search.show();
    search.FindEdit()->setText("*.txt");
    search.FindButtonClick();
    search.DList()->setCurrentItem(ChildNamed(search.DList()->topLevelItem(0), "docs"));
    QCOMPARE(search.SelectLabel()->focusPolicy(), Qt::TabFocus);
    QTest::keyClick(search.SelectLabel(), Qt::Key_Space);
    // Space on the label ticks every row.
    QCOMPARE(search.CheckedCount(), search.RowCount());
}

// QTEST_MAIN creates the QApplication and runs every private slot, with init and cleanup around
// each one.
QTEST_MAIN(FatWindowsTest)
#include "FatWindowsTest.moc"
