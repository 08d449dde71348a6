// The main window: drive list, the checks and messages of the four actions on fixture volumes,
// help, attaching images, and rebuilds that never nest.
#include "app/AppState.h"
#include "app/TForm1.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/Skin.h"
#include "platform/Drives.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/ImageContainers.h"
#include "tests/support/TestSupport.h"
#include "volume/Unit0.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include <unistd.h>

using uitest::AppWorld;
using uitest::ModalScript;
namespace fs = std::filesystem;

namespace {

const QString kSelectDrive = "TForm6a: Please select a drive !";
const QString kNotFound = "TForm6a: Drive not found !";
const QString kUnsupported = "TForm6a: The software supports only FAT and NTFS file systems !";
const QString kFatBootError = "TForm6a: Error reading boot sector (FAT) !";
const QString kNtfsBootError = "TForm6a: Error reading boot sector (NTFS) !";
const QString kMftError = "TForm6a: MFT list reading error !";

// Overwrites `count` bytes at `offset` of a file with zeros.
void ZeroBytes(const fs::path& file, std::uint64_t offset, std::size_t count) {
    // The file is opened for both reading and writing so that the bytes around the zeroed range
    // stay as they are; opening it for output alone would truncate it.
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(static_cast<std::streamoff>(offset));
    const std::string zeros(count, '\0');
    stream.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// Builds an unsigned value from `bytes` bytes at `offset`, with the first byte lowest. For
// example, the bytes 0x00 0x02 read with bytes = 2 give 0x0200 = 512. At most 8 bytes fit the
// result.
std::uint64_t ReadLe(const fs::path& file, std::uint64_t offset, int bytes) {
    std::ifstream stream(file, std::ios::binary);
    stream.seekg(static_cast<std::streamoff>(offset));
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(static_cast<std::uint8_t>(stream.get())) << (8 * i);
    return value;
}

} // namespace

// Each slot runs between init() and cleanup(), so every test starts with a new application world,
// no attached drives and a newly shown main window. The fixture volumes are made once and shared
// by all slots.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsAttachedDrivesWithTheirIcons();
    void actionsCheckTheDrive_data();
    void actionsCheckTheDrive();
    void ntfsDriveHidesBrowseUntilAFatDriveIsClicked();
    void browseHintFollowsShowHint();
    void selectionIsLostAfterARecoveryWindow();
    void refusedActionKeepsTheSelection();
    void vanishedDriveIsNotFound();
    void unreadableDriveSaysSo();
    void helpOpensThroughTheShellOrSaysItIsMissing();
    void deviceChangeDuringRebuildRebuildsOnceMore();
    void imagesAttachByDropAndByMenu();
    void menuOpensAFileDialogListingTheImageFormats();
    void damagedImageIsToldWhenAttached();
    void imagesLeftOutAtStartAreToldWithTheirReasons();
    void closeButtonEndsTheWindow();

private:
    // Attaches `kind` to a fresh list and selects it with a click; the index of its item.
    int AttachAndClick(TForm1& main, const std::string& kind);
    // Clicks the centre of the item's rectangle inside the viewport, so the selection goes through
    // the list's own mouse handling as a user's click would.
    void ClickItem(TForm1& main, int row);

    // Holds the fixture images; it lives for the whole run, so images made in one slot or data row
    // stay on disk for later ones.
    std::unique_ptr<testsupport::TempDir> m_volumes;
    // Kind name to image path. Slots add entries for damaged or removed copies, and these entries
    // persist across later slots and rows.
    std::map<std::string, fs::path> m_images;
    std::unique_ptr<AppWorld> m_world;
    std::unique_ptr<TForm1> m_main;
};

// A volume kind that cannot be made skips the whole test case, because every slot depends on these
// images.
void MainWindowTest::initTestCase() {
    m_volumes = std::make_unique<testsupport::TempDir>();
    for (const char* kind : {"fat16", "fat32", "ntfs", "exfat", "blank"}) {
        m_images[kind] = uitest::MakeVolume(m_volumes->Path(), kind);
        if (m_images[kind].empty())
            QSKIP(qPrintable(QString("cannot make a %1 volume").arg(kind)));
    }
}

