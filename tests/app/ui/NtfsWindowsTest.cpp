// The NTFS scan and results windows end to end on a fixture volume: scan with a mask, browse by
// folder, find by name, restore, wipe and preview, with every message in its place.
#include "app/AppState.h"
#include "app/DriveActions.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TForm2aNTFS.h"
#include "app/ui/TForm2bNTFS.h"
#include "app/ui/TForm3.h"
#include "app/ui/TForm4.h"
#include "ntfs/MftScan.h"
#include "platform/Drives.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/support/FatFixture.h"
#include "tests/support/FaultyRawDevice.h"
#include "tests/support/NtfsFixture.h"
#include "volume/ResultStore.h"

#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>

using uitest::AppWorld;
using uitest::ModalScript;
using uitest::Press;
namespace fs = std::filesystem;
using testsupport::PatternBytes;
using testsupport::ReadFileBytes;

namespace {

std::vector<std::uint8_t> TextBytes(std::size_t length) {
    std::string text;
    for (int line = 0; text.size() < length; ++line)
        text += "line " + std::to_string(line) + " of a text to preview\n";
    text.resize(length);
    return {text.begin(), text.end()};
}

// Reads column 0 of the top-level items in view order, so after sortItems the list follows the new
// order.
QStringList Rows(QTreeWidget* list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

// The row of the file list that shows `name`.
RecoveryRow* RowNamed(TForm2bNTFS& results, const QString& name) {
    for (int i = 0; i < results.RowCount(); ++i) {
        if (results.Row(i)->text(0) == name)
            return results.Row(i);
    }
    // A missing row stops the whole test binary here instead of returning null, so callers never
    // check the result.
    qFatal("no row %s", qPrintable(name));
}

// A null node gives an empty list, which lets a test compare the children of a tree that has no
// root.
QStringList Children(QTreeWidgetItem* node) {
    QStringList names;
    for (int i = 0; node && i < node->childCount(); ++i)
        names << node->child(i)->text(0);
    return names;
}

} // namespace

// Every test runs against the one image built in initTestCase, attached as drive E:. The globals
// Form3, Form4, SaveDir and TempFolder are set up again in init and torn down in cleanup.
class NtfsWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void scanWithMaskFilesCountsTreeAndListing();
    void nothingFoundSaysSoAndClosesTheScan();
    void unreadableMftPartIsNamedAndTheFindsStand();
    void findByNameStepsThroughFoldersAndNames();
    void stopAsksOnce();
    void restoresTickedFilesExactly();
    void previewShowsTextOrOpensATemporaryCopy();
    void wipedFileIsGoneFromAFreshScan();
    void openingShowsTheTotalUntilAFolderIsChosen();
    void wipeThatCannotWriteKeepsItsRows();
    void wipeHoldsTheDriveUntilItsLastRow();
    void fullRestoreFolderIsNamedWithTheSystemsReason();

private:
    // Scans the fixture with `mask`; `inResults` runs in the results window when it opens.
    QStringList Scan(const QString& mask, const std::function<void(TForm2bNTFS&)>& inResults = {});
    void UseImage(const fs::path& image);

    // Owns the temporary folder that holds every image for the whole test case; it goes only in
    // cleanupTestCase.
    std::unique_ptr<testsupport::TempDir> m_dir;
    fs::path m_image;
    // Image path mapped to the exact bytes written there, used as the expected content of restores
    // and as the expected count of finds.
    std::map<std::string, std::vector<std::uint8_t>> m_files;
    std::unique_ptr<AppWorld> m_world;
    std::unique_ptr<ModalScript> m_script;
    // Each target handed to the shell, recorded by the shellOpen hook set in init.
    QStringList m_opened;
    QStringList m_scanCounts; // the scan window's two counters after the last scan
    // True when the scan window, after its last scan, is not scanning, hides its bottom panel and
    // allows typing again.
    bool m_scanIdle = false;
};

