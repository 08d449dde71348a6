// The skinned-window pattern: drag bands, hover, the two message boxes and their answers.
#include "app/TForm1.h"
#include "app/ui/HintWindows.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TForm3.h"
#include "app/ui/TForm4.h"
#include "app/ui/TForm5.h"
#include "platform/Drives.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QTest>
#include <QWindow>

#include <memory>
#include <vector>

using uitest::AppWorld;
using uitest::ModalScript;

namespace {

using WindowMaker = std::function<SkinnedWindow*()>;

// Presses at `clientPos`, drags by (30, 20) and releases; the window's move.
QPoint DragBy30x20(QWidget& window, QPoint clientPos) {
    // childAt returns the deepest child under the point, so the press goes to the widget a real
    // click would hit. Only an uncovered spot falls back to the window itself.
    QWidget* target = window.childAt(clientPos);
    if (!target)
        target = &window;
    const QPoint local = target->mapFrom(&window, clientPos);
    const QPoint before = window.pos();
    QTest::mousePress(target, Qt::LeftButton, {}, local);
    QTest::mouseMove(target, local + QPoint(30, 20));
    QTest::mouseRelease(target, Qt::LeftButton, {}, local + QPoint(30, 20));
    // The returned offset is (30, 20) when the press started a window drag, and (0, 0) when the
    // press landed outside any drag band.
    return window.pos() - before;
}

// A step that activates the box and presses `keys` in turn where its keyboard is.
ModalScript::Step PressKeys(std::vector<Qt::Key> keys) {
    // keys is captured by value, so the step keeps its own copy after PressKeys returns.
    return [keys](QDialog& box) {
        box.activateWindow();
        // Key events reach the box's widgets only once it is the active window. Each key goes to
        // the focused widget, or to the box if nothing has focus.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        for (Qt::Key key : keys)
            QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, key);
        // After the last key the box must have closed. A failed QVERIFY returns from this lambda
        // only.
        QVERIFY(!box.isVisible());
    };
}

} // namespace

class SkinnedWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Every test starts with a fresh AppWorld, with the drive table limited to images.
    void init() {
        m_world = std::make_unique<AppWorld>();
        platform::DriveTable::SetImagesOnly(true);
    }
    void cleanup() {
        // The boxes made during a test are deleted before the world is reset. The next test then
        // builds them again with its own settings and language file.
        delete Form6a;
        delete Form6b;
        m_world.reset();
    }

    void dragBandFollowsReferenceLine_data();
    void dragBandFollowsReferenceLine();
    void pressOnButtonInsideBandMovesInsteadOfClicking();
    void mainWindowBandSparesTitleButtons();
    void hoverMovesBetweenButtons();
    void mainWindowHoverFollowsActionLabels();
    void yesNeverCarriesOver();
    void infoBoxShowsTheLatestText();
    void boxesTakeTheirTextsFromTheLanguageFile();
    void boxesAnswerFromTheKeyboard();
    void boxBelongsToTheWindowThatAsked();

private:
    std::unique_ptr<AppWorld> m_world;
};

// Each row gives a window factory, the DragBandBottom expected for that window, and the x at which
// presses are probed.
void SkinnedWindowTest::dragBandFollowsReferenceLine_data() {
    QTest::addColumn<WindowMaker>("make");
    QTest::addColumn<int>("bandBottom");
    QTest::addColumn<int>("probeX");
    QTest::newRow("TForm6a") << WindowMaker([] { return new TForm6a; }) << 56 << 20;
    QTest::newRow("TForm6b") << WindowMaker([] { return new TForm6b; }) << 56 << 20;
    QTest::newRow("TForm3") << WindowMaker([] { return new TForm3; }) << 73 << 20;
    QTest::newRow("TForm4") << WindowMaker([] { return new TForm4; }) << 80 << 20;
    QTest::newRow("TForm5") << WindowMaker([] { return new TForm5; }) << 81 << 20;
    QTest::newRow("TForm7b") << WindowMaker([] { return new TForm7b; }) << 40 << 5;
    QTest::newRow("TForm7c") << WindowMaker([] { return new TForm7c; }) << 74 << 5;
}

// A press just above the reference line moves the window; one on the line does not.
void SkinnedWindowTest::dragBandFollowsReferenceLine() {
    QFETCH(WindowMaker, make);
    QFETCH(int, bandBottom);
    QFETCH(int, probeX);
    std::unique_ptr<SkinnedWindow> window(make());
    window->move(200, 200);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->DragBandBottom(), bandBottom);
    // For TForm6a, with bandBottom 56, a press at y 55 moves the window, a press at y 56 does not,
    // and a press at y 2 near the top moves it again.
    QCOMPARE(DragBy30x20(*window, {probeX, bandBottom - 1}), QPoint(30, 20));
    QCOMPARE(DragBy30x20(*window, {probeX, bandBottom}), QPoint(0, 0));
    QCOMPARE(DragBy30x20(*window, {probeX, 2}), QPoint(30, 20));
    QVERIFY(window->isVisible());
}

