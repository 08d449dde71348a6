// The FAT recovery windows end to end on fixture volumes: browse, search with the free-space
// analysis, preview, restore (also stopped and refused), and wipe.
#include "app/AppState.h"
#include "app/DriveActions.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/TForm2aFAT.h"
#include "app/ui/TForm2bFAT.h"
#include "app/ui/TForm3.h"
#include "platform/Drives.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/support/FatFixture.h"
#include "tests/support/FaultyRawDevice.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <optional>

using testsupport::FatImage;
using uitest::AppWorld;
using uitest::ModalScript;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> TextBytes(const std::string& text, std::size_t repeat) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < repeat; ++i)
        bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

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
const std::vector<std::uint8_t> kBeta = PatternBytes(9000, 2);
const std::vector<std::uint8_t> kGamma = PatternBytes(3000, 3);
const std::vector<std::uint8_t> kLost = TextBytes("lost and found ", 100);
constexpr std::size_t kBigBytes = 6u << 20;

// The child of `parent` with this text, letter case aside.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return parent->child(i);
    }
    return nullptr;
}

QStringList Captions(const RecoveryFrame& window) {
    QStringList captions;
    for (int i = 0; i < window.RowCount(); ++i)
        captions << window.Row(i)->text(0);
    return captions;
}

RecoveryRow* RowNamed(const RecoveryFrame& window, const QString& caption) {
    for (int i = 0; i < window.RowCount(); ++i) {
        if (window.Row(i)->text(0) == caption)
            return window.Row(i);
    }
    return nullptr;
}

} // namespace

class FatWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void browseListsTheDeletedFilesOfALowerCaseFolder();
    void searchOfTheWholeDriveFindsFoldersAndLostFiles();
    void previewShowsTheStartOfTheFileAndTheSummary();
    void restoreOfTickedFilesGivesTheOriginals();
    void stoppedRestoreLeavesAShorterFile();
    void refusedRestoreFolders_data();
    void refusedRestoreFolders();
    void wipeRemovesTwoEntriesAndLeavesTheRestIntact();
    void failedWipeSaysSoAndKeepsTheRows();

private:
    // A browse window on C: showing `folder` ("docs"; empty: the root).
    std::unique_ptr<TForm2aFAT> BrowseAt(const QString& folder);
    std::string LiveListing() const;

    std::unique_ptr<AppWorld> m_world;
    std::unique_ptr<testsupport::TempDir> m_dir;
    std::unique_ptr<FatImage> m_image;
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
    m_image->Delete("/docs/Report Alpha.txt");
    m_image->Delete("/docs/Report Beta.bin");
    m_image->Delete("/docs/Report Gamma.txt");
    m_image->DeleteTree("/lost");
    m_image->Delete("/Big Archive.bin");

    platform::DriveTable::DetachAll();
    platform::DriveTable::AttachImage(m_image->Path().string(), "C:");
    QCOMPARE(PrepareBrowse("C:"), DriveOutcome::OpenBrowse);
    SaveDir = (*m_dir / "restored").string();
    m_opened.clear();
    Host().shellOpen = [this](const QString& target) {
        m_opened << target;
        return true;
    };
}

