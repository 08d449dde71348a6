// The promotion windows: the caution window's shape and its hand-over from the system scan, the
// end-of-scan rule and the stop at shutdown, the exit sequence, links, and layout by language.
#include "app/AppState.h"
#include "app/TForm1.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PromoLinks.h"
#include "app/ui/SystemScanRuns.h"
#include "app/ui/TForm7a.h"
#include "app/ui/TForm8a.h"
#include "app/ui/TForm8b.h"
#include "platform/Drives.h"
#include "platform/Registry.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QSemaphore>
#include <QTest>

#include <filesystem>
#include <fstream>

using uitest::AppWorld;
using uitest::ModalScript;
namespace fs = std::filesystem;

namespace {

// Filler text put in all three result lines at the start of each test; lines that still read
// "stale" show that no run wrote to them.
const QString kStale = QStringLiteral("stale");

// The run's own thread, for a test point hook.
TBrightfixThread& CurrentRun() {
    // The static_cast does no check, so this works only when called from a hook running on a scan
    // run's own thread.
    return *static_cast<TBrightfixThread*>(QThread::currentThread());
}

// A hook that holds the run at its first registry step until it is asked to stop.
std::function<void(promo::ScanPoint)> HoldUntilStopped(QSemaphore& entered) {
    // The semaphore is captured by reference and must outlive the run. Every point except
    // FileTypes passes straight through.
    return [&entered](promo::ScanPoint point) {
        if (point != promo::ScanPoint::FileTypes)
            return;
        // Tells the test the run is parked at FileTypes; from then on it polls for a stop every
        // millisecond.
        entered.release();
        while (!CurrentRun().StopRequested())
            QThread::msleep(1);
    };
}

// The registry, history and temporary-file lines, in that order, as the data rows spell them.
QStringList ResultLines(const TForm7a& window) {
    return {window.ResultLabel(0)->text(), window.ResultLabel(1)->text(),
            window.ResultLabel(2)->text()};
}

void ClickAt(QWidget* widget, QPoint point = {}) {
    // A null point means the centre, so a click at exactly (0, 0) cannot be asked for; it goes to
    // the centre instead.
    QTest::mouseClick(widget, Qt::LeftButton, {}, point.isNull() ? widget->rect().center() : point);
}

// Presses `key` where the keyboard is in `window`.
void PressKey(QWidget& window, Qt::Key key) {
    // Sends the key to the widget that has focus, or to the window if none does.
    QTest::keyClick(window.focusWidget() ? window.focusWidget() : &window, key);
}

void WriteBrokenFileType() {
    // Overwrites the ClassesRoot registry file with a single .abc key; the data rows show that
    // this gives "1 items to fix".
    std::ofstream(platform::RegistryFilePath(platform::RegistryRoot::ClassesRoot))
        << "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\.abc]\n@=\"Gone.Class\"\n";
}

// A stand-in for a recovery window: modal, small, at the screen's left edge.
class SearchWindow : public QDialog {
public:
    // Placed at 0, 0 with a size of 200 by 150, so a test can check that the caution window does
    // not overlap it.
    SearchWindow() {
        setObjectName("SearchWindow");
        setGeometry(0, 0, 200, 150);
    }
};

} // namespace

// Needed so CautionAtScanEnd can serve as a QTest data column.
Q_DECLARE_METATYPE(CautionAtScanEnd)

class PromoWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shapeCutsKeyColouredBorderPixels_data();
    void shapeCutsKeyColouredBorderPixels();
    void handOverShowsTheWindowOnlyForRegistryFindings_data();
    void handOverShowsTheWindowOnlyForRegistryFindings();
    void cautionWindowCutsAllFourCorners();
    void cautionWindowIsUsableBesideAModalWindow();
    void cautionWindowLeavesAnOpenQuestionInFront();
    void lateHandOverShowsNothing_data();
    void lateHandOverShowsNothing();
    void endOfScanRule_data();
    void endOfScanRule();
    void closingTheProgramStopsRunningScansAndShowsTheExitWindows_data();
    void closingTheProgramStopsRunningScansAndShowsTheExitWindows();
    void tickedOfferBoxSwitchesTheOfferOffFromTheNextRun();
    void linksOpenThroughTheShellAndKeepTheWindow_data();
    void linksOpenThroughTheShellAndKeepTheWindow();
    void layoutFollowsTheLanguage_data();
    void layoutFollowsTheLanguage();
    void keyboardReachesEveryControl_data();
    void keyboardReachesEveryControl();
    void exitOfferSwitchesOffFromTheKeyboard_data();
    void exitOfferSwitchesOffFromTheKeyboard();