// Images only, no attached drives and reset volume geometry are set before the window is built, so
// its first drive list starts from that empty state. The window is waited for until exposed,
// because clicks on an unexposed widget do not arrive.
void MainWindowTest::init() {
    m_world = std::make_unique<AppWorld>();
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::DetachAll();
    ResetVolumeGeometry();
    m_main = std::make_unique<TForm1>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

// The main window is destroyed first, then the Form6a and Form6b objects, then the drives and host
// dialog hooks. The world goes last, after every window that was made while it existed.
void MainWindowTest::cleanup() {
    m_main.reset();
    delete Form6a;
    delete Form6b;
    platform::DriveTable::DetachAll();
    ResetHostDialogs();
    m_world.reset();
}

void MainWindowTest::ClickItem(TForm1& main, int row) {
    QListWidget* list = main.DriveList();
    const QPoint centre = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// AttachImage returns the letters given to the image, and ActivateForm rebuilds the list so the
// new letter appears. The result is -1 unless exactly one item's text matches that letter exactly.
// letters.at(0) throws if no letter was given.
int MainWindowTest::AttachAndClick(TForm1& main, const std::string& kind) {
    const auto letters = platform::DriveTable::AttachImage(m_images.at(kind).string());
    main.ActivateForm();
    const QString letter = QString::fromStdString(letters.at(0));
    const auto found = main.DriveList()->findItems(letter, Qt::MatchExactly);
    if (found.size() != 1)
        return -1;
    const int row = main.DriveList()->row(found.first());
    ClickItem(main, row);
    return row;
}

// The letters are attached out of order but the list is expected sorted. A: is expected to get the
// floppy picture and the others the disk picture. A rebuild leaves no drive selected.
void MainWindowTest::listsAttachedDrivesWithTheirIcons() {
    platform::DriveTable::AttachImage(m_images["fat16"].string(), "A:");
    platform::DriveTable::AttachImage(m_images["ntfs"].string(), "E:");
    platform::DriveTable::AttachImage(m_images["fat32"].string(), "C:");
    m_main->ActivateForm();
    QListWidget* list = m_main->DriveList();
    QCOMPARE(list->count(), 3);
    QCOMPARE(DriveStrings, (std::vector<std::string>{"A:", "C:", "E:"}));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(list->item(row)->text(), QString::fromStdString(DriveStrings[row]));
    const QImage floppy = skin::Picture("drive-floppy", {48, 48}).toImage();
    const QImage disk = skin::Picture("drive-disk", {48, 48}).toImage();
    QCOMPARE(list->item(0)->icon().pixmap(48, 48).toImage(), floppy);
    QCOMPARE(list->item(1)->icon().pixmap(48, 48).toImage(), disk);
    QCOMPARE(list->item(2)->icon().pixmap(48, 48).toImage(), disk);
    QCOMPARE(m_main->SelectedDriveIndex(), -1);
}

// The action column is the index of the action icon clicked; going by the row names, 2 is find and
// 1 is browse. The shown column is the ordered list of windows or messages that the script
// records.
void MainWindowTest::actionsCheckTheDrive_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("shown");
    // An empty kind attaches nothing, so the action runs with no selection.
    QTest::newRow("find, nothing selected") << "" << 2 << QStringList{kSelectDrive};
    QTest::newRow("browse, nothing selected") << "" << 1 << QStringList{kSelectDrive};
    QTest::newRow("find FAT16") << "fat16" << 2 << QStringList{"TForm7b", "TForm2bFAT"};
    QTest::newRow("find FAT32") << "fat32" << 2 << QStringList{"TForm7b", "TForm2bFAT"};
    QTest::newRow("browse FAT16") << "fat16" << 1 << QStringList{"TForm2aFAT"};
    QTest::newRow("find NTFS") << "ntfs" << 2 << QStringList{"TForm2aNTFS"};
    QTest::newRow("find exFAT") << "exfat" << 2 << QStringList{"ExfatRecoveryWindow"};
    QTest::newRow("browse exFAT") << "exfat" << 1 << QStringList{"ExfatRecoveryWindow"};
    QTest::newRow("browse exFAT, both boot regions damaged")
        << "exfat-bad-boot" << 1 << QStringList{kFatBootError};
    QTest::newRow("find, no file system") << "blank" << 2 << QStringList{kUnsupported};
    QTest::newRow("find NTFS, MFT cluster 0") << "ntfs-no-mft" << 2 << QStringList{kNtfsBootError};
    QTest::newRow("find NTFS, record 0 damaged")
        << "ntfs-bad-record" << 2 << QStringList{kMftError};
}

// Damaged copies are made on demand from the shared images and overwrite any copy left by an
// earlier run of the same row.
void MainWindowTest::actionsCheckTheDrive() {
    QFETCH(QString, kind);
    QFETCH(int, action);
    QFETCH(QStringList, shown);
    if (kind.startsWith("ntfs-")) {
        // A damaged copy of the NTFS volume.
        const fs::path copy = m_volumes->Path() / (kind.toStdString() + ".img");
        fs::copy_file(m_images["ntfs"], copy, fs::copy_options::overwrite_existing);
        if (kind == "ntfs-no-mft") {
            // Zeroes the 8-byte value at offset 48, which this row expects to make NTFS boot
            // reading fail.
            ZeroBytes(copy, 48, 8);
        } else {
            // The cluster size is the 2-byte value at offset 11 times the byte at 13. The 8-byte
            // value at 48 times this gives the offset whose first 4 bytes are zeroed. For example,
            // 512 × 8 = 4096 and a value of 4 give offset 16384.
            const std::uint64_t clusterBytes = ReadLe(copy, 11, 2) * ReadLe(copy, 13, 1);
            ZeroBytes(copy, ReadLe(copy, 48, 8) * clusterBytes, 4);
        }
        m_images[kind.toStdString()] = copy;
    }
    if (kind == "exfat-bad-boot") {
        // The checksum sectors of the main and the backup boot region.
        const fs::path copy = m_volumes->Path() / "exfat-bad-boot.img";
        fs::copy_file(m_images["exfat"], copy, fs::copy_options::overwrite_existing);
        // Offsets are sector numbers times 512, so sectors 11 and 23, twelve sectors apart, lose
        // their first 4 bytes.
        ZeroBytes(copy, 11 * 512, 4);
        ZeroBytes(copy, 23 * 512, 4);
        m_images["exfat-bad-boot"] = copy;
    }
    if (!kind.isEmpty())
        QVERIFY(AttachAndClick(*m_main, kind.toStdString()) >= 0);
    // The script is created before the click so it records every modal window and message that the
    // action opens.
    ModalScript script;
    uitest::Click(m_main->ActionIcon(action));
    QCOMPARE(script.Shown(), shown);
}

// The browse icon, its face and its label are all expected hidden while an NTFS drive is selected.
void MainWindowTest::ntfsDriveHidesBrowseUntilAFatDriveIsClicked() {
    const int ntfsRow = AttachAndClick(*m_main, "ntfs");
    QVERIFY(!m_main->ActionIcon(1)->IsVisible());
    QVERIFY(!m_main->ActionIcon(1)->Face()->isVisible());
    QVERIFY(!m_main->ActionLabel(1)->isVisible());
    // 64 is the code this test expects the NTFS volume to leave in the shared geometry after the
    // click.
    QCOMPARE(Geometry.FileSystemCode, std::uint8_t(64));

    // Clicking the FAT drive shows Browse again, and the icon is not left highlighted from the
    // click.
    AttachAndClick(*m_main, "fat16");
    QVERIFY(m_main->ActionIcon(1)->Face()->isVisible());
    QVERIFY(m_main->ActionLabel(1)->isVisible());
    QVERIFY(!m_main->ActionIcon(1)->IsHighlighted());
    // The list rebuild itself leaves Browse as the last click set it.
    ClickItem(*m_main, ntfsRow);
    QVERIFY(!m_main->ActionIcon(1)->Face()->isVisible());
    m_main->ActivateForm();
    QVERIFY(!m_main->ActionIcon(1)->Face()->isVisible());
}

// The first find shows the hint window (TForm7b) before the FAT recovery window. In the hint,
// Check1 is ticked and Button1 pressed, which turns the hint off both in the running state and in
// the stored setting.
void MainWindowTest::browseHintFollowsShowHint() {
    AttachAndClick(*m_main, "fat16");
    ModalScript script;
    // The hint ticked off: no hint for the rest of the run, nor after a restart.
    script.Then([](QDialog& hint) {
        hint.findChild<QCheckBox*>("Check1")->setChecked(true);
        uitest::Press("Button1")(hint);
    });
    uitest::Click(m_main->ActionIcon(2));
    QCOMPARE(script.Shown(), (QStringList{"TForm7b", "TForm2bFAT"}));
    QVERIFY(!ShowHint);
    QCOMPARE(m_world->StoredNumber("ShowHint"), std::optional<std::uint32_t>(0));
    script.Clear();
    // The recovery window clears the selection, so the only drive, at row 0, is clicked again.
    // This time find opens the recovery window with no hint before it.
    ClickItem(*m_main, 0);
    uitest::Click(m_main->ActionIcon(2));
    QCOMPARE(script.Shown(), QStringList{"TForm2bFAT"});
}

// After the NTFS recovery window the selection is -1, so a second find with nothing selected only
// asks for a drive.
void MainWindowTest::selectionIsLostAfterARecoveryWindow() {
    AttachAndClick(*m_main, "ntfs");
    ModalScript script;
    uitest::Click(m_main->ActionIcon(2));
    QCOMPARE(m_main->SelectedDriveIndex(), -1);
    uitest::Click(m_main->ActionIcon(2));
    QCOMPARE(script.Shown(), (QStringList{"TForm2aNTFS", kSelectDrive}));
}

// A refused action does not clear the selection: both clicks report the unsupported file system,
// and the row stays selected.
void MainWindowTest::refusedActionKeepsTheSelection() {
    const int row = AttachAndClick(*m_main, "blank");
    ModalScript script;
    uitest::Click(m_main->ActionIcon(2));
    uitest::Click(m_main->ActionIcon(2));
    QCOMPARE(script.Shown(), (QStringList{kUnsupported, kUnsupported}));
    QCOMPARE(m_main->SelectedDriveIndex(), row);
}

// The image is removed after it was attached and selected, so the list still shows the drive but
// opening it fails. Find and browse give the same message.
void MainWindowTest::vanishedDriveIsNotFound() {
    const fs::path copy = m_volumes->Path() / "gone.img";
    fs::copy_file(m_images["fat16"], copy, fs::copy_options::overwrite_existing);
    m_images["gone"] = copy;
    AttachAndClick(*m_main, "gone");
    fs::remove(copy);
    ModalScript script;
    uitest::Click(m_main->ActionIcon(2));
    uitest::Click(m_main->ActionIcon(1));
    // The message names the device and the system's reason.
    const QString reason =
        kNotFound + "\n" + QString::fromStdString(copy.string()) + ": No such file or directory";
    QCOMPARE(script.Shown(), (QStringList{reason, reason}));
}

void MainWindowTest::unreadableDriveSaysSo() {
    // Running as root skips the test, because removed permissions would not stop the read.
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    const fs::path copy = m_volumes->Path() / "closed.img";
    fs::copy_file(m_images["fat16"], copy, fs::copy_options::overwrite_existing);
    m_images["closed"] = copy;
    fs::permissions(copy, fs::perms::none);
    AttachAndClick(*m_main, "closed");
    ModalScript script;
    uitest::Click(m_main->ActionIcon(2));
    uitest::Click(m_main->ActionIcon(1));
    // Only the start and end of the message are fixed. The owner part between them depends on who
    // runs the test.
    const QString noRights = "TForm6a: You have no permission to read this drive !\n" +
                             QString::fromStdString(copy.string()) +
                             ": Permission denied; read access needed (owner ";
    QCOMPARE(script.Shown().size(), 2);
    for (const QString& shown : script.Shown())
        QVERIFY2(shown.startsWith(noRights) && shown.endsWith(", mode 0000)"), qPrintable(shown));
}

// shellOpen is replaced so targets are recorded instead of opened, and the call reports success.
void MainWindowTest::helpOpensThroughTheShellOrSaysItIsMissing() {
    QStringList opened;
    Host().shellOpen = [&opened](const QString& target) {
        opened << target;
        return true;
    };
    ModalScript script;
    uitest::Click(m_main->ActionIcon(4));
    QCOMPARE(script.Shown(), QStringList{"TForm6a: Help file not found !"});

    // Once the help file exists in the program path it is handed to the shell. No further message
    // is shown, so the count stays at 1.
    const fs::path help = m_world->ProgramPath() / "Lazarine.html";
    std::ofstream(help) << "<html></html>";
    uitest::Click(m_main->ActionIcon(4));
    QCOMPARE(opened, QStringList{QString::fromStdString(help.string())});
    QCOMPARE(script.Shown().size(), 1);

    // Any language but English looks for the international help.
    m_main.reset();
    m_world.reset();
    m_world = std::make_unique<AppWorld>(2);
    // Only the English help exists here, and it is not used for this language, so the help is
    // reported missing.
    std::ofstream(m_world->ProgramPath() / "Lazarine.html") << "<html></html>";
    TForm1 german;
    script.Clear();
    uitest::Click(german.ActionIcon(4));
    QCOMPARE(script.Shown(), QStringList{"TForm6a: Help file not found !"});

    // It opens at the section of the user's language.
    const fs::path intl = m_world->ProgramPath() / "Lazarine.intl.html";
    std::ofstream(intl) << "<html></html>";
    opened.clear();
    uitest::Click(german.ActionIcon(4));
    QCOMPARE(opened.size(), 1);
    const QUrl url(opened[0]);
    QCOMPARE(url.toLocalFile(), QString::fromStdString(intl.string()));
    QCOMPARE(url.fragment(), QStringLiteral("de"));
}

// Two images are attached but the list is not rebuilt until DeviceChange is called.
void MainWindowTest::deviceChangeDuringRebuildRebuildsOnceMore() {
    platform::DriveTable::AttachImage(m_images["fat16"].string());
    platform::DriveTable::AttachImage(m_images["ntfs"].string());
    int changes = 0;
    // The hook runs on each step of a list rebuild. Only on the first step does it raise another
    // device change, from inside the rebuild.
    m_main->SetDriveListStepHook([&] {
        if (changes++ == 0)
            m_main->DeviceChange();
    });
    const int before = m_main->RebuildCount();
    m_main->DeviceChange();
    // The nested change is expected to add exactly one more rebuild after the first one ends, not
    // one inside it, so the count rises by 2. The list ends with both drives, once each.
    QCOMPARE(m_main->RebuildCount(), before + 2);
    QCOMPARE(m_main->DriveList()->count(), 2);
    QCOMPARE(DriveStrings.size(), std::size_t(2));
    QVERIFY(DriveStrings[0] != DriveStrings[1]);
}

// The drag enter must be accepted before the drop is sent; the dropped image gets C:.
void MainWindowTest::imagesAttachByDropAndByMenu() {
    // Dropped on the list.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(m_images["fat16"].string()))});
    QWidget* viewport = m_main->DriveList()->viewport();
    QDragEnterEvent enter({10, 10}, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &drop);
    QCOMPARE(DriveStrings, std::vector<std::string>{"C:"});

    // Through the attach call the menu uses, with one file that cannot be attached.
    ModalScript script;
    // The NTFS image gets the next letter, D:. The missing file attaches nothing and produces one
    // message naming it and the reason.
    m_main->AttachImages({QString::fromStdString(m_images["ntfs"].string()),
                          QString::fromStdString((m_volumes->Path() / "none.img").string())});
    QCOMPARE(DriveStrings, (std::vector<std::string>{"C:", "D:"}));
    QCOMPARE(script.Shown(),
             QStringList{"TForm6a: This disk image cannot be attached !\n\n" +
                         QString::fromStdString((m_volumes->Path() / "none.img").string()) +
                         ": the file is missing, empty or cannot be read"});
}

// The list's context menu, used from the keyboard, opens the file dialog; its filter names every
// container format, and cancelling attaches nothing.
void MainWindowTest::menuOpensAFileDialogListingTheImageFormats() {
    // The timer's handler fills these while the menu and dialog loops run inside sendEvent below.
    QStringList filters;
    QString title;
    QTimer driver;
    driver.setInterval(20);
    // The timer polls every 20 ms. When the context menu is open it picks the entry below the
    // first one and presses Return; when the file dialog is the active modal widget it records the
    // filters and title, then cancels.
    connect(&driver, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Pressed from a timer of its own: the dialog's loop runs inside the press, and a
            // timer does not fire again while its own handler runs.
            QTimer::singleShot(0, menu, [menu] {
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            });
        } else if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            filters = dialog->nameFilters();
            title = dialog->windowTitle();
            dialog->reject();
        }
    });
    driver.start();
    QListWidget* list = m_main->DriveList();
    // A keyboard context menu event is sent straight to the viewport. sendEvent returns only after
    // the menu and the dialog it opens have closed, so the timer is stopped after it.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, {5, 5}, list->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(list->viewport(), &menuKey);
    driver.stop();

    QCOMPARE(title, QStringLiteral("Attach disk image…"));
    QVERIFY2(!filters.isEmpty(), "no file dialog was shown");
    const QString images = filters.constFirst();
    // The first filter is split on spaces and parentheses so that each pattern has to appear as a
    // whole token.
    for (const char* pattern : {"*.img", "*.001", "*.E01", "*.vmdk", "*.vhd", "*.vhdx", "*.qcow2"})
        QVERIFY2(images.split(QRegularExpression("[ ()]")).contains(pattern),
                 qPrintable(images + " lacks " + pattern));
    QVERIFY(filters.contains("All files (*)"));
    // Cancelling the dialog leaves no drive attached.
    QVERIFY(DriveStrings.empty());
}

