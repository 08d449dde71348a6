// Options, about, information viewer, hint windows and file-type icons: texts from the language
// file, the per-language adjustments, Save and Close, the viewer's save, the hint setting.
#include "app/AppState.h"
#include "app/ui/FileTypeIcon.h"
#include "app/ui/HintWindows.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/Skin.h"
#include "app/ui/TForm3.h"
#include "app/ui/TForm4.h"
#include "app/ui/TForm5.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using uitest::AppWorld;
using uitest::ModalScript;
namespace fs = std::filesystem;

namespace {

// Returns the text of the named child label, or a "<missing name>" marker when there is none, so a
// renamed or absent label shows up as a readable QCOMPARE mismatch rather than a null dereference.
QString Caption(QWidget& window, const char* name) {
    auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Reads the whole file in binary mode so CR LF pairs and UTF-8 bytes compare exactly as written; a
// file that cannot be opened yields an empty string.
std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Language file with CR LF line ends holding the button, folder, hint and tick-box texts that
// titleFontAndPositionFollowTheLanguage checks when language 4 is chosen.
const char* kSpanish = "[Buttons]\r\nOptions=Opciones\r\nSave=Guardar\r\nClose=Cerrar\r\n"
                       "Ok=Aceptar\r\nContinue=Seguir\r\n"
                       "[File]\r\nSelect2=Carpeta para los archivos recuperados\r\n"
                       "[Hint]\r\nHint=Consejo\r\nHint1=Use Examinar\r\n"
                       "[Brightfix]\r\nMessage16=No mostrar de nuevo\r\n";

} // namespace

class SmallWindowsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function: the host dialog hooks are put back first so no hook
    // capturing a finished test's locals stays installed, then the world is destroyed, which
    // restores the environment.
    void cleanup() {
        ResetHostDialogs();
        m_world.reset();
    }

    void defaultTextsWithoutLanguageFile();
    void languageFileTexts();
    void titleFontAndPositionFollowTheLanguage_data();
    void titleFontAndPositionFollowTheLanguage();
    void optionsCloseKeepsAndSaveStoresTheFolder();
    void optionsPickerCancelKeepsTheField();
    void viewerSavesLinesWithCrLf();
    void browseHintOkStoresTheTickOnly();
    void freeSpaceConfirmationAnswersYesOnlyOnYes();
    void aboutLinksGoToTheShell();
    void fileTypeIcons();
    void hostDialogsSpeakTheLanguage();

private:
    // Built by each test and kept until cleanup, so windows created in the test see its settings
    // store and language file.
    std::unique_ptr<AppWorld> m_world;
};

// The default world has language 1 and no language file, so every window falls back to its
// built-in English texts.
void SmallWindowsTest::defaultTextsWithoutLanguageFile() {
    m_world = std::make_unique<AppWorld>();
    TForm3 viewer;
    TForm4 options;
    TForm5 about;
    TForm7b hint;
    TForm7c freeSpace;
    QCOMPARE(Caption(viewer, "ActionLabel"), QString("Preview"));
    QCOMPARE(Caption(viewer, "Button1Label"), QString("Save"));
    QCOMPARE(Caption(viewer, "Button2Label"), QString("Close"));
    QCOMPARE(Caption(options, "ActionLabel"), QString("Options"));
    QCOMPARE(Caption(options, "Label1"), QString("Select folder to save restored files"));
    QCOMPARE(Caption(options, "Button1Label"), QString("..."));
    QCOMPARE(Caption(options, "Button2Label"), QString("Save"));
    QCOMPARE(Caption(options, "Button3Label"), QString("Close"));
    QCOMPARE(Caption(about, "ActionLabel"), QString("About"));
    QCOMPARE(Caption(about, "VersionLabel"), QString("Version 3.1"));
    QCOMPARE(Caption(about, "InternetLabel1"), QString("Internet:"));
    QCOMPARE(Caption(about, "MailLabel1"), QString("E-mail:"));
    QCOMPARE(Caption(about, "Button1Label"), QString("Close"));
    QCOMPARE(Caption(hint, "ActionLabel"), QString("Hint"));
    QCOMPARE(Caption(hint, "InfoLabel"),
             QString("You will save your search time if you remember the folder name where you "
                     "have deleted the file(s). Please use the button \"Browse\" to find that "
                     "folder and press \"Start\""));
    QCOMPARE(hint.Check1()->text(), QString("Do not show this window again"));
    QVERIFY(!hint.Check1()->isChecked());
    QCOMPARE(Caption(hint, "LabelButton1"), QString("Ok"));
    // The free-space message is long, so only its first 12 characters, two leading spaces
    // included, are compared.
    QCOMPARE(Caption(freeSpace, "InfoLabel1").left(12), QString("  The free f"));
    QCOMPARE(Caption(freeSpace, "InfoLabel2"), QString("Continue ?"));
    QCOMPARE(Caption(freeSpace, "Button1Label"), QString("Yes"));
    QCOMPARE(Caption(freeSpace, "Button2Label"), QString("No"));
}