void SkinnedWindowTest::pressOnButtonInsideBandMovesInsteadOfClicking() {
    TForm6a box;
    box.SetDragBandBottom(140); // as if the message label had moved below the Close button
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The press lands on the Close button's face. It must drag the window, and the box must stay
    // visible because Close was not clicked.
    const QPoint onClose = box.Button1()->Face()->geometry().center();
    QCOMPARE(DragBy30x20(box, onClose), QPoint(30, 20));
    QVERIFY(box.isVisible());
}

void SkinnedWindowTest::mainWindowBandSparesTitleButtons() {
    ModalScript script;
    TForm1 main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Presses at x 259 move the main window but x 260 does not, which keeps the title buttons
    // clickable. Row 80 is still in the band; row 81 is not.
    QCOMPARE(DragBy30x20(main, {259, 40}), QPoint(30, 20));
    QCOMPARE(DragBy30x20(main, {260, 40}), QPoint(0, 0));
    QCOMPARE(DragBy30x20(main, {100, 80}), QPoint(30, 20));
    QCOMPARE(DragBy30x20(main, {100, 81}), QPoint(0, 0));
    // After the drags, the Info button still opens TForm5, which the ModalScript records as the
    // only box shown.
    uitest::Click(main.InfoButton());
    QCOMPARE(script.Shown(), QStringList{"TForm5"});
}

void SkinnedWindowTest::hoverMovesBetweenButtons() {
    TForm6b box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    PictureButton* yes = box.Button1();
    PictureButton* no = box.Button2();
    // Moving onto a button's caption highlights that button only. Moving to the other caption
    // moves the highlight, and a background point clears both.
    QTest::mouseMove(yes->Caption(), yes->Caption()->rect().center());
    QVERIFY(yes->IsHighlighted());
    QVERIFY(!no->IsHighlighted());
    QTest::mouseMove(no->Caption(), no->Caption()->rect().center());
    QVERIFY(no->IsHighlighted());
    QVERIFY(!yes->IsHighlighted());
    QTest::mouseMove(box.SkinOf().Background(), {5, 145});
    QVERIFY(!no->IsHighlighted());
    QVERIFY(!yes->IsHighlighted());
}

void SkinnedWindowTest::mainWindowHoverFollowsActionLabels() {
    TForm1 main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QTest::mouseMove(main.ActionLabel(1), main.ActionLabel(1)->rect().center());
    QVERIFY(main.ActionIcon(1)->IsHighlighted());
    QTest::mouseMove(main.ActionIcon(2)->Face(), {4, 4});
    QVERIFY(main.ActionIcon(2)->IsHighlighted());
    QVERIFY(!main.ActionIcon(1)->IsHighlighted());
    QTest::mouseMove(main.CloseButton()->Face(), {6, 6});
    QVERIFY(main.CloseButton()->IsHighlighted());
    QVERIFY(!main.ActionIcon(2)->IsHighlighted());
    // Hovering plain background must leave no button highlighted, whichever one was lit before.
    QTest::mouseMove(main.SkinOf().Background(), {100, 50});
    for (PictureButton* button : main.SkinOf().Buttons())
        QVERIFY(!button->IsHighlighted());
}

void SkinnedWindowTest::yesNeverCarriesOver() {
    ModalScript script;
    // The five steps answer the five boxes in order. Only a pressed Button1 gives Yes, so a box
    // that closes without a press after an earlier Yes must return No.
    script.Then(uitest::Press("Button1"))
        .Then([](QDialog&) {}) // closed by the system close
        .Then(uitest::Press("Button1"))
        .Then([](QDialog& box) { box.close(); })
        .Then(uitest::Press("Button2"));
    QCOMPARE(AskYesNo("Restore selected files ?"), Answer::Yes);
    QCOMPARE(AskYesNo("Terminate process ?"), Answer::No);
    QCOMPARE(AskYesNo("Are you sure to wipe selected files ?"), Answer::Yes);
    QCOMPARE(AskYesNo("Terminate process ?"), Answer::No);
    QCOMPARE(AskYesNo("Terminate process ?"), Answer::No);
    QCOMPARE(script.Shown().size(), 5);
    QCOMPARE(script.Shown().first(), QString("TForm6b: Restore selected files ?"));
}