void NtfsWindowsTest::initTestCase() {
    // Without mkntfs no image can be built, so the whole test case is skipped.
    if (!testsupport::HaveTool("mkntfs"))
        QSKIP("ntfs-3g missing");
    m_dir = std::make_unique<testsupport::TempDir>();
    m_image = m_dir->Path() / "ntfs.img";
    // The image is 8 MiB (8u << 20 bytes); the fault test below counts its 512-byte units from the
    // same size.
    testsupport::NtfsImage image(m_image, {.sizeBytes = 8u << 20});
    image.MakeFolder("/docs");
    image.MakeFolder("/other");
    image.MakeFolder("/packed");
    // Marks the folder compressed, so files added to it afterwards are stored compressed.
    image.CompressFolder("/packed");
    const auto add = [&](const std::string& path, std::vector<std::uint8_t> bytes) {
        // The bytes are written to the image before they are moved into m_files; reversing the two
        // calls would write an empty file.
        image.AddFile(path, bytes);
        m_files[path] = std::move(bytes);
    };
    add("/docs/resident.txt", TextBytes(300));
    // The expected bytes are stored first, so the interleaved writer receives the same buffer that
    // the restore check compares against.
    m_files["/docs/fragmented.bin"] = PatternBytes(200000, 4);
    // The two files are written in alternating 8192-byte pieces, which leaves fragmented.bin in
    // many separate runs. neighbour.bin is never put in m_files, so it is not deleted and never
    // counts as a find.
    image.AddInterleaved("/docs/fragmented.bin", m_files["/docs/fragmented.bin"],
                         "/docs/neighbour.bin", PatternBytes(150000, 5), 8192);
    add("/docs/download.exe", PatternBytes(5000, 10));
    // Adds a named alternate data stream to the file; the restore check compares only the main
    // data.
    image.AddStream("/docs/download.exe", "Zone.Identifier", PatternBytes(26, 11));
    add("/docs/notes.txt", TextBytes(100000));
    add("/docs/large.txt", TextBytes(300000));
    add("/docs/README", TextBytes(100));
    add("/docs/a.txt", TextBytes(2000));
    add("/other/a.txt", TextBytes(3000));
    add("/packed/text.txt", TextBytes(150000));
    add("/b.txt", TextBytes(1000));
    // Deletes every file listed in m_files, so all ten become deleted finds: six in docs, one in
    // other, one in packed and b.txt in the root.
    for (const auto& [path, bytes] : m_files)
        image.Delete(path);
    // Commits the queued folders, files and deletions to the image file.
    image.Apply();
}

// Every test gets a fresh world, fresh viewer and options windows, and restore and temporary
// folders under the world's root.
void NtfsWindowsTest::init() {
    m_world = std::make_unique<AppWorld>();
    Form3 = new TForm3;
    Form4 = new TForm4;
    CreateMessageBoxes(nullptr);
    SaveDir = (m_world->Root() / "restored").string();
    TempFolder = (m_world->Root() / "temp").string();
    m_opened.clear();
    // Replaces opening through the shell with a recorder that reports success, so nothing outside
    // the test is started.
    Host().shellOpen = [this](const QString& target) {
        m_opened << target;
        return true;
    };
    m_script = std::make_unique<ModalScript>();
    UseImage(m_image);
}

// The script goes first and the world last, after the forms are deleted and every drive is
// detached.
void NtfsWindowsTest::cleanup() {
    m_script.reset();
    delete Form3;
    delete Form4;
    ResetHostDialogs();
    platform::DriveTable::DetachAll();
    m_world.reset();
}

void NtfsWindowsTest::cleanupTestCase() {
    m_dir.reset();
}

void NtfsWindowsTest::UseImage(const fs::path& image) {
    // Detaches whatever a previous test attached, so E: always names the given image.
    platform::DriveTable::DetachAll();
    platform::DriveTable::AttachImage(image.string(), "E:");
    QCOMPARE(PrepareFind("E:"), DriveOutcome::OpenNtfsScan);
}

// Runs a full scan through the scan window with the script answering each modal window it opens.
// Button1Click returns only after the scan and the windows it opened have finished. The return
// value lists the windows the script saw, in order.
QStringList NtfsWindowsTest::Scan(const QString& mask,
                                  const std::function<void(TForm2bNTFS&)>& inResults) {
    TForm2aNTFS scan;
    m_script->Clear();
    // Registers the responder for the first modal window; anything other than the results window
    // is left to the script's defaults.
    m_script->Then([&](QDialog& window) {
        auto* results = qobject_cast<TForm2bNTFS*>(&window);
        if (results && inResults)
            inResults(*results);
    });
    scan.FindEdit()->setText(mask);
    scan.Button1Click();
    // Read after the scan has ended: the first label is the number of files scanned, the second
    // the number found.
    m_scanCounts = {scan.Label1b()->text(), scan.Label2b()->text()};
    m_scanIdle = !scan.Scanning() && scan.BottomPanel()->isHidden() && scan.FindEdit()->isEnabled();
    return m_script->Shown();
}