// The German file overrides single keys: the about window appends its own ":" to the Internet text
// ("Netz" becomes "Netz:") and puts a space and the version number after the version word
// ("Version:" becomes "Version: 3.1"). "Weiter ?" shows that the free-space window reads the key
// Continu, not Continue, and Hint2 fills InfoLabel1 whole.
void SmallWindowsTest::languageFileTexts() {
    m_world = std::make_unique<AppWorld>(
        2, "German.ini",
        "[about]\r\nversion=Version:\r\nInternet=Netz\r\n"
        "[Buttons]\r\nPreview=Vorschau\r\nContinu=Weiter\r\nContinue=Nicht gelesen\r\n"
        "[Hint]\r\nHint2=Freier Platz\r\n");
    TForm3 viewer;
    TForm5 about;
    TForm7c freeSpace;
    QCOMPARE(Caption(viewer, "ActionLabel"), QString("Vorschau"));
    QCOMPARE(Caption(about, "VersionLabel"), QString("Version: 3.1"));
    QCOMPARE(Caption(about, "InternetLabel1"), QString("Netz:"));
    QCOMPARE(Caption(freeSpace, "InfoLabel2"), QString("Weiter ?"));
    QCOMPARE(Caption(freeSpace, "InfoLabel1"), QString("Freier Platz"));
}

// Each row gives a language number with the expected title pixel sizes and the tick box's left
// edge: the options title drops to 13 for German and Spanish, the about title drops to 13 for
// Italian, and the hint's tick box moves from 50 to 90 only for Spanish.
void SmallWindowsTest::titleFontAndPositionFollowTheLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("optionsTitlePixels");
    QTest::addColumn<int>("aboutTitlePixels");
    QTest::addColumn<int>("checkLeft");
    QTest::newRow("English") << 1 << 16 << 16 << 50;
    QTest::newRow("German") << 2 << 13 << 16 << 50;
    QTest::newRow("French") << 3 << 16 << 16 << 50;
    QTest::newRow("Spanish") << 4 << 13 << 16 << 90;
    QTest::newRow("Italian") << 5 << 16 << 13 << 50;
}

// The Spanish file is written for every row, but its texts are checked only when language 4 is
// chosen; the hint title stays at 16 pixels for all five languages.
void SmallWindowsTest::titleFontAndPositionFollowTheLanguage() {
    QFETCH(int, language);
    QFETCH(int, optionsTitlePixels);
    QFETCH(int, aboutTitlePixels);
    QFETCH(int, checkLeft);
    m_world = std::make_unique<AppWorld>(language, "Spanish.ini", kSpanish);
    TForm4 options;
    TForm5 about;
    TForm7b hint;
    QCOMPARE(options.ActionLabel()->font().pixelSize(), optionsTitlePixels);
    QCOMPARE(about.ActionLabel()->font().pixelSize(), aboutTitlePixels);
    QCOMPARE(hint.ActionLabel()->font().pixelSize(), 16);
    QCOMPARE(hint.Check1()->x(), checkLeft);
    if (language == 4) {
        QCOMPARE(Caption(options, "ActionLabel"), QString("Opciones"));
        QCOMPARE(Caption(options, "Label1"), QString("Carpeta para los archivos recuperados"));
        QCOMPARE(hint.Check1()->text(), QString("No mostrar de nuevo"));
        QCOMPARE(Caption(hint, "LabelButton1"), QString("Aceptar"));
    }
}