private:
    std::unique_ptr<AppWorld> m_world;
    // Each target handed to the shell, recorded by the hook set in init.
    QStringList m_opened;
};

void PromoWindowsTest::init() {
    m_world = std::make_unique<AppWorld>();
    // The drive table is limited to attached images.
    platform::DriveTable::SetImagesOnly(true);
    LocalSettingsFolder = (m_world->Root() / "local").string();
    m_opened.clear();
    Host().shellOpen = [this](const QString& target) {
        m_opened << target;
        return true;
    };
    Form7a = new TForm7a;
    // The caution window starts hidden, and its three lines read kStale.
    Form7a->ShowResults(kStale, kStale, kStale, false);
}

void PromoWindowsTest::cleanup() {
    // Runs are stopped before Form7a is deleted, because a run's results are written into that
    // window.
    StopAllSystemScans();
    delete Form7a;
    delete Form6a;
    delete Form6b;
    ResetHostDialogs();
    m_world.reset();
}

void PromoWindowsTest::shapeCutsKeyColouredBorderPixels_data() {
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<bool>("kept");
    QTest::newRow("key corner") << QPoint(0, 0) << false;
    // The bottom right 3 by 3 block ends at (39, 29), the picture's last pixel.
    QTest::newRow("key corner run") << QPoint(39, 29) << false;
    QTest::newRow("key in the left strip") << QPoint(7, 15) << false;
    QTest::newRow("other colour in the strip") << QPoint(3, 20) << true;
    // Key pixels are cut only in the border strips, x 0 to 7 here: (7, 15) goes and (8, 15) stays.
    QTest::newRow("key just inside the strips") << QPoint(8, 15) << true;
    QTest::newRow("key in the middle") << QPoint(20, 15) << true;
}

void PromoWindowsTest::shapeCutsKeyColouredBorderPixels() {
    QFETCH(QPoint, pixel);
    QFETCH(bool, kept);
    const QColor key(0xFF, 0x00, 0xFF);
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The top left block covers (0, 0) to (2, 2); every other pixel is white, except the
            // points set below.
            picture.setPixelColor(i, j, key);           // top left, (1, 1) included
            picture.setPixelColor(39 - i, 29 - j, key); // bottom right
        }
    }
    for (QPoint keyPixel : {QPoint(7, 15), QPoint(8, 15), QPoint(20, 15)})
        picture.setPixelColor(keyPixel, key);
    // Off the key colour by one step in red, so only the exact key is cut.
    picture.setPixelColor(3, 20, QColor(0xFE, 0x00, 0xFF));

    const QRegion shape = WindowShapeFromPicture(picture);
    QCOMPARE(shape.contains(pixel), kept);
    // The border pixels that are kept still span the full 40 by 30 rectangle.
    QCOMPARE(shape.boundingRect(), QRect(0, 0, 40, 30));
    // The caution window's own picture: rounded corners cut away, its middle whole.
    QVERIFY(!Form7a->mask().contains(QPoint(0, 0)));
    // Inside, 8 + 444 + 8 = 460 wide and 8 + 443 + 8 = 459 high: the middle, 8 pixels in from
    // every edge, must be kept whole.
    QVERIFY(!Form7a->mask().contains(QPoint(459, 458)));
    QVERIFY(Form7a->mask().contains(QRect(8, 8, 444, 443)));
}

