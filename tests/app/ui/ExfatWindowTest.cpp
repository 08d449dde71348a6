// The exFAT recovery window on a volume written and deleted through exfat-fuse: Browse opens it,
// the tree holds the deleted folder, restore gives the original bytes, wipe takes the file away.
#include "app/AppState.h"
#include "app/DriveActions.h"
#include "app/ui/ExfatRecoveryWindow.h"
#include "app/ui/HostDialogs.h"
#include "platform/Drives.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/support/ExfatFixture.h"
#include "tests/support/FatFixture.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <fstream>

using uitest::AppWorld;
using uitest::ModalScript;
namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

const std::vector<std::uint8_t> kNotes = testsupport::PatternBytes(5000, 1);
const std::vector<std::uint8_t> kPhoto = testsupport::PatternBytes(70000, 2);

// Three finds of one folder whose name and size orders differ, and whose size texts sort
// otherwise than their values.
struct SortedFind {
    const char* name;
    std::size_t size;
};
constexpr SortedFind kSortedFinds[] = {{"x.txt", 9000}, {"y.txt", 100}, {"z.txt", 50000}};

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

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

} // namespace

class ExfatWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void browseListsDeletedFilesAndFolders();
    void restoreOfAFileInADeletedFolderGivesTheOriginal();
    void wipeTakesTheFileAway();
    void rowsOfAnotherDriveAreRefused();
    void fullRestoreFolderIsNamedWithTheSystemsReason();
    void columnsSortByStoredValues();
    void findSearchesThePickedFolderForTheMask();
    void refusedSearchKeepsTheLastResults_data();
    void refusedSearchKeepsTheLastResults();

private:
    std::unique_ptr<ExfatRecoveryWindow> Searched();
    // The Find form on C: after a search of `folder` for `mask`.
    std::unique_ptr<ExfatRecoveryWindow> FoundWith(const QString& folder, const QString& mask);

    std::unique_ptr<testsupport::TempDir> m_fixtureDir;
    fs::path m_fixture;
    std::unique_ptr<AppWorld> m_world;
    std::unique_ptr<testsupport::TempDir> m_dir;
    fs::path m_image;
};

void ExfatWindowTest::initTestCase() {
    const std::string problem = testsupport::ExfatFixtureProblem();
    if (!problem.empty())
        QSKIP(problem.c_str());
    m_fixtureDir = std::make_unique<testsupport::TempDir>();
    m_fixture = *m_fixtureDir / "card.img";
    QVERIFY(testsupport::MakeExfatImage(m_fixture, 16u << 20, 4096));
    testsupport::ExfatMount mount(m_fixture, *m_fixtureDir / "mnt");
    QCOMPARE(mount.Problem(), std::string());
    fs::create_directory(mount.Root() / "DCIM");
    WriteFile(mount.Root() / "DCIM/photo.jpg", kPhoto);
    WriteFile(mount.Root() / "keep.txt", kNotes);
    fs::create_directory(mount.Root() / "trip");
    WriteFile(mount.Root() / "trip/notes.txt", kNotes);
    fs::create_directory(mount.Root() / "sorted");
    for (const SortedFind& find : kSortedFinds)
        WriteFile(mount.Root() / "sorted" / find.name, testsupport::PatternBytes(find.size, 3));
    for (const SortedFind& find : kSortedFinds)
        fs::remove(mount.Root() / "sorted" / find.name);
    fs::remove(mount.Root() / "DCIM/photo.jpg");
    fs::remove_all(mount.Root() / "trip");
    QVERIFY(mount.Unmount());
}

void ExfatWindowTest::init() {
    m_world = std::make_unique<AppWorld>();
    m_dir = std::make_unique<testsupport::TempDir>();
    m_image = *m_dir / "card.img";
    fs::copy_file(m_fixture, m_image);
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::DetachAll();
    platform::DriveTable::AttachImage(m_image.string(), "C:");
    QCOMPARE(PrepareBrowse("C:"), DriveOutcome::OpenExfat);
    QCOMPARE(PrepareFind("C:"), DriveOutcome::OpenExfat);
    SaveDir = (*m_dir / "restored").string();
    Host().shellOpen = [](const QString&) { return true; };
}

void ExfatWindowTest::cleanup() {
    ResetHostDialogs();
    platform::DriveTable::DetachAll();
    m_world.reset();
}

std::unique_ptr<ExfatRecoveryWindow> ExfatWindowTest::Searched() {
    auto window = std::make_unique<ExfatRecoveryWindow>();
    window->show();
    [&] { QVERIFY(window->SearchDrive("C:\\")); }();
    return window;
}

void ExfatWindowTest::browseListsDeletedFilesAndFolders() {
    const auto window = Searched();
    QTreeWidgetItem* root = window->DList()->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("C:\\"));
    QVERIFY(RowNamed(*window, "trip"));
    QCOMPARE(RowNamed(*window, "trip")->text(ExfatRecoveryWindow::kAttrColumn), QString("Dir"));
    QVERIFY(!RowNamed(*window, "keep.txt"));
    // The live folder and the deleted one both show in the tree.
    QVERIFY(ChildNamed(root, "DCIM"));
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
    window->DList()->setCurrentItem(trip);
    RecoveryRow* row = RowNamed(*window, "notes.txt");
    QVERIFY(row);
    window->FList()->setCurrentItem(row);
    ModalScript script;
    window->UndeleteItemClick();
    QCOMPARE(script.Shown(), QStringList{"TForm6a: File restored !"});
    QCOMPARE(testsupport::ReadFileBytes(fs::path(SaveDir) / "notes.txt"), kNotes);
}

