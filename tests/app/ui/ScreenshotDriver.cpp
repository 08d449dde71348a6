// Shows every window of the application frame and saves a PNG of each into a folder.
// Usage: lazarine_screenshots OUTPUT_FOLDER [LANGUAGE]   (LANGUAGE 1 to 5 is written to the
// settings first; settings from LAZARINE_REGISTRY_DIR, drives from LAZARINE_IMAGES)
#include "app/AppState.h"
#include "app/DriveActions.h"
#include "app/TForm1.h"
#include "app/ui/ExfatRecoveryWindow.h"
#include "app/ui/FileTypeIcon.h"
#include "app/ui/HintWindows.h"
#include "app/ui/LangText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SystemScanRuns.h"
#include "app/ui/TForm2aFAT.h"
#include "app/ui/TForm2bFAT.h"
#include "app/ui/TForm3.h"
#include "app/ui/TForm4.h"
#include "app/ui/TForm5.h"
#include "app/ui/TForm7a.h"
#include "app/ui/TForm8a.h"
#include "app/ui/TForm8b.h"
#include "platform/Drives.h"
#include "platform/Registry.h"
#include "tests/app/ui/TextFit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTextStream>
#include <QThread>
#include <QTreeWidget>

#include <utility>
#include <vector>

namespace {

QDir g_output;

// Pumps the event loop five times with a 20 ms pause between passes, about 100 ms in all, so
// layouts, deferred paints and timers have run before Save grabs the window.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// Appends lines to texts-that-do-not-fit.txt in the output folder.
void AppendToReport(const QStringList& lines) {
    // An empty list returns before the file is opened, so the report file exists only when some
    // text was found cut off.
    if (lines.isEmpty())
        return;
    QFile file(g_output.filePath("texts-that-do-not-fit.txt"));
    // The file is opened for appending, so every window adds to the one report; main deletes it at
    // start so a run holds only its own lines. If opening fails, the lines are dropped.
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (const QString& line : lines)
        out << line << "\n";
}

// Each cut-off text found by uitest::TextsThatDoNotFit is prefixed with the screenshot name, e.g.
// "TForm3-viewer: ...", so each report line names its window.
void ReportTextsThatDoNotFit(const QWidget& window, const QString& name) {
    QStringList lines;
    for (const QString& line : uitest::TextsThatDoNotFit(window))
        lines << name + ": " + line;
    AppendToReport(lines);
}

// Shows the window, lets it settle, grabs it into name.png, prints the saved path on stdout and
// then reports its cut-off texts. The window is left shown; SaveDialog and the FAT code hide it
// afterwards.
void Save(QWidget& window, const QString& name) {
    window.show();
    Settle();
    const QString path = g_output.filePath(name + ".png");
    QPixmap shot = window.grab();
    if (!window.mask().isEmpty()) {
        // A shaped window: what lies outside its shape is not on the screen.
        QPixmap shaped(shot.size());
        // The new pixmap takes the grab's device pixel ratio so both have the same logical size
        // and the mask, given in logical coordinates, clips the right pixels on high-density
        // screens.
        shaped.setDevicePixelRatio(shot.devicePixelRatio());
        // Filling with transparent first leaves every pixel outside the mask transparent in the
        // PNG.
        shaped.fill(Qt::transparent);
        QPainter painter(&shaped);
        painter.setClipRegion(window.mask());
        painter.drawPixmap(0, 0, shot);
        painter.end();
        shot = shaped;
    }
    shot.save(path);
    QTextStream(stdout) << path << "\n";
    ReportTextsThatDoNotFit(window, name);
}

// Centres the dialog over the main window before the shot and hides it afterwards, so the next
// dialog is not captured on top of it.
void SaveDialog(QWidget& window, const QString& name) {
    CentreWindow(&window, MainWindow());
    Save(window, name);
    window.hide();
}

// Returns the first child whose first column equals text, ignoring case. If there is no match, or
// parent is null, it returns parent itself, so the caller selects the parent (or nothing) instead
// of failing.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return parent->child(i);
    }
    return parent;
}