// "*.txt" matches seven of the ten deleted files: four in docs, one each in other and packed, and
// b.txt in the root.
void NtfsWindowsTest::scanWithMaskFilesCountsTreeAndListing() {
    const QStringList shown = Scan("*.txt", [&](TForm2bNTFS& results) {
        QTreeWidgetItem* root = results.DList()->topLevelItem(0);
        QVERIFY(root);
        QCOMPARE(root->text(0), QString("E:"));
        QVERIFY(root->isExpanded());
        QCOMPARE(Children(root), (QStringList{"docs", "other", "packed"}));
        // Choosing a folder in the tree fills the file list with that folder's finds.
        results.DList()->setCurrentItem(results.FolderItem("E:\\docs\\"));
        QCOMPARE(results.CurrentFolder(), std::string("E:\\docs\\"));
        // Record order: the order the files were made in.
        QCOMPARE(Rows(results.FList()),
                 (QStringList{"resident.txt", "notes.txt", "large.txt", "a.txt"}));
        QCOMPARE(results.InfoLabel()->text(), QString("Deleted file(s) found 4"));
        // Each find shows its state: nothing of these volumes was written again.
        QCOMPARE(results.FList()->headerItem()->text(4), QString("State"));
        for (int i = 0; i < results.RowCount(); ++i)
            QCOMPARE(results.Row(i)->text(4), QString("Intact"));
        // Column 3 holds the size, so ascending order gives resident.txt (300), a.txt (2000),
        // notes.txt (100000), large.txt (300000).
        results.FList()->sortItems(3, Qt::AscendingOrder);
        QCOMPARE(Rows(results.FList()),
                 (QStringList{"resident.txt", "a.txt", "notes.txt", "large.txt"}));
        results.SelectItemClick();
        QCOMPARE(results.CheckedCount(), 4);
        results.DeselectItemClick();
        QCOMPARE(results.CheckedCount(), 0);
        // The root holds a find of its own.
        results.DList()->setCurrentItem(root);
        QCOMPARE(Rows(results.FList()), QStringList{"b.txt"});
    });
    QCOMPARE(shown, QStringList{"TForm2bNTFS"});
    // The seven .txt finds, counted over the whole drive and not only the folder that was browsed.
    QCOMPARE(DeletedFound, std::int64_t(7));
    QCOMPARE(m_scanCounts, (QStringList{QString::number(FilesScanned), "7"}));
    QVERIFY(m_scanIdle);
    // "*.*" also takes the name without a dot.
    Scan("*.*");
    // With "*.*" all ten files count, including README, which has no dot.
    QCOMPARE(DeletedFound, std::int64_t(m_files.size()));
}

void NtfsWindowsTest::nothingFoundSaysSoAndClosesTheScan() {
    // Each case ends with a single message and no results window: a mask with no match, a mask of
    // blanks, and a malformed pattern.
    QCOMPARE(Scan("*.none"), QStringList{"TForm6a: Found 0 deleted files on this drive!"});
    QCOMPARE(Scan("   "), QStringList{"TForm6a: File or mask to find is empty !"});
    QCOMPARE(Scan("[a-"), QStringList{"TForm6a: This file mask cannot be used !"});
}

void NtfsWindowsTest::unreadableMftPartIsNamedAndTheFindsStand() {
    // A cut copy: the device ends inside the MFT's first run.
    const fs::path cut = m_dir->Path() / "cut.img";
    fs::copy_file(m_image, cut, fs::copy_options::overwrite_existing);
    const auto layout = testsupport::ReadNtfsImageLayout(cut);
    // The file is cut at the byte where MFT record 70 starts, so reading the rest of the MFT
    // fails.
    fs::resize_file(cut, layout.RecordByte(70));
    UseImage(cut);
    const QStringList shown = Scan("*");
    QCOMPARE(shown.value(0), QString("TForm6a: MFT part 0 reading error"));
    // Whether any finds survive depends on the records read before the cut; either way the error
    // comes first and is followed by one of the two outcomes.
    QCOMPARE(shown.value(1), DeletedFound > 0
                                 ? QString("TForm2bNTFS")
                                 : QString("TForm6a: Found 0 deleted files on this drive!"));
}