void ExfatWindowTest::wipeTakesTheFileAway() {
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    RecoveryRow* row = RowNamed(*window, "photo.jpg");
    QVERIFY(row);
    row->SetChecked(true);
    ModalScript script;
    script.Then(uitest::Press("Button1")); // Yes
    window->WipeButtonClick();
    QCOMPARE(script.Shown().size(), 2);
    QVERIFY(script.Shown().back().endsWith("1 file(s) wiped !"));
    QVERIFY(!RowNamed(*window, "photo.jpg"));
    const auto fsck = testsupport::RunCommand({"fsck.exfat", "-n", m_image.string()});
    QCOMPARE(fsck.exitCode, 0);
}

void ExfatWindowTest::rowsOfAnotherDriveAreRefused() {
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    RecoveryRow* row = RowNamed(*window, "photo.jpg");
    QVERIFY(row);
    window->FList()->setCurrentItem(row);
    row->SetChecked(true);
    // The same volume as another drive: its rows still were not listed from it.
    const fs::path copy = *m_dir / "other.img";
    fs::copy_file(m_image, copy);
    platform::DriveTable::AttachImage(copy.string(), "D:");
    QCOMPARE(PrepareBrowse("D:"), DriveOutcome::OpenExfat);
    const QString refused =
        "TForm6a: The list is of another drive: open the window again for this one !";
    ModalScript script;
    window->ViewButtonClick();
    window->UndeleteItemClick();
    window->UndeleteButtonClick();
    window->WipeButtonClick();
    QCOMPARE(script.Shown(), (QStringList{refused, refused, refused, refused}));
    QVERIFY(!fs::exists(SaveDir));
    QCOMPARE(testsupport::ReadFileBytes(copy), testsupport::ReadFileBytes(m_fixture));
}

void ExfatWindowTest::fullRestoreFolderIsNamedWithTheSystemsReason() {
    const fs::path full = *m_dir / "full";
    fs::create_directories(full);
    const testsupport::SmallTmpfs tmpfs(full, 64 * 1024);
    if (!tmpfs.Mounted())
        QSKIP("cannot mount a tmpfs here");
    testsupport::WriteFileBytes(full / "filler", std::vector<std::uint8_t>(64 * 1024, 1));
    SaveDir = full.string();
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    window->FList()->setCurrentItem(RowNamed(*window, "photo.jpg"));
    ModalScript script;
    window->UndeleteItemClick();
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6a: The folder to save restored files cannot be used !\n" +
                              QString::fromStdString(SaveDir) + "\nNo space left on device",
                          "TForm4"}));
}

void ExfatWindowTest::columnsSortByStoredValues() {
    const auto window = Searched();
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "sorted"));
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

std::unique_ptr<ExfatRecoveryWindow> ExfatWindowTest::FoundWith(const QString& folder,
                                                                const QString& mask) {
    auto window = std::make_unique<ExfatRecoveryWindow>(nullptr, ExfatRecoveryWindow::Mode::Find);
    window->ShowForm("C:\\");
    window->show();
    window->Inputs()->FolderEdit()->setText(folder);
    window->Inputs()->FindEdit()->setText(mask);
    window->FindButtonClick();
    return window;
}

void ExfatWindowTest::findSearchesThePickedFolderForTheMask() {
    auto window = std::make_unique<ExfatRecoveryWindow>(nullptr, ExfatRecoveryWindow::Mode::Find);
    window->ShowForm("C:\\");
    window->show();
    QCOMPARE(window->Inputs()->FolderEdit()->text(), QString("C:\\"));
    // The picker lists the drive's exFAT folders.
    QStringList offered;
    ModalScript script;
    script.Then([&offered](QDialog& picker) {
        auto* tree = picker.findChild<QTreeWidget*>("FolderTree");
        QTreeWidgetItem* root = tree->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i)
            offered << root->child(i)->text(0);
        tree->setCurrentItem(ChildNamed(root, "sorted"));
        picker.accept();
    });
    window->Inputs()->FolderButtonClick();
    QCOMPARE(offered, (QStringList{"DCIM", "sorted"}));
    QCOMPARE(window->Inputs()->FolderEdit()->text(), QString("C:\\sorted"));

    window->Inputs()->FindEdit()->setText("[xz].txt");
    window->FindButtonClick();
    QTreeWidgetItem* root = window->DList()->topLevelItem(0);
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
    QTest::newRow("blank mask") << "C:\\"
                                << "  " << false << "TForm6a: File or mask to find is empty !";
    QTest::newRow("unclosed [") << "C:\\"
                                << "[a*" << false << "TForm6a: This file mask cannot be used !";
    QTest::newRow("missing folder") << "C:\\nowhere"
                                    << "*.*" << false << "TForm6a: Folder not found !";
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
    const auto window = FoundWith("C:\\", "*.*");
    window->DList()->setCurrentItem(ChildNamed(window->DList()->topLevelItem(0), "DCIM"));
    QCOMPARE(Captions(*window), QStringList{"photo.jpg"});
    if (damageBoot) {
        // The checksum sectors of the main and the backup boot region.
        std::fstream image(m_image, std::ios::in | std::ios::out | std::ios::binary);
        for (const std::streamoff sector : {11, 23}) {
            image.seekp(sector * 512);
            image.write("\0\0\0\0", 4);
        }
    }
    window->Inputs()->FolderEdit()->setText(folder);
    window->Inputs()->FindEdit()->setText(mask);
    ModalScript script;
    window->FindButtonClick();
    QCOMPARE(script.Shown(), QStringList{message});
    QCOMPARE(window->DList()->currentItem()->text(0), QString("DCIM"));
    QCOMPARE(Captions(*window), QStringList{"photo.jpg"});
}

QTEST_MAIN(ExfatWindowTest)
#include "ExfatWindowTest.moc"