// The first run picks a folder and leaves with Close, so SaveDir and the stored value stay
// unchanged; the second run picks again and leaves with Save, which writes both.
void SmallWindowsTest::optionsCloseKeepsAndSaveStoresTheFolder() {
    m_world = std::make_unique<AppWorld>();
    // SaveDir starts as the value start-up stored in the settings key; the two are compared before
    // anything is picked.
    const std::string original = SaveDir;
    QCOMPARE(m_world->StoredText("SaveDir"), original);
    const fs::path chosen = m_world->Root() / "chosen";
    fs::create_directories(chosen);
    QStringList titles;
    // Stands in for the user: it records each picker title and always answers with the chosen
    // folder.
    Host().pickFolder = [&](QWidget*, const QString& title, const QString&) {
        titles << title;
        return QString::fromStdString(chosen.string());
    };
    TForm4 options;
    ModalScript script;
    QString pickedShown;
    // Steps run inside ShowModal once the window appears, one queued step per shown window.
    script.Then([&](QDialog& window) {
        uitest::Press("Button1")(window);
        pickedShown = window.findChild<QLineEdit*>("Edit1")->text();
        uitest::Press("Button3")(window);
    });
    options.ShowModal();
    QCOMPARE(pickedShown, QString::fromStdString(chosen.string()));
    QCOMPARE(titles, QStringList{"Select folder to save restored files"});
    QCOMPARE(SaveDir, original);
    QCOMPARE(m_world->StoredText("SaveDir"), original);

    // Reopened: the saved folder again; then picked and saved.
    QString shownOnOpen;
    script.Then([&](QDialog& window) {
        shownOnOpen = window.findChild<QLineEdit*>("Edit1")->text();
        uitest::Press("Button1")(window);
        uitest::Press("Button2")(window);
    });
    options.ShowModal();
    // The field is refilled from SaveDir on each opening, so the unsaved pick of the first run
    // does not come back.
    QCOMPARE(shownOnOpen, QString::fromStdString(original));
    QCOMPARE(SaveDir, chosen.string());
    QCOMPARE(m_world->StoredText("SaveDir"), chosen.string());
    QCOMPARE(script.Shown(), (QStringList{"TForm4", "TForm4"}));
}

// A picker answer of empty text counts as a cancel: the field keeps the current SaveDir, the
// picker was started at that folder, and the shared preselection is set to it as well.
void SmallWindowsTest::optionsPickerCancelKeepsTheField() {
    m_world = std::make_unique<AppWorld>();
    QString offered;
    Host().pickFolder = [&](QWidget*, const QString&, const QString& start) {
        offered = start;
        return QString();
    };
    const fs::path existing = m_world->Root() / "home";
    // Set before the window is built so that Edit1 starts with this folder.
    SaveDir = existing.string();
    TForm4 options;
    options.show();
    options.Button1Click();
    QCOMPARE(options.Edit1()->text(), QString::fromStdString(existing.string()));
    QCOMPARE(offered, QString::fromStdString(existing.string()));
    QCOMPARE(SharedPreselection(), QString::fromStdString(existing.string()));
}

void SmallWindowsTest::viewerSavesLinesWithCrLf() {
    m_world = std::make_unique<AppWorld>();
    const fs::path folder = m_world->Root() / "saved";
    fs::create_directories(folder);
    QStringList startFolders;
    QString answer;
    // Returns whatever `answer` holds at call time, so each step below sets it before pressing
    // Save.
    Host().saveTextFile = [&](QWidget*, const QString& start, const QString&) {
        startFolders << start;
        return answer;
    };
    TForm3 viewer;
    viewer.Clear();
    viewer.SetSummary("summary");
    for (const char* line : {"first", "", "Größe 3"})
        viewer.AddLine(QString::fromUtf8(line));

    // No extension is given, so the file is expected at notes.txt; the three lines are written as
    // UTF-8, each ended by CR LF, and the summary is not among them.
    answer = QString::fromStdString((folder / "notes").string());
    viewer.Button1Click();
    QCOMPARE(FileText(folder / "notes.txt"), std::string("first\r\n\r\nGr\xC3\xB6\xC3\x9F"
                                                         "e 3\r\n"));
    // The save dialog starts in the program folder.
    QCOMPARE(startFolders.first(), QString::fromStdString(ProgramFolder));

    // A name that has an extension is kept as given; after Clear there are no lines, yet a
    // zero-byte file is still created.
    answer = QString::fromStdString((folder / "keep.log").string());
    viewer.Clear();
    viewer.Button1Click();
    QVERIFY(fs::exists(folder / "keep.log"));
    QCOMPARE(fs::file_size(folder / "keep.log"), std::uintmax_t(0));

    answer.clear(); // cancelled: nothing written
    viewer.AddLine("x");
    viewer.Button1Click();
    QCOMPARE(fs::file_size(folder / "keep.log"), std::uintmax_t(0));

    QStringList errors;
    Host().showError = [&](QWidget*, const QString& text) { errors << text; };
    // The folder "missing" is never created, so the write fails and exactly one error goes through
    // showError.
    answer = QString::fromStdString((folder / "missing" / "a.txt").string());
    viewer.Button1Click();
    QCOMPARE(errors.size(), 1);
}