void NtfsWindowsTest::findByNameStepsThroughFoldersAndNames() {
    Scan("*", [&](TForm2bNTFS& results) {
        QStringList folders;
        // "a.t" matches docs/a.txt and other/a.txt. Four clicks go docs, other, then wrap to docs
        // and other again, and the edit text is shown upper-cased.
        results.FindEdit()->setText("a.t");
        for (int click = 0; click < 4; ++click) {
            results.FindButtonClick();
            folders << QString::fromStdString(results.CurrentFolder());
        }
        QCOMPARE(results.FindEdit()->text(), QString("A.T"));
        QCOMPARE(folders, (QStringList{"E:\\docs\\", "E:\\other\\", "E:\\docs\\", "E:\\other\\"}));
        results.FindEdit()->setText("b.txt");
        results.FindButtonClick();
        QCOMPARE(results.CurrentFolder(), std::string("E:\\"));
        QCOMPARE(results.DList()->currentItem(), results.DList()->topLevelItem(0));
        // A name that matches nothing must leave the window idle rather than busy.
        results.FindEdit()->setText("nothing like it");
        results.FindButtonClick();
        QVERIFY(!results.Busy());
        results.FindEdit()->clear();
        m_script->Clear();
        results.FindButtonClick();
        QCOMPARE(m_script->Shown(), QStringList{"TForm6a: Select a file !"});
    });
}

// Stop asks its question once, and No leaves the window's work running.
void NtfsWindowsTest::stopAsksOnce() {
    Scan("*", [&](TForm2bNTFS& results) {
        // Makes the window look busy without any real work, so only the question and the answer
        // given to it decide what Stop does.
        results.SetBusy(true);
        m_script->Clear();
        results.StopButton()->Click();
        // The script was cleared, so it holds no responder for the question; the window must still
        // be busy afterwards.
        QCOMPARE(m_script->Shown(), QStringList{"TForm6b: Terminate process ?"});
        QVERIFY(results.Busy());
        results.SetBusy(false);
    });
}

void NtfsWindowsTest::restoresTickedFilesExactly() {
    Scan("*", [&](TForm2bNTFS& results) {
        results.DList()->setCurrentItem(results.FolderItem("E:\\docs\\"));
        m_script->Clear();
        // Restoring with no ticked row gives a message and no confirmation.
        results.UndeleteButtonClick();
        QCOMPARE(m_script->Shown(), QStringList{"TForm6a: No files selected !"});
        for (const char* name : {"resident.txt", "fragmented.bin", "download.exe"})
            RowNamed(results, name)->SetChecked(true);
        // A restore folder two levels below a missing one: the message, then the options.
        const std::string saveDir = SaveDir;
        // Neither "no" nor "such" exists, so the restore stops at the folder check and then opens
        // the options window.
        SaveDir = (m_world->Root() / "no" / "such").string();
        m_script->Clear();
        results.UndeleteButtonClick();
        QCOMPARE(
            m_script->Shown(),
            (QStringList{"TForm6a: Folder to save restored files does not exist !", "TForm4"}));
        SaveDir = saveDir;
        m_script->Clear();
        // The first press confirms the restore question and the second closes the count message.
        m_script->Then(Press("Button1")).Then(Press("Button1"));
        results.UndeleteButtonClick();
        QCOMPARE(m_script->Shown(), (QStringList{"TForm6b: Restore selected files ?",
                                                 "TForm6a: 3 file(s) restored !"}));
        QCOMPARE(results.CheckedCount(), 0);
        // A successful restore opens the restore folder through the shell and clears every tick.
        QCOMPARE(m_opened, QStringList{QString::fromStdString(SaveDir)});
        results.DList()->setCurrentItem(results.FolderItem("E:\\packed\\"));
        // Ticks every row of the compressed folder, so packed/text.txt is restored too.
        results.SelectItemClick();
        m_script->Then(Press("Button1")).Then(Press("Button1"));
        results.UndeleteButtonClick();
    });
    // Each restored file lies directly in SaveDir under its bare name, and is compared byte for
    // byte: one small, one fragmented, one with a stream, one compressed.
    for (const char* path :
         {"/docs/resident.txt", "/docs/fragmented.bin", "/docs/download.exe", "/packed/text.txt"}) {
        const fs::path written = fs::path(SaveDir) / fs::path(path).filename();
        QVERIFY2(ReadFileBytes(written) == m_files[path], path);
    }
}