// A split raw image without its middle segment attaches, and says at once that it is damaged.
void MainWindowTest::damagedImageIsToldWhenAttached() {
    // The test is skipped without the external tools that build container images.
    if (!testsupport::HaveContainerTools())
        QSKIP("qemu-img, ewf-tools or split missing");
    const fs::path folder = m_volumes->Path() / "split";
    const fs::path first =
        testsupport::MakeContainer(m_images["fat16"], testsupport::ContainerKind::SplitRaw, folder);
    // Removing disk.002 leaves the split image's first and later segments with a gap.
    fs::remove(folder / "disk.002");
    ModalScript script;
    // The image still attaches as C:, and the damage message is shown at attach time, with the
    // path of the first segment and the missing segment's name.
    m_main->AttachImages({QString::fromStdString(first.string())});
    QCOMPARE(DriveStrings, std::vector<std::string>{"C:"});
    QCOMPARE(script.Shown(),
             QStringList{"TForm6a: This disk image is damaged: what cannot be read counts as "
                         "unreadable sectors !\n\n" +
                         QString::fromStdString(first.string()) +
                         ": split raw image: segment disk.002 is missing"});
}

// Images named at start that cannot be attached are each told with the reason; the others attach.
void MainWindowTest::imagesLeftOutAtStartAreToldWithTheirReasons() {
    const fs::path qcowHeaderOnly = m_volumes->Path() / "cut.qcow2";
    // The file holds only these eight bytes, which the QCOW reader is expected to reject.
    testsupport::WriteFileBytes(qcowHeaderOnly, {'Q', 'F', 'I', 0xfb, 0, 0, 0, 3});
    const fs::path missing = m_volumes->Path() / "gone.img";
    // The variable lists three paths joined by colons for the lifetime of `images`. Only the FAT16
    // image can be attached.
    const ScopedEnv images("LAZARINE_IMAGES", m_images["fat16"].string() + ":" +
                                                  qcowHeaderOnly.string() + ":" + missing.string());
    // The images left out come back in the order they were listed, each with its path and reason;
    // no window is involved yet.
    const auto leftOut = platform::DriveTable::AttachFromEnvironment();
    QCOMPARE(leftOut.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(leftOut[0].path),
             QString::fromStdString(qcowHeaderOnly.string()));
    QVERIFY2(leftOut[0].reason.rfind("QCOW image cannot be read: ", 0) == 0,
             leftOut[0].reason.c_str());
    QCOMPARE(leftOut[1].reason, std::string("the file is missing, empty or cannot be read"));
    ModalScript script;
    // The reasons are reported through the window, one message per image in order. After
    // ActivateForm the list holds just C:.
    m_main->ReportImagesLeftOut(leftOut);
    m_main->ActivateForm();
    QCOMPARE(DriveStrings, std::vector<std::string>{"C:"});
    QCOMPARE(script.Shown().size(), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(script.Shown()[i], "TForm6a: This disk image cannot be attached !\n\n" +
                                        QString::fromStdString(leftOut[std::size_t(i)].path + ": " +
                                                               leftOut[std::size_t(i)].reason));
}

// The close button is expected to hide the window after the two exit windows, TForm8a then
// TForm8b, have been shown and answered.
void MainWindowTest::closeButtonEndsTheWindow() {
    ModalScript script; // answers the exit windows
    uitest::Click(m_main->CloseButton());
    QVERIFY(!m_main->isVisible());
    QCOMPARE(script.Shown(), (QStringList{"TForm8a", "TForm8b"}));
}

// Creates the application and runs every private slot, with init and cleanup around each one.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