// The FAT recovery windows on the current drive (the first FAT drive), filled with its finds.
void SaveFatWindows(QWidget& main) {
    // The root path is the current drive's name with a backslash appended; all three windows below
    // are opened on it.
    const QString root = QString::fromStdString(Geometry.CurrentDrive) + "\\";
    TForm2aFAT browse(&main);
    browse.SetRoot(root);
    browse.ActivateForm();
    browse.show();
    // Selects the first top-level folder and, when any rows exist, checks the first row, so the
    // browse shot shows both a selection and a tick.
    browse.DList()->setCurrentItem(browse.DList()->topLevelItem(0));
    if (browse.RowCount() > 0)
        browse.Row(0)->SetChecked(true);
    // The largest size an entry holds shows whole.
    browse.AddRow({"Largest.iso", "R", "28.12.2026", "23:58", "4294967295"}, QIcon());
    Save(browse, "TForm2aFAT-browse");
    // The progress area is shown with a "File 1 / 2" text and the gauge at 40 only for the
    // restoring shot. It is hidden again before the form is hidden.
    browse.ShowProgressArea(true);
    browse.SetProgressText(LangText("File", "File", "File") + " 1 / 2");
    browse.SetGauge(40);
    Save(browse, "TForm2aFAT-restoring");
    browse.ShowProgressArea(false);
    browse.hide();

    // The free-space analysis is answered Yes.
    SetModalResponder([](QDialog& window) {
        if (auto* yes = window.findChild<PictureButton*>("Button1"))
            yes->Click();
    });
    TForm2bFAT search(&main);
    search.ShowForm(root);
    search.show();
    search.FindButtonClick();
    SetModalResponder({});
    QTreeWidgetItem* top = search.DList()->topLevelItem(0);
    search.DList()->setCurrentItem(ChildNamed(top, "docs"));
    Save(search, "TForm2bFAT-search");
    search.DList()->setCurrentItem(ChildNamed(top, "???"));
    Save(search, "TForm2bFAT-lost-files");
    search.hide();

    // The exFAT Find form: its start folder, mask and buttons, with a row of the widest size.
    ExfatRecoveryWindow exfatFind(&main, ExfatRecoveryWindow::Mode::Find);
    exfatFind.ShowForm(root);
    exfatFind.AddRow({"Largest.iso", "R", "2026/12/28", "23:58", "9999999999999"}, QIcon());
    Save(exfatFind, "ExfatRecoveryWindow-find");
    exfatFind.hide();
}

// Every message the boxes show, one by one, with the longest forms the program composes; their
// cut-off texts are reported as "TForm6a [Section] Key".
void CheckMessageTexts() {
    // Each entry is a language-file section and key. The key itself is passed as the fallback
    // text, so a missing entry shows up in the report under its own name.
    struct Message {
        const char* section;
        const char* key;
    };
    static const Message kMessages[] = {
        {"Drive", "Message2"},        {"Drive", "Message3"},
        {"Drive", "Message5"},        {"Drive", "Message7"},
        {"Drive", "Message8"},        {"Drive", "Message9"},
        {"Drive", "Message10"},       {"Drive", "Message11"},
        {"Debug", "ClusterList"},     {"File", "Message1"},
        {"File", "Message2"},         {"File", "Message4"},
        {"File", "SaveDirOnVolume"},  {"File", "Interrupted"},
        {"File", "Message7"},         {"File", "Message8"},
        {"File", "Message9"},         {"File", "Message11"},
        {"File", "Message12"},        {"File", "Message13"},
        {"File", "SaveDirUnusable"},  {"File", "CannotCreate"},
        {"File", "WriteFailed"},      {"File", "Damaged"},
        {"File", "MaskInvalid"},      {"File", "Mounted"},
        {"File", "WipeFailed"},       {"File", "WipePartly"},
        {"File", "DirUnreadable"},    {"File", "FatUnreadable"},
        {"Messages", "HelpNotFound"}, {"NTFS", "NoMemory"},
        {"Process", "Message2"},      {"Process", "NotFound"},
        {"File", "OtherDrive"},       {"File", "FatsPastEnd"},
        {"File", "RootPastEnd"},      {"File", "DataPastEnd"},
        {"File", "ProblemList"},      {"File", "Encrypted"},
        {"File", "NoReadableData"},   {"File", "DriveStopped"},
        {"File", "FatUntrusted"},     {"File", "RestoredFatUntrusted"},
    };
    // Pairs of a report label and the text to fit. The label becomes part of the report line.
    std::vector<std::pair<QString, QString>> texts;
    for (const Message& message : kMessages)
        texts.emplace_back(QStringLiteral("[%1] %2").arg(message.section, message.key),
                           LangText(message.section, message.key, message.key));
    // A five-digit count with a trailing space is put in front of each count line, so the widest
    // numbers the boxes are likely to hold are tried.
    const QString count = QStringLiteral("12345 ");
    // Built the same way as the summary that main shows in TForm6a, but with 12345 in every count
    // and in the "and more" number.
    texts.emplace_back("restore summary",
                       count + LangText("File", "Message14", "Message14") + "\n" + count +
                           LangText("File", "DamagedCount", "DamagedCount") + "\n" + count +
                           LangText("File", "NotRestoredCount", "NotRestoredCount") + "\n" +
                           InterruptedText() + "\nReport 2026.doc, photo.jpg " +
                           LangText("File", "AndMore", "AndMore").arg(12345));
    texts.emplace_back("wipe summary", count + LangText("File", "Message10", "Message10"));
    texts.emplace_back("MFT part", LangText("NTFS", "Part", "Part") + " 12 " +
                                       LangText("NTFS", "ReadingError", "ReadingError"));
    texts.emplace_back("drive refused", LangText("Drive", "Message10", "Message10") +
                                            "\n/dev/nvme0n1p12: Permission denied");
    texts.emplace_back("save folder refused",
                       LangText("File", "SaveDirUnusable", "SaveDirUnusable") +
                           "\nnot a folder: /home/user/Restored files/notes.txt");

    // Every text is tried in both boxes, because TForm6a and TForm6b lay out their labels
    // differently. One processEvents after show brings the layout up to date before the fit check.
    // The report name is the box's objectName plus the label, e.g. "TForm6b [File] Message7".
    for (const auto& [name, text] : texts) {
        for (QWidget* box :
             {static_cast<QWidget*>(Form6a.data()), static_cast<QWidget*>(Form6b.data())}) {
            box->findChild<QLabel*>("InfoLabel")->setText(text);
            box->show();
            QApplication::processEvents();
            ReportTextsThatDoNotFit(*box, box->objectName() + " " + name);
            box->hide();
        }
    }
}

} // namespace