// Ok with the tick clear keeps ShowHint on and stores 1; closing without Ok changes nothing even
// with the tick set; ticking and then pressing Ok turns ShowHint off and stores 0.
void SmallWindowsTest::browseHintOkStoresTheTickOnly() {
    m_world = std::make_unique<AppWorld>();
    ModalScript script;
    script.Then(uitest::Press("Button1"));
    ShowBrowseHint();
    QVERIFY(ShowHint);
    QCOMPARE(m_world->StoredNumber("ShowHint"), std::optional<std::uint32_t>(1));

    script.Then([](QDialog& hint) {
        hint.findChild<QCheckBox*>("Check1")->setChecked(true);
        hint.close(); // closed without Ok: changes nothing
    });
    ShowBrowseHint();
    QVERIFY(ShowHint);

    script.Then([](QDialog& hint) {
        hint.findChild<QCheckBox*>("Check1")->setChecked(true);
        auto* caption = hint.findChild<QLabel*>("LabelButton1");
        // Clicks the caption label rather than the button face: the caption must act as Ok too.
        QTest::mouseClick(caption, Qt::LeftButton, {}, caption->rect().center());
    });
    ShowBrowseHint();
    QVERIFY(!ShowHint);
    QCOMPARE(m_world->StoredNumber("ShowHint"), std::optional<std::uint32_t>(0));
    QCOMPARE(script.Shown(), (QStringList{"TForm7b", "TForm7b", "TForm7b"}));
}

// Three windows are answered in turn: Button1 gives Yes, a step that presses nothing gives No, and
// Button2 gives No.
void SmallWindowsTest::freeSpaceConfirmationAnswersYesOnlyOnYes() {
    m_world = std::make_unique<AppWorld>();
    ModalScript script;
    script.Then(uitest::Press("Button1")).Then([](QDialog&) {}).Then(uitest::Press("Button2"));
    QCOMPARE(AskAnalyseFreeSpace(), Answer::Yes);
    QCOMPARE(AskAnalyseFreeSpace(), Answer::No);
    QCOMPARE(AskAnalyseFreeSpace(), Answer::No);
}

// Clicking the two link labels hands HomePageLink and then SupportMailLink to shellOpen; the hook
// refuses both, and the about window must stay open.
void SmallWindowsTest::aboutLinksGoToTheShell() {
    m_world = std::make_unique<AppWorld>(3);
    QStringList opened;
    Host().shellOpen = [&](const QString& target) {
        opened << target;
        return false; // refused links are not reported
    };
    TForm5 about;
    about.show();
    QTest::mouseClick(about.InternetLabel2(), Qt::LeftButton);
    QTest::mouseClick(about.MailLabel2(), Qt::LeftButton);
    QCOMPARE(opened, (QStringList{QString::fromStdString(HomePageLink),
                                  QString::fromStdString(SupportMailLink)}));
    // The mail link has to start with "mailto:" so the shell opens it as a mail address.
    QVERIFY(SupportMailLink.rfind("mailto:", 0) == 0);
    QVERIFY(about.isVisible());
}

// "." and ".Dir" count as known alongside the listed extensions, and the extension's case does not
// matter; an unknown or empty extension gives a null icon.
void SmallWindowsTest::fileTypeIcons() {
    for (const char* known : {".", ".Dir", ".txt", ".TXT", ".jpg", ".mp3", ".zip"}) {
        const QIcon icon = FileTypeIcon(known);
        QVERIFY2(!icon.isNull(), known);
        // When the icon lists no sizes, value() returns the 16x16 default, so only a listed size
        // other than 16x16 fails.
        QCOMPARE(icon.availableSizes().value(0, QSize(16, 16)), QSize(16, 16));
    }
    QVERIFY(FileTypeIcon(".qqqzzz").isNull());
    QVERIFY(FileTypeIcon("").isNull());
    QVERIFY(FileTypeIcon(".Dir").pixmap(16, 16).toImage() !=
            FileTypeIcon(".").pixmap(16, 16).toImage());
}

// The folder picker and the error box are Qt's: their buttons follow the chosen language.
void SmallWindowsTest::hostDialogsSpeakTheLanguage() {
    // Qt's dialogs take "Cancel" from the QPlatformTheme context. TranslateHostDialogs reports
    // true for German (2) and Italian (5) and false for English (1), where the untranslated text
    // must return, so a switch also drops the previous translation.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    QVERIFY(TranslateHostDialogs(2));
    QCOMPARE(cancel(), QStringLiteral("Abbrechen"));
    QVERIFY(TranslateHostDialogs(5));
    QCOMPARE(cancel(), QStringLiteral("Annulla"));
    QVERIFY(!TranslateHostDialogs(1));
    QCOMPARE(cancel(), QStringLiteral("Cancel"));
}

// Builds the application object the widgets need and runs each private slot, with cleanup after
// each one.
QTEST_MAIN(SmallWindowsTest)
#include "SmallWindowsTest.moc"