void SkinnedWindowTest::infoBoxShowsTheLatestText() {
    ModalScript script;
    script.Then(uitest::Press("Button1"));
    // Both calls reuse the same Form6a. Its label keeps the latest text, and the box is hidden
    // once it is answered.
    ShowInfoBox("Drive not found !");
    ShowInfoBox("Please select a drive !");
    QCOMPARE(script.Shown(),
             (QStringList{"TForm6a: Drive not found !", "TForm6a: Please select a drive !"}));
    QCOMPARE(Form6a->InfoLabel()->text(), QString("Please select a drive !"));
    QVERIFY(!Form6a->isVisible());
}

void SkinnedWindowTest::boxesTakeTheirTextsFromTheLanguageFile() {
    TForm6a plainInfo;
    TForm6b plainQuestion;
    // With no language file, the boxes show their built-in English texts.
    QCOMPARE(plainInfo.ActionLabel()->text(), QString("Information"));
    QCOMPARE(plainInfo.Button1()->Caption()->text(), QString("Close"));
    QCOMPARE(plainQuestion.ActionLabel()->text(), QString("Confirmation"));
    QCOMPARE(plainQuestion.Button1()->Caption()->text(), QString("Yes"));
    QCOMPARE(plainQuestion.Button2()->Caption()->text(), QString("No"));

    m_world.reset();
    // Language 2 with this file checks that section and key names match without regard to case,
    // that spaces around "=" and surrounding quotes are dropped, and that an empty value gives an
    // empty caption instead of the default.
    m_world = std::make_unique<AppWorld>(
        2, "German.ini",
        "[messages]\r\nINFORMATION=Hinweis\r\nConfirmation = \"Bestätigung\"\r\n"
        "[Buttons]\r\nClose=Schließen\r\nYes=Ja\r\nNo=\r\n");
    TForm6a info;
    TForm6b question;
    QCOMPARE(info.ActionLabel()->text(), QString("Hinweis"));
    QCOMPARE(info.Button1()->Caption()->text(), QString("Schließen"));
    QCOMPARE(question.ActionLabel()->text(), QString("Bestätigung"));
    QCOMPARE(question.Button1()->Caption()->text(), QString("Ja"));
    QCOMPARE(question.Button2()->Caption()->text(), QString()); // present but empty
}

// The keyboard starts on No, so Enter alone never answers Yes; Tab reaches Yes; Escape is No.
void SkinnedWindowTest::boxesAnswerFromTheKeyboard() {
    ModalScript script;
    // Return on the starting No answers No; Tab then Space answers Yes; Tab then Escape answers
    // No; Enter closes the info box.
    script.Then(PressKeys({Qt::Key_Return}))
        .Then(PressKeys({Qt::Key_Tab, Qt::Key_Space}))
        .Then(PressKeys({Qt::Key_Tab, Qt::Key_Escape}))
        .Then(PressKeys({Qt::Key_Enter}));
    QCOMPARE(AskYesNo("Are you sure to wipe selected files ?"), Answer::No);
    QCOMPARE(AskYesNo("Restore selected files ?"), Answer::Yes);
    QCOMPARE(AskYesNo("Terminate process ?"), Answer::No);
    ShowInfoBox("Drive not found !");
    QCOMPARE(script.Shown().size(), 4);
}

// Under a window manager a box owned by the main window raises the main window over the
// recovery window that asked; it is owned by the asker.
void SkinnedWindowTest::boxBelongsToTheWindowThatAsked() {
    TForm1 main;
    main.show();
    QDialog recovery(&main);
    recovery.setObjectName("recovery");
    const QWindow* owner = nullptr;
    ModalScript script;
    // The first step opens an info box from inside the modal recovery dialog. The second step
    // records that box's transient parent while it is shown.
    script.Then([](QDialog&) { ShowInfoBox("Drive not found !"); }).Then([&owner](QDialog& box) {
        owner = box.windowHandle()->transientParent();
    });
    // Showing recovery modally makes it the first window the script sees, so the info box is
    // raised on its behalf.
    RunModal(recovery);
    QCOMPARE(script.Shown(), (QStringList{"recovery", "TForm6a: Drive not found !"}));
    QVERIFY(owner);
    QCOMPARE(owner, recovery.windowHandle());
}

// QTEST_MAIN supplies main and runs every private slot. The moc include is needed because Q_OBJECT
// is declared in this .cpp.
QTEST_MAIN(SkinnedWindowTest)
#include "SkinnedWindowTest.moc"