// The picture's corners keep the key colour, whatever it paints near them.
void PromoWindowsTest::cautionWindowCutsAllFourCorners() {
    const QRegion shape = Form7a->mask();
    const int right = Form7a->width() - 1;
    const int bottom = Form7a->height() - 1;
    for (QPoint corner :
         {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
        // Points 3 pixels diagonally inward: for the top right corner, (right - 3, 3) must be cut,
        // while (right - 12, 12) must be kept.
        const QPoint inward(corner.x() == 0 ? 3 : -3, corner.y() == 0 ? 3 : -3);
        QVERIFY2(!shape.contains(corner) && !shape.contains(corner + inward),
                 qPrintable(QStringLiteral("corner %1, %2").arg(corner.x()).arg(corner.y())));
        // The rounded edge itself stays: only the outside of the corner is cut.
        QVERIFY(shape.contains(corner + inward * 4));
    }
}

void PromoWindowsTest::handOverShowsTheWindowOnlyForRegistryFindings_data() {
    QTest::addColumn<QString>("classesRoot");
    QTest::addColumn<int>("historyValues");
    QTest::addColumn<quint64>("tempBytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("shown");
    const QString brokenType = "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Gone.Class\"\n";
    QTest::newRow("registry") << brokenType << 0 << quint64(0)
                              << QStringList{"1 items to fix (Windows Registry)", "", ""} << true;
    QTest::newRow("history") << QString() << 26 << quint64(0)
                             << QStringList{"", "26 items to clean (Windows Registry)", ""} << true;
    QTest::newRow("temporary files only")
        << QString() << 0 << (quint64(500) << 20)
        << QStringList{"", "", "More than 500 Mb of temporary files"} << false;
    QTest::newRow("nothing") << QString() << 0 << quint64(0) << QStringList{"", "", ""} << false;
}

void PromoWindowsTest::handOverShowsTheWindowOnlyForRegistryFindings() {
    QFETCH(QString, classesRoot);
    QFETCH(int, historyValues);
    QFETCH(quint64, tempBytes);
    QFETCH(QStringList, lines);
    QFETCH(bool, shown);
    // Rewritten in every row, so a row with no registry text leaves only the header and nothing
    // from the row before.
    std::ofstream(platform::RegistryFilePath(platform::RegistryRoot::ClassesRoot))
        << "Windows Registry Editor Version 5.00\n\n"
        << classesRoot.toStdString();
    if (historyValues > 0) {
        auto key = platform::RegistryKey::OpenOrCreate(platform::RegistryRoot::CurrentUser,
                                                       "Software\\Far\\SavedDialogHistory\\Copy");
        for (int i = 0; i < historyValues; ++i)
            key->WriteString("line" + std::to_string(i), "copy");
    }
    fs::create_directories(fs::path(LocalSettingsFolder) / "Temp");
    // Created even at 0 bytes, so the Temp folder always holds the file.
    testsupport::CreateSizedFile(fs::path(LocalSettingsFolder) / "Temp" / "big.tmp", tempBytes);

    const SystemScanRun run = StartSystemScan();
    // The run ends on its own thread and its results arrive later, hence the retrying checks.
    QTRY_VERIFY(run->ScanDone());
    QTRY_COMPARE(ResultLines(*Form7a), lines);
    QCOMPARE(Form7a->isVisible(), shown);
}

// A hand-over while a modal recovery window runs: the caution window appears beside it and
// still takes clicks.
void PromoWindowsTest::cautionWindowIsUsableBesideAModalWindow() {
    ModalScript script;
    bool closedByClick = false;
    // Runs inside RunModal(search), while the search window blocks everything else.
    script.Then([&](QDialog& search) {
        Form7a->ShowResults("1 items to fix (Windows Registry)", "", "", true);
        QVERIFY(QTest::qWaitForWindowExposed(Form7a));
        QVERIFY(!Form7a->frameGeometry().intersects(search.frameGeometry()));
        // Through the window system, where a blocked window drops the click.
        QLabel* close = Form7a->CloseLabel();
        // The click goes to the window handle so the window system delivers it; a window blocked
        // by the modal search would drop it.
        QTest::mouseClick(Form7a->windowHandle(), Qt::LeftButton, {},
                          close->mapTo(Form7a, close->rect().center()));
        closedByClick = !Form7a->isVisible();
    });
    SearchWindow search;
    RunModal(search);
    QVERIFY(closedByClick);
}

// A hand-over while the search waits on a question: the question keeps the keyboard and the
// front; the caution window belongs to the search window, not to the question.
void PromoWindowsTest::cautionWindowLeavesAnOpenQuestionInFront() {
    ModalScript script;
    QWidget* active = nullptr;
    const QWindow* cautionOwner = nullptr;
    const QWindow* searchHandle = nullptr;
    // The first responder opens a nested yes/no question inside the search; the second responder
    // handles that question.
    script.Then([&](QDialog& search) {
        searchHandle = search.windowHandle();
        AskYesNo(QStringLiteral("Continue ?"));
    });
    script.Then([&](QDialog& question) {
        question.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&question));
        Form7a->ShowResults("1 items to fix (Windows Registry)", "", "", true);
        QVERIFY(QTest::qWaitForWindowExposed(Form7a));
        // Gives any change of the active window time to happen before it is read.
        QTest::qWait(20);
        active = QApplication::activeWindow();
        cautionOwner = Form7a->windowHandle()->transientParent();
        QCOMPARE(question.windowHandle()->transientParent(), searchHandle);
    });
    SearchWindow search;
    RunModal(search);
    QVERIFY(Form7a->isVisible());
    QCOMPARE(active ? active->objectName() : QString(), QStringLiteral("TForm6b"));
    QCOMPARE(cautionOwner, searchHandle);
}