void NtfsWindowsTest::previewShowsTextOrOpensATemporaryCopy() {
    Scan("*", [&](TForm2bNTFS& results) {
        results.DList()->setCurrentItem(results.FolderItem("E:\\docs\\"));
        // Selects the row, clears what was opened before, and asks for a preview.
        const auto preview = [&](const QString& name) {
            results.FList()->setCurrentItem(RowNamed(results, name));
            m_opened.clear();
            m_script->Clear();
            results.ViewButtonClick();
        };
        preview("notes.txt");
        // notes.txt is written to TempFolder as Preview.TXT and that copy is opened through the
        // shell.
        const fs::path copy = fs::path(TempFolder) / "Preview.TXT";
        QCOMPARE(m_opened, QStringList{QString::fromStdString(copy.string())});
        QVERIFY(ReadFileBytes(copy) == m_files["/docs/notes.txt"]);
        // A program is never opened: its folder is.
        preview("download.exe");
        QCOMPARE(m_opened, QStringList{QString::fromStdString(TempFolder)});
        // Resident and large files are shown as text.
        m_script->Then([](QDialog& viewer) {
            QVERIFY(Form3->Lines().join("").startsWith("line 0 of a text"));
            viewer.reject();
        });
        preview("resident.txt");
        QCOMPARE(m_script->Shown(), QStringList{"TForm3"});
        QVERIFY(m_opened.isEmpty());
        m_script->Then([](QDialog& viewer) { viewer.reject(); });
        preview("large.txt");
        QCOMPARE(m_script->Shown(), QStringList{"TForm3"});
        // The viewer's info label shows the file's full size of 300000 bytes.
        QVERIFY(Form3->InfoLabel()->text().contains("300000"));
    });
}

void NtfsWindowsTest::wipedFileIsGoneFromAFreshScan() {
    // Works on a copy, so the wipe never writes to the image the other tests share.
    const fs::path copy = m_dir->Path() / "wipe.img";
    fs::copy_file(m_image, copy, fs::copy_options::overwrite_existing);
    UseImage(copy);
    Scan("*", [&](TForm2bNTFS& results) {
        results.DList()->setCurrentItem(results.FolderItem("E:\\other\\"));
        m_script->Clear();
        // Wiping with nothing selected gives a message and no confirmation.
        results.WipeButtonClick();
        QCOMPARE(m_script->Shown(), QStringList{"TForm6a: Select a file !"});
        results.SelectItemClick();
        m_script->Clear();
        m_script->Then(Press("Button1")).Then(Press("Button1"));
        results.WipeButtonClick();
        QCOMPARE(m_script->Shown(), (QStringList{"TForm6b: Are you sure to wipe selected files ?",
                                                 "TForm6a: 1 file(s) wiped !"}));
        // The wiped row leaves the list, and other holds only one find.
        QCOMPARE(results.RowCount(), 0);
    });
    // A fresh scan of the same copy has no other folder at all, and counts one file fewer: 10 - 1
    // = 9.
    Scan("*", [&](TForm2bNTFS& results) { QCOMPARE(results.FolderItem("E:\\other\\"), nullptr); });
    QCOMPARE(DeletedFound, std::int64_t(m_files.size() - 1));
}

// The tree taking focus lists nothing over the total; a click on the root, current from the
// start, lists it. Preview without a row asks for one.
void NtfsWindowsTest::openingShowsTheTotalUntilAFolderIsChosen() {
    Scan("*", [&](TForm2bNTFS& results) {
        QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
        // The focus event is sent straight to the tree, and the queued events are then processed
        // so the window's reaction has run before the checks.
        QCoreApplication::sendEvent(results.DList(), &focusIn);
        QCoreApplication::processEvents();
        const QString total = "Deleted file(s) found " + QString::number(m_files.size());
        QCOMPARE(results.InfoLabel()->text(), total);
        QCOMPARE(results.RowCount(), 0);
        m_script->Clear();
        results.ViewButtonClick();
        QCOMPARE(m_script->Shown(), QStringList{"TForm6a: Select a file !"});

        QTreeWidgetItem* root = results.DList()->topLevelItem(0);
        QCOMPARE(results.DList()->currentItem(), root);
        // The click lands on the centre of the root's row, although the root is already current.
        QTest::mouseClick(results.DList()->viewport(), Qt::LeftButton, {},
                          results.DList()->visualItemRect(root).center());
        QCOMPARE(Rows(results.FList()), QStringList{"b.txt"});
        QCOMPARE(results.PathEdit()->text(), QString("E:\\"));
        // A 13-digit size must fit in the size column with 8 pixels to spare.
        const int widest = results.FList()->fontMetrics().horizontalAdvance("9999999999999") + 8;
        QVERIFY(results.FList()->columnWidth(3) >= widest);
    });
}