void FatWindowsTest::cleanup() {
    RecoveryFrame::SetEventPumpInterval(10);
    ResetHostDialogs();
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
    QCOMPARE(ChildNamed(root, "docs")->text(0), QString("docs"));
    QVERIFY(ChildNamed(root, "Empty Folder"));
    QCOMPARE(Captions(*window),
             (QStringList{"Report Alpha.txt", "Report Beta.bin", "Report Gamma.txt"}));
    QCOMPARE(window->InfoLabel()->text(), QString("Deleted file(s) found 3"));
    QCOMPARE(window->Row(1)->text(TForm2aFAT::kSizeColumn), QString::number(kBeta.size()));
    QCOMPARE(window->FList()->headerItem()->text(TForm2aFAT::kStateColumn), QString("State"));
    QCOMPARE(window->Row(1)->text(TForm2aFAT::kStateColumn), QString("Intact"));

    // Sorting by size moves each row's record with it.
    window->SortBy(TForm2aFAT::kSizeColumn);
    QCOMPARE(Captions(*window),
             (QStringList{"Report Gamma.txt", "Report Alpha.txt", "Report Beta.bin"}));
    window->FList()->setCurrentItem(window->Row(0));
    ModalScript script;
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
    QCOMPARE(script.Shown(), QStringList{"TForm7c"});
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
    script.Then([&](QDialog& viewer) {
        lines = static_cast<TForm3&>(viewer).Lines();
        summary = static_cast<TForm3&>(viewer).InfoLabel()->text();
    });
    window->ViewButtonClick();
    QCOMPARE(script.Shown(), QStringList{"TForm3"});
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("Alpha line one  Alpha line two  Alpha"), qPrintable(lines[0]));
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
    QCOMPARE(m_opened, QStringList{QString::fromStdString(SaveDir)});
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
    script.Then(uitest::Press("Button1"));
    window->UndeleteItemClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6b: Terminate process ?", "TForm6a: Interrupted by user !"}));
    const fs::path restored = fs::path(SaveDir) / "Big Archive.bin";
    QVERIFY(fs::exists(restored));
    QVERIFY(fs::file_size(restored) < kBigBytes);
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
    std::optional<fs::path> mountPoint;
    if (onMountedVolume) {
        const fs::path point = *m_dir / "mounted";
        fs::create_directories(point);
        const auto mounted = testsupport::RunCommand(
            {"fusefat", "-o", "ro", m_image->Path().string(), point.string()});
        if (mounted.exitCode != 0)
            QSKIP("the fixture volume cannot be mounted here");
        mountPoint = point;
        SaveDir = point.string();
    } else {
        SaveDir = (*m_dir / "no" / "such" / "folder").string();
    }
    auto window = BrowseAt("docs");
    window->FList()->setCurrentItem(RowNamed(*window, "Report Alpha.txt"));
    ModalScript script;
    window->UndeleteItemClick();
    // A server still answering a request can refuse the first unmount.
    for (int attempt = 0; mountPoint && attempt < 50; ++attempt) {
        if (testsupport::RunCommand({"umount", mountPoint->string()}).exitCode == 0)
            break;
        QTest::qWait(100);
    }
    QCOMPARE(script.Shown(), (QStringList{"TForm6a: " + message, "TForm4"}));
    QVERIFY(m_opened.isEmpty());
}

void FatWindowsTest::wipeRemovesTwoEntriesAndLeavesTheRestIntact() {
    const std::string liveBefore = LiveListing();
    auto window = BrowseAt("docs");
    RowNamed(*window, "Report Alpha.txt")->SetChecked(true);
    RowNamed(*window, "Report Beta.bin")->SetChecked(true);
    ModalScript script;
    script.Then(uitest::Press("Button1"));
    window->WipeButtonClick();
    QCOMPARE(script.Shown(), (QStringList{"TForm6b: Are you sure to wipe selected files ?",
                                          "TForm6a: 2 file(s) wiped !"}));
    QCOMPARE(Captions(*window), QStringList{"Report Gamma.txt"});

    auto fresh = BrowseAt("docs");
    QCOMPARE(Captions(*fresh), QStringList{"Report Gamma.txt"});
    QCOMPARE(LiveListing(), liveBefore);
    const auto check = testsupport::RunCommand({"fsck.fat", "-n", m_image->Path().string()});
    QVERIFY2(check.exitCode == 0, check.output.c_str());
}

// A drive that refuses every write: both windows say nothing was wiped and keep the rows.
void FatWindowsTest::failedWipeSaysSoAndKeepsTheRows() {
    platform::DeviceFaults faults;
    for (std::uint64_t unit = 0; unit < (32ull << 20) / 512; ++unit)
        faults.unwritableUnits.insert(unit);
    const platform::ScopedFaultyDevices faulty(faults);
    const QString failed = "TForm6a: Writing to the drive failed: nothing was wiped !";

    auto browse = BrowseAt("docs");
    RowNamed(*browse, "Report Alpha.txt")->SetChecked(true);
    ModalScript script;
    script.Then(uitest::Press("Button1"));
    browse->WipeButtonClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6b: Are you sure to wipe selected files ?", failed}));
    QVERIFY(RowNamed(*browse, "Report Alpha.txt"));

    TForm2bFAT search;
    search.ShowForm("C:\\docs");
    search.show();
    search.FindEdit()->setText("*.txt");
    search.FindButtonClick();
    search.DList()->setCurrentItem(ChildNamed(search.DList()->topLevelItem(0), "docs"));
    for (int i = 0; i < search.RowCount(); ++i)
        search.Row(i)->SetChecked(true);
    script.Clear();
    script.Then(uitest::Press("Button1"));
    search.WipeButtonClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6b: Are you sure to wipe selected files ?", failed}));
    QCOMPARE(Captions(search), (QStringList{"Report Alpha.txt", "Report Gamma.txt"}));
}

QTEST_MAIN(FatWindowsTest)
#include "FatWindowsTest.moc"