void PromoWindowsTest::lateHandOverShowsNothing_data() {
    QTest::addColumn<CautionAtScanEnd>("atEnd");
    QTest::newRow("FAT search") << CautionAtScanEnd::LeaveOpen;
    QTest::newRow("NTFS scan") << CautionAtScanEnd::Close;
}

// The run ends and hands over, but the hand-over reaches the window only after the recovery scan
// has applied its end-of-scan rule.
void PromoWindowsTest::lateHandOverShowsNothing() {
    // Both rules must leave the window hidden, whether the rule keeps it open or closes it.
    QFETCH(CautionAtScanEnd, atEnd);
    WriteBrokenFileType();
    const SystemScanRun run = StartSystemScan();
    // The main thread blocks here, so the run's hand-over sits in the event queue until after
    // EndSystemScan.
    QVERIFY(run->wait(10000)); // no events run meanwhile: the hand-over waits in the queue
    QVERIFY(run->ScanDone());
    EndSystemScan(run, atEnd);
    QTRY_COMPARE(ResultLines(*Form7a).first(), QStringLiteral("1 items to fix (Windows Registry)"));
    // Gives a late show the chance to happen before the window is checked.
    QTest::qWait(20);
    QVERIFY(!Form7a->isVisible());
}

void PromoWindowsTest::endOfScanRule_data() {
    QTest::addColumn<bool>("cautionShowing");
    QTest::addColumn<CautionAtScanEnd>("atEnd");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("showingAfter");
    // A hidden window always stops the run; a showing window never does. With Close, the showing
    // window is hidden instead.
    QTest::newRow("hidden, FAT") << false << CautionAtScanEnd::LeaveOpen << true << false;
    QTest::newRow("hidden, NTFS") << false << CautionAtScanEnd::Close << true << false;
    QTest::newRow("showing, FAT") << true << CautionAtScanEnd::LeaveOpen << false << true;
    QTest::newRow("showing, NTFS") << true << CautionAtScanEnd::Close << false << false;
}