// The drive stays held from the first row to the last: no mount and no other wipe comes in
// between two rows.
void NtfsWindowsTest::wipeHoldsTheDriveUntilItsLastRow() {
    const fs::path copy = m_dir->Path() / "wipe.img";
    // Copied again with overwrite, so this test starts from a clean image even after the other
    // wipe test.
    fs::copy_file(m_image, copy, fs::copy_options::overwrite_existing);
    UseImage(copy);
    Scan("*", [&](TForm2bNTFS& results) {
        results.DList()->setCurrentItem(results.FolderItem("E:\\docs\\"));
        const int rows = results.RowCount();
        QVERIFY(rows >= 2);
        QList<bool> heldAtEachStep;
        // Each row after the first moves the gauge above 0.
        connect(results.findChild<QProgressBar*>(), &QProgressBar::valueChanged, &results,
                [&](int percent) {
                    if (percent > 0)
                        heldAtEachStep << uitest::LockedExclusively(copy);
                });
        results.SelectItemClick();
        m_script->Clear();
        m_script->Then(Press("Button1")).Then(Press("Button1"));
        results.WipeButtonClick();
        QCOMPARE(m_script->Shown(),
                 (QStringList{"TForm6b: Are you sure to wipe selected files ?",
                              "TForm6a: " + QString::number(rows) + " file(s) wiped !"}));
        QVERIFY(!heldAtEachStep.isEmpty());
        QVERIFY(!heldAtEachStep.contains(false));
        // Once the wipe has ended the lock is gone.
        QVERIFY(!uitest::LockedExclusively(copy));
    });
}

// Only the rows whose entries were wiped leave the list; the count follows.
void NtfsWindowsTest::wipeThatCannotWriteKeepsItsRows() {
    platform::DeviceFaults faults;
    // Marks every 512-byte unit of the 8 MiB image as unwritable: (8 << 20) / 512 = 16384 units.
    for (std::uint64_t unit = 0; unit < (8ull << 20) / 512; ++unit)
        faults.unwritableUnits.insert(unit);
    // The faults hold for as long as this object lives, which covers the whole scan and wipe.
    const platform::ScopedFaultyDevices faulty(faults);
    Scan("*", [&](TForm2bNTFS& results) {
        results.DList()->setCurrentItem(results.FolderItem("E:\\docs\\"));
        const QStringList before = Rows(results.FList());
        results.SelectItemClick();
        m_script->Clear();
        m_script->Then(Press("Button1")).Then(Press("Button1"));
        results.WipeButtonClick();
        QCOMPARE(m_script->Shown(), (QStringList{"TForm6b: Are you sure to wipe selected files ?",
                                                 "TForm6a: 0 file(s) wiped !"}));
        QCOMPARE(Rows(results.FList()), before);
        QCOMPARE(results.InfoLabel()->text(),
                 "Deleted file(s) found " + QString::number(before.size()));
    });
}

void NtfsWindowsTest::fullRestoreFolderIsNamedWithTheSystemsReason() {
    const fs::path full = m_world->Root() / "full";
    fs::create_directories(full);
    // A 64 KiB tmpfs is mounted on the restore folder; the filler takes all 64 KiB, so any restore
    // write finds no space.
    const testsupport::SmallTmpfs tmpfs(full, 64 * 1024);
    if (!tmpfs.Mounted())
        QSKIP("cannot mount a tmpfs here");
    testsupport::WriteFileBytes(full / "filler", std::vector<std::uint8_t>(64 * 1024, 1));
    SaveDir = full.string();
    Scan("*", [&](TForm2bNTFS& results) {
        results.DList()->setCurrentItem(results.FolderItem("E:\\docs\\"));
        RowNamed(results, "a.txt")->SetChecked(true);
        m_script->Clear();
        results.UndeleteButtonClick();
        // The message names the folder and the system's reason on separate lines, followed by the
        // options window.
        QCOMPARE(m_script->Shown(),
                 (QStringList{"TForm6a: The folder to save restored files cannot be used !\n" +
                                  QString::fromStdString(SaveDir) + "\nNo space left on device",
                              "TForm4"}));
    });
}

QTEST_MAIN(NtfsWindowsTest)
#include "NtfsWindowsTest.moc"