// Settings and drives are set up before CreateFormStartup, because the forms created after it read
// them.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Only the output folder is required. Without it the program prints usage and exits with code
    // 2.
    if (argc < 2) {
        QTextStream(stderr) << "usage: lazarine_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    g_output = QDir(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the output folder, and any missing parents, when it does not exist.
    g_output.mkpath(".");
    QFile::remove(g_output.filePath("texts-that-do-not-fit.txt"));
    // The optional second argument is written as the DWORD "Language" under the settings key
    // before any form exists. atoi gives 0 for text that is not a number. If the key cannot be
    // opened, the stored language is left unchanged.
    if (argc > 2) {
        auto key =
            platform::RegistryKey::OpenOrCreate(platform::RegistryRoot::CurrentUser, kSettingsKey);
        if (key)
            key->WriteDword("Language", static_cast<std::uint32_t>(std::atoi(argv[2])));
    }
    platform::DriveTable::AttachFromEnvironment();
    CreateFormStartup(QApplication::applicationFilePath().toStdString());

    TForm1 main;
    Save(main, "TForm1-main");
    // With at least one drive listed, the first one is selected and its info is shown, so the
    // hover shots show a filled window.
    if (main.DriveList()->count() > 0) {
        main.DriveList()->setCurrentRow(0);
        main.InfoListClick();
    }
    // HoverButton forces the hover look for the shot. ResetHover clears it before the message
    // boxes, which are owned by main.
    main.SkinOf().HoverButton(main.ActionIcon(2));
    Save(main, "TForm1-main-hover");
    main.SkinOf().HoverButton(main.CloseButton());
    Save(main, "TForm1-main-close-hover");
    // The three 12-pixel title buttons, eight times enlarged.
    main.grab(QRect(262, 0, 52, 16))
        .scaled(52 * 8, 16 * 8)
        .save(g_output.filePath("TForm1-title-buttons-zoom.png"));
    main.SkinOf().ResetHover();

    // Creates the Form6a and Form6b boxes. Both are used below and by CheckMessageTexts.
    CreateMessageBoxes(&main);
    Form6a->InfoLabel()->setText(LangText("Drive", "Message2", "Please select a drive !"));
    SaveDialog(*Form6a, "TForm6a-information");
    Form6a->InfoLabel()->setText(
        LangText("Drive", "Message5", "The software supports only FAT and NTFS file systems !"));
    SaveDialog(*Form6a, "TForm6a-information-long");
    Form6a->InfoLabel()->setText(
        "12 " + LangText("File", "Message14", "file(s) restored !") + "\n3 " +
        LangText("File", "DamagedCount", "file(s) restored only in part !") + "\n1 " +
        LangText("File", "NotRestoredCount", "file(s) could not be restored !") + "\n" +
        InterruptedText() + "\nReport 2026.doc, photo.jpg, notes.txt " +
        LangText("File", "AndMore", "and %1 more").arg(1));
    // OfferList is on only for the summary shot and is switched off straight after, so later uses
    // of Form6a start without it.
    Form6a->OfferList(true);
    SaveDialog(*Form6a, "TForm6a-information-summary");
    Form6a->OfferList(false);
    Form6b->InfoLabel()->setText(LangText("File", "Message7", "Restore selected files ?"));
    Form6b->SkinOf().HoverButton(Form6b->Button1());
    SaveDialog(*Form6b, "TForm6b-confirmation");
    CheckMessageTexts();

    TForm3 viewer(&main);
    // Clear comes before each fill, so the second viewer shot does not keep the first shot's
    // lines.
    viewer.Clear();
    viewer.SetSummary(QStringLiteral("File: REPORT.TXT   Size: 18 432   (first cluster shown)"));
    // Thirty lines, more than the viewer shows at once. arg(i, 2) pads the number to width two,
    // giving " 1" to "30", and fills both %1 markers.
    for (int i = 1; i <= 30; ++i)
        viewer.AddLine(QStringLiteral("%1  Quarterly figures, line %1 of the recovered text "
                                      "document, wide enough to scroll sideways")
                           .arg(i, 2));
    viewer.SkinOf().HoverButton(viewer.Button1());
    SaveDialog(viewer, "TForm3-viewer");
    // A restore's files with problems, each with why.
    viewer.Clear();
    viewer.SetSummary(LangText("File", "ProblemList", "ProblemList") + " 12345");
    for (const char* key : {"NoDataFound", "NoReadableData", "Damaged", "PartialKept"})
        viewer.AddLine("Quarterly report 2025 (final).docx: " + LangText("File", key, key));
    SaveDialog(viewer, "TForm3-restore-problems");

    TForm4 options(&main);
    SaveDialog(options, "TForm4-options");
    TForm5 about(&main);
    SaveDialog(about, "TForm5-about");
    TForm7b hint(&main);
    SaveDialog(hint, "TForm7b-hint");
    TForm7c freeSpace(&main);
    SaveDialog(freeSpace, "TForm7c-free-space");

    TForm7a caution(&main);
    // tempBytes is 845 << 20, that is 845 × 1,048,576 = 886,046,720 bytes. BuildResultLines turns
    // these counts into three lines using the wording chosen for the language file.
    promo::ScanCounts counts;
    counts.fileTypes = 9;
    counts.comServers = 3;
    counts.history = 31;
    counts.tempBytes = 845ull << 20;
    const promo::ResultLines lines = promo::BuildResultLines(counts, ResultWordingOfLanguageFile());
    caution.ShowResults(QString::fromStdString(lines.line1), QString::fromStdString(lines.line2),
                        QString::fromStdString(lines.line3), false);
    SaveDialog(caution, "TForm7a-caution");
    TForm8a offer(&main);
    SaveDialog(offer, "TForm8a-exit-offer");
    TForm8b games(&main);
    games.SkinOf().HoverButton(games.Button1());
    SaveDialog(games, "TForm8b-games");

    // The FAT windows are saved for the first drive whose PrepareBrowse outcome is OpenBrowse, and
    // at most once. If no drive gives that outcome, no FAT shots are made.
    for (const std::string& drive : DriveStrings) {
        if (PrepareBrowse(drive) == DriveOutcome::OpenBrowse) {
            SaveFatWindows(main);
            break;
        }
    }

    // A plain widget with one row per extension: the 16×16 icon from FileTypeIcon in column 0 and
    // the extension text in column 1. The labels are owned through the layout set on icons.
    QWidget icons;
    icons.setWindowTitle("File-type icons");
    auto* grid = new QGridLayout(&icons);
    const QStringList extensions{".",    ".Dir",  ".txt", ".doc", ".xls", ".jpg", ".gif", ".mp3",
                                 ".wma", ".mpeg", ".avi", ".zip", ".rar", ".exe", ".qqq"};
    for (int i = 0; i < extensions.size(); ++i) {
        auto* picture = new QLabel;
        picture->setPixmap(FileTypeIcon(extensions[i]).pixmap(16, 16));
        grid->addWidget(picture, i, 0);
        grid->addWidget(new QLabel(extensions[i]), i, 1);
    }
    Save(icons, "FileTypeIcon-sheet");

    // The NTFS recovery windows (NtfsScreenshots.cpp).
    void SaveNtfsWindows(QWidget & main, const std::function<void(QWidget&, const QString&)>& save);
    // Save is passed in as a lambda because it sits in an anonymous namespace. The lambda centres
    // each NTFS window with no parent (nullptr) before saving it.
    SaveNtfsWindows(main, [](QWidget& window, const QString& name) {
        CentreWindow(&window, nullptr);
        Save(window, name);
    });
    return 0;
}