void PromoWindowsTest::endOfScanRule() {
    QFETCH(bool, cautionShowing);
    QFETCH(CautionAtScanEnd, atEnd);
    QFETCH(bool, stopped);
    QFETCH(bool, showingAfter);
    Form7a->setVisible(cautionShowing);
    QSemaphore entered;
    const SystemScanRun run = StartSystemScan(HoldUntilStopped(entered));
    // Waits until the run is parked at FileTypes, so the rule meets a run that is still going.
    QVERIFY(entered.tryAcquire(1, 10000));

    EndSystemScan(run, atEnd);
    QCOMPARE(run->StopRequested(), stopped);
    QCOMPARE(Form7a->isVisible(), showingAfter);
    if (stopped) {
        QVERIFY(run->wait(10000));
        QVERIFY(run->ScanDone());
        QTest::qWait(20);
        // A stopped run ends without writing its results, so the lines still read kStale.
        QCOMPARE(ResultLines(*Form7a), (QStringList{kStale, kStale, kStale}));
    }
    // A run that is done is left alone.
    StopAllSystemScans();
    // A second run left to finish on its own; EndSystemScan must not ask a finished run to stop.
    const SystemScanRun done = StartSystemScan();
    QTRY_VERIFY(done->ScanDone());
    EndSystemScan(done, atEnd);
    QVERIFY(!done->StopRequested());
}

void PromoWindowsTest::closingTheProgramStopsRunningScansAndShowsTheExitWindows_data() {
    QTest::addColumn<bool>("showLastWindow1");
    QTest::addColumn<bool>("showLastWindow2");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("both") << true << true << QStringList{"TForm8a", "TForm8b"};
    QTest::newRow("offer only") << true << false << QStringList{"TForm8a"};
    QTest::newRow("games only") << false << true << QStringList{"TForm8b"};
    QTest::newRow("neither") << false << false << QStringList{};
}

void PromoWindowsTest::closingTheProgramStopsRunningScansAndShowsTheExitWindows() {
    QFETCH(bool, showLastWindow1);
    QFETCH(bool, showLastWindow2);
    QFETCH(QStringList, shown);
    ShowLastWindow1 = showLastWindow1;
    ShowLastWindow2 = showLastWindow2;
    // The exit windows appear when the main window closes; the two flags choose which of them.
    TForm1 main;
    main.show();
    QSemaphore entered;
    const SystemScanRun run = StartSystemScan(HoldUntilStopped(entered));
    QVERIFY(entered.tryAcquire(1, 10000));
    QStringList languageFileOpen;
    ModalScript script;
    // One responder for each expected window; each records whether the language file is still open
    // at that moment.
    for (int i = 0; i < shown.size(); ++i)
        script.Then(
            [&](QDialog&) { languageFileOpen << QString::number(LanguageFile != nullptr); });

    main.close();
    // The run is already done when close returns, so closing waited for the stop.
    QVERIFY(run->ScanDone());
    QCOMPARE(script.Shown(), shown);
    QCOMPARE(languageFileOpen, QStringList(shown.size(), "1"));
    // The language file stays open through every exit window and is closed only afterwards.
    QVERIFY(!LanguageFile);
}

void PromoWindowsTest::tickedOfferBoxSwitchesTheOfferOffFromTheNextRun() {
    ModalScript script;
    // The script's responder does nothing with the offer, so the stored flag stays 1.
    script.Then([](QDialog&) {}); // closed by the system's close: writes nothing
    ShowExitWindows();
    QCOMPARE(m_world->StoredNumber("ShowLastWindow1"), std::optional<std::uint32_t>(1));

    script.Then([](QDialog& offer) {
        static_cast<TForm8a&>(offer).Check1()->setChecked(true);
        // Ticking the box and closing with Button1 stores 0.
        uitest::Click(static_cast<TForm8a&>(offer).Button1());
    });
    ShowExitWindows();
    QCOMPARE(m_world->StoredNumber("ShowLastWindow1"), std::optional<std::uint32_t>(0));

    // Reads the stored settings again as a new start of the program would; only the games window
    // is shown then.
    CreateFormStartup((m_world->ProgramPath() / "lazarine").string());
    script.Clear();
    ShowExitWindows();
    QCOMPARE(script.Shown(), QStringList{"TForm8b"});
}

void PromoWindowsTest::linksOpenThroughTheShellAndKeepTheWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("link");
    const auto text = [](const std::string& link) { return QString::fromStdString(link); };
    QTest::newRow("caution >>") << "TForm7a"
                                << "Label10" << QPoint() << text(ProEditionLink);
    QTest::newRow("caution site") << "TForm7a"
                                  << "Label13" << QPoint() << text(ProductSiteLink);
    QTest::newRow("caution download") << "TForm7a"
                                      << "DownLoadButton" << QPoint() << text(ProDownloadLink);
    QTest::newRow("offer product") << "TForm8a"
                                   << "Label03" << QPoint() << text(ProductPageLink);
    QTest::newRow("offer buy") << "TForm8a"
                               << "Label06" << QPoint() << text(PurchaseLink);
    QTest::newRow("offer site") << "TForm8a"
                                << "Label08" << QPoint() << text(ProductSiteLink);
    QTest::newRow("game picture") << "TForm8b"
                                  << "Image01" << QPoint() << QString(GamePageLinks[0].link);
    QTest::newRow("game caption") << "TForm8b"
                                  << "Label05" << QPoint() << QString(GamePageLinks[4].link);
    QTest::newRow("large game picture") << "TForm8b"
                                        << "Image10" << QPoint() << QString(GamePageLinks[9].link);
    QTest::newRow("last game") << "TForm8b"
                               << "Label12" << QPoint() << QString(GamePageLinks[11].link);
    // y 32 to 39 of the first row lies in the drag band: the press moves the window.
    QTest::newRow("game picture in the band") << "TForm8b"
                                              << "Image02" << QPoint(40, 3) << "";
    QTest::newRow("games home page") << "TForm8b"
                                     << "LogoLabel2" << QPoint() << text(HomePageLink);
}

void PromoWindowsTest::linksOpenThroughTheShellAndKeepTheWindow() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QPoint, point);
    QFETCH(QString, link);
    std::unique_ptr<QWidget> owned;
    // Form7a is the default window; the other two are created here and deleted with `owned`.
    QWidget* shown = Form7a;
    if (window == "TForm8a")
        shown = (owned = std::make_unique<TForm8a>()).get();
    else if (window == "TForm8b")
        shown = (owned = std::make_unique<TForm8b>()).get();
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    auto* target = shown->findChild<QWidget*>(control);
    QVERIFY(target);
    // Every link control carries an accessible name and the pointing-hand cursor.
    QVERIFY(!target->accessibleName().isEmpty());
    QCOMPARE(target->cursor().shape(), Qt::PointingHandCursor);

    ClickAt(target, point);
    QCOMPARE(m_opened, link.isEmpty() ? QStringList() : QStringList{link});
    QVERIFY(shown->isVisible());
}

void PromoWindowsTest::layoutFollowsTheLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("titlePixels");
    QTest::addColumn<int>("checkBoxX");
    QTest::newRow("English") << 1 << 12 << 72;
    QTest::newRow("German") << 2 << 11 << 72;
    // Language codes 1, 2 and 4, each with the title size and the check box position expected for
    // it.
    QTest::newRow("Spanish") << 4 << 12 << 110;
}

void PromoWindowsTest::layoutFollowsTheLanguage() {
    QFETCH(int, language);
    QFETCH(int, titlePixels);
    QFETCH(int, checkBoxX);
    // The world is rebuilt in the chosen language before any window is built, so both windows read
    // that language.
    delete Form7a;
    m_world.reset();
    m_world = std::make_unique<AppWorld>(language);
    TForm7a caution;
    TForm8a offer;
    QCOMPARE(caution.findChild<QLabel*>("Label01")->font().pixelSize(), titlePixels);
    QCOMPARE(offer.findChild<QLabel*>("ActionLabel")->font().pixelSize(), titlePixels);
    QCOMPARE(offer.Check1()->x(), checkBoxX);
    // The product name follows the "Try" word, however long its translation.
    QCOMPARE(offer.Label03()->x(), offer.Label02()->geometry().right() + 1 + 8);
    QCOMPARE(offer.Button1()->Face()->accessibleName(), QStringLiteral("Close"));
}

void PromoWindowsTest::keyboardReachesEveryControl_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("stops"); // in Tab order; the last one closes the window
    QTest::addColumn<int>("links");         // how many stops before the last open a link
    QTest::newRow("caution") << "TForm7a"
                             << QStringList{"Label10", "DownLoadButton", "Label13", "CloseButton"}
                             << 3;
    QTest::newRow("exit offer") << "TForm8a"
                                << QStringList{"Label03", "Label06", "Check1", "Label08", "Button1"}
                                << 3;
    QStringList games;
    // Tiles Image01 to Image12, two digits each; their 12 links plus LogoLabel2 give 13.
    for (int tile = 1; tile <= 12; ++tile)
        games << QStringLiteral("Image%1").arg(tile, 2, 10, QLatin1Char('0'));
    QTest::newRow("games") << "TForm8b"
                           << (games << "LogoLabel2"
                                     << "Button1")
                           << 13;
}

// Tab visits every button, link and box once, in order, and wraps; Space and Enter act on the
// control the keyboard is on; acting on a link keeps the window.
void PromoWindowsTest::keyboardReachesEveryControl() {
    QFETCH(QString, window);
    QFETCH(QStringList, stops);
    QFETCH(int, links);
    std::unique_ptr<QWidget> owned;
    QWidget* shown = Form7a;
    if (window == "TForm8a")
        shown = (owned = std::make_unique<TForm8a>()).get();
    else if (window == "TForm8b")
        shown = (owned = std::make_unique<TForm8b>()).get();
    shown->show();
    shown->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shown));
    QStringList visited;
    // One more pass than there are stops, so the last visit shows Tab wrapping round to the first
    // stop.
    for (int i = 0; i <= stops.size(); ++i) {
        QWidget* focus = shown->focusWidget();
        visited << (focus ? focus->objectName() : QString());
        PressKey(*shown, Qt::Key_Tab);
    }
    QCOMPARE(visited, stops + QStringList{stops.first()});

    for (const QString& stop : stops.mid(0, stops.size() - 1)) {
        shown->findChild<QWidget*>(stop)->setFocus(Qt::TabFocusReason);
        // The key switches with each link opened. In the offer: Space on Label03 (0 opened),
        // Return on Label06 (1), Space on Check1 (2, which opens nothing), Space on Label08,
        // giving 3.
        PressKey(*shown, m_opened.size() % 2 ? Qt::Key_Return : Qt::Key_Space);
    }
    QCOMPARE(m_opened.size(), links);
    QVERIFY(shown->isVisible());
    // The last stop closes the window on Enter.
    shown->findChild<QWidget*>(stops.last())->setFocus(Qt::TabFocusReason);
    PressKey(*shown, Qt::Key_Return);
    QVERIFY(!shown->isVisible());
}

void PromoWindowsTest::exitOfferSwitchesOffFromTheKeyboard_data() {
    QTest::addColumn<int>("closeKey");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

// Tab to the box, Space ticks it, and Enter or Escape closes the offer keeping the tick.
void PromoWindowsTest::exitOfferSwitchesOffFromTheKeyboard() {
    QFETCH(int, closeKey);
    // Only the offer window is shown.
    ShowLastWindow2 = false;
    ModalScript script;
    script.Then([&](QDialog& offer) {
        offer.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&offer));
        // Tabs from wherever focus starts until the check box has it.
        while (offer.focusWidget()->objectName() != "Check1")
            PressKey(offer, Qt::Key_Tab);
        PressKey(offer, Qt::Key_Space);
        QVERIFY(static_cast<TForm8a&>(offer).Check1()->isChecked());
        PressKey(offer, Qt::Key(closeKey));
        QVERIFY(!offer.isVisible());
    });
    ShowExitWindows();
    QCOMPARE(script.Shown(), QStringList{"TForm8a"});
    // Escape closes the offer like Enter does and keeps the tick, so 0 is stored.
    QCOMPARE(m_world->StoredNumber("ShowLastWindow1"), std::optional<std::uint32_t>(0));
}

QTEST_MAIN(PromoWindowsTest)
#include "PromoWindowsTest.moc"
