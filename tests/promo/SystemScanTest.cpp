// The system scan over a fixture settings store and fixture Windows, Program Files and Local
// Settings folders: each count rule, command-line normalizing, folder sizes, stop requests.
#include "promo/SystemScan.h"
#include "platform/Registry.h"
#include "promo/TBrightfixThread.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using promo::ScanCounts;
using promo::ScanPoint;

// Ends with "]\n", so it completes a key line right after "[ROOT\". kUninstall ends with a
// backslash instead, so a subkey name and "]\n" must follow it.
constexpr const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n";
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A machine: the three store files and the three host folders, all in a fresh folder.
class Machine {
public:
    // m_root is declared first, so the temporary folder exists when the store variable is pointed
    // at its "registry" subfolder.
    Machine() : m_registry("LAZARINE_REGISTRY_DIR", (m_root / "registry").string()) {
        for (const char* folder : {"registry", "windows", "program files", "local"})
            fs::create_directories(m_root / folder);
    }

    // Adds the export header in front of the body, so bodies hold only key and value lines. An
    // empty body gives a file with no keys.
    void Store(const char* rootName, const std::string& body) {
        std::ofstream(m_root / "registry" / (std::string(rootName) + ".reg"), std::ios::binary)
            << "Windows Registry Editor Version 5.00\n\n"
            << body;
    }
    // Creates an empty file (and its folders) at a path relative to the machine's folder.
    fs::path Touch(const std::string& relativePath) {
        const fs::path path = m_root / relativePath;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "x";
        return path;
    }
    const fs::path& Root() const { return m_root.Path(); }
    // The fields are in the order windows, program files, local. The tests read the first one back
    // as ScanFolders::windows.
    promo::ScanFolders Folders() const {
        return {(m_root / "windows").string(), (m_root / "program files").string(),
                (m_root / "local").string()};
    }

private:
    testsupport::TempDir m_root;
    ScopedEnv m_registry;
};

// Makes count text values with distinct names, e.g. Values("r", 2) gives "r0"="entry" and
// "r1"="entry".
std::string Values(const char* prefix, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "\"" + std::string(prefix) + std::to_string(i) + "\"=\"entry\"\n";
    return lines;
}

// One counting rule under test: the bodies of the three store files, the files to create, which
// counter to check, and its expected value.
struct CountCase {
    const char* name;
    std::string classesRoot;
    std::string localMachine;
    std::string currentUser;
    std::vector<const char*> files;
    // A pointer to a ScanCounts member, so the single test below can check any counter through
    // (*counts).*counter.
    std::int32_t ScanCounts::*counter;
    std::int32_t expected;
};

void PrintTo(const CountCase& row, std::ostream* out) {
    *out << row.name;
}

class CountRule : public testing::TestWithParam<CountCase> {};

TEST_P(CountRule, CountsOnlyBrokenEntries) {
    const CountCase& param = GetParam();
    Machine machine;
    machine.Store("HKEY_CLASSES_ROOT", param.classesRoot);
    machine.Store("HKEY_LOCAL_MACHINE", param.localMachine);
    machine.Store("HKEY_CURRENT_USER", param.currentUser);
    for (const char* file : param.files)
        machine.Touch(file);
    promo::SystemScan scan(machine.Folders(), {});
    const auto counts = scan.Run();
    ASSERT_TRUE(counts);
    EXPECT_EQ((*counts).*param.counter, param.expected);
    // RegistrySum must leave out history: the History case expects 31 here with only history set.
    // The sum therefore equals expected only when no other counter moved.
    EXPECT_EQ(counts->RegistrySum() + counts->history, param.expected) << "other counters moved";
}

// Expected counts traced: FileTypes 1, only .abc (TXTFILE matches txtfile by case; nodot is not an
// extension). ComServers 1, only {3}. {7} is found as Plugin.dll under another Program Files
// folder, and {4} has a drive letter. RunEntries 2, Missing and Gone. Uninstall 2, Neither and
// Gone. History 31 = 26 RunMRU + 2 TypedURLs + 3 OpenSaveMRU; Deeper's 4 are left out.
INSTANTIATE_TEST_SUITE_P(
    SystemScan, CountRule,
    testing::Values(
        // A missing class is counted once; no class name (whatever else the key holds) never.
        CountCase{"FileTypes",
                  "[HKEY_CLASSES_ROOT\\.abc]\n@=\"AbcFile.Gone\"\n"
                  "[HKEY_CLASSES_ROOT\\.txt]\n@=\"TXTFILE\"\n"
                  "[HKEY_CLASSES_ROOT\\txtfile]\n"
                  "[HKEY_CLASSES_ROOT\\.typed]\n\"Content Type\"=\"text/plain\"\n"
                  "[HKEY_CLASSES_ROOT\\.withsub\\ShellNew]\n"
                  "[HKEY_CLASSES_ROOT\\.number]\n@=dword:00000001\n"
                  "[HKEY_CLASSES_ROOT\\nodot]\n@=\"Missing.Class\"\n",
                  "",
                  "",
                  {},
                  &ScanCounts::fileTypes,
                  1},
        // Found at its path, below System32, or by its name anywhere below either folder.
        CountCase{"ComServers",
                  "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n"
                  "@=\"%SystemRoot%\\\\System32\\\\real.dll\"\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{2}\\InprocServer32]\n@=\"bare.dll\"\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{3}\\InprocServer32]\n@=\"gone.dll\"\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{4}\\InprocServer32]\n"
                  "@=\"C:\\\\WINDOWS\\\\system32\\\\foreign.dll\"\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{5}]\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{6}\\InprocServer32]\n@=\"sys32only.dll\"\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{7}\\InprocServer32]\n"
                  "@=\"%ProgramFiles%\\\\Vendor\\\\plugin.dll\"\n",
                  "",
                  "",
                  {"windows/system32/Real.dll", "windows/Fonts/BARE.DLL",
                   "windows/System32/sys32only.dll", "program files/Other/Plugin.dll"},
                  &ScanCounts::comServers,
                  1},
        // RUNDLL32 never; a missing program with a switch after "/" once; the token and the
        // System and System32 folders found whatever the letter case; a drive-letter path and a
        // number passed over.
        CountCase{"RunEntries",
                  "",
                  std::string("[HKEY_LOCAL_MACHINE\\") + kRun +
                      "\"Quoted\"=\"\\\"%ProgramFiles%\\\\My App\\\\app.exe\\\" /tray\"\n"
                      "\"Missing\"=\"\\\"%ProgramFiles%\\\\My App\\\\gone.exe\\\"\"\n",
                  std::string("[HKEY_CURRENT_USER\\") + kRun +
                      "\"Dll\"=\"rundll32.exe gone.dll,Start\"\n"
                      "\"Gone\"=\"gone.exe /background\"\n"
                      "\"Token\"=\"%SystemRoot%\\\\system32\\\\tray.exe -min\"\n"
                      "\"Bare\"=\"helper.exe\"\n"
                      "\"Number\"=dword:00000001\n"
                      "\"Foreign\"=\"C:\\\\Program Files\\\\Tool\\\\tool.exe\"\n",
                  {"windows/SYSTEM32/Tray.exe", "windows/system/HELPER.EXE",
                   "program files/My App/app.exe"},
                  &ScanCounts::runEntries,
                  2},
        // Counted: neither value, a missing program. Not counted: a program found through the
        // text before a blank, MSIEXEC, a value that is not text, a drive-letter path.
        CountCase{"Uninstall",
                  "",
                  std::string("[HKEY_LOCAL_MACHINE\\") + kUninstall + "Unquoted]\n" +
                      "\"UninstallString\"=\"%ProgramFiles%\\\\Tool Box\\\\uninst.exe REMOVE "
                      "ALL\"\n" +
                      "[HKEY_LOCAL_MACHINE\\" + kUninstall + "Neither]\n" +
                      "\"DisplayName\"=\"Nothing to run\"\n" + "[HKEY_LOCAL_MACHINE\\" +
                      kUninstall + "Msi]\n" + "\"UninstallString\"=\"MsiExec.exe /X{1234}\"\n" +
                      "[HKEY_LOCAL_MACHINE\\" + kUninstall + "NotText]\n" +
                      "\"UninstallString\"=dword:00000001\n" + "[HKEY_LOCAL_MACHINE\\" +
                      kUninstall + "Gone]\n" +
                      "\"UninstallString\"=\"\\\"%ProgramFiles%\\\\Gone\\\\uninst.exe\\\"\"\n" +
                      "[HKEY_LOCAL_MACHINE\\" + kUninstall + "QuietOnly]\n" +
                      "\"QuietUninstallString\"=\"%ProgramFiles%\\\\Tool Box\\\\uninst.exe "
                      "/quiet\"\n" +
                      "[HKEY_LOCAL_MACHINE\\" + kUninstall + "Foreign]\n" +
                      "\"UninstallString\"=\"C:\\\\Program Files\\\\Other\\\\uninstall.exe\"\n",
                  "",
                  {"program files/Tool Box/uninst.exe"},
                  &ScanCounts::uninstall,
                  2},
        // Every value of a listed key, the default value included; subkeys and missing keys add
        // nothing.
        CountCase{"History",
                  "",
                  "",
                  "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                  "RunMRU]\n" +
                      Values("r", 26) +
                      "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                      "Explorer\\RunMRU\\Deeper]\n" +
                      Values("d", 4) +
                      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedURLs]\n"
                      "@=\"default\"\n\"url1\"=\"https://example.com/\"\n"
                      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                      "Explorer\\ComDlg32\\OpenSaveMRU\\*]\n" +
                      Values("s", 3),
                  {},
                  &ScanCounts::history,
                  31}),
    [](const testing::TestParamInfo<CountCase>& row) { return std::string(row.param.name); });

// Markers replace %SystemRoot% and %ProgramFiles% only when a backslash follows.
// "%SystemRoot%tray.exe" stays as it is, apart from upper-casing.
TEST(SystemScan, NormalizeCommandKeepsTheProgramPath) {
    const std::string windows = std::string(promo::kWindowsMarker) + "\\";
    const struct {
        const char* command;
        std::string path;
    } cases[] = {
        {"  \"C:\\Program Files\\App\\app.exe\" /s\t", "C:\\PROGRAM FILES\\APP\\APP.EXE"},
        {"\"C:\\Odd \"\"Name\"\"\\a.exe\" -x", "C:\\ODD \"NAME\"\\A.EXE"},
        {"\"\" tail", "\"\" TAIL"},
        {"\"C:\\unclosed\\a.exe", "C:\\UNCLOSED\\A.EXE"},
        {"gone.exe /background /q", "GONE.EXE /BACKGROUND "},
        {"%SystemRoot%\\tray.exe -min", windows + "TRAY.EXE "},
        {"c:\\my-tools\\setup.dll", "C:\\MY-TOOLS\\SETUP.DLL"},
        {"c:\\a.exe run-fast", "C:\\A.EXE RUN"},
        {"%ProgramFiles%\\x.exe %SystemRoot%\\y",
         std::string(promo::kProgramFilesMarker) + "\\X.EXE " + windows + "Y"},
        {"%SystemRoot%tray.exe", "%SYSTEMROOT%TRAY.EXE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(promo::NormalizeCommand(c.command), c.path) << c.command;
}

TEST(SystemScan, TemporaryFoldersAreAddedWholeAndLinksAreNotFollowed) {
    Machine machine;
    fs::create_directories(machine.Root() / "local/Temp/deep");
    // 5ull << 30 is 5 GiB. The folder walk adds sizes without needing the file's blocks read.
    testsupport::CreateSizedFile(machine.Root() / "local/Temp/deep/big.bin", 5ull << 30);
    fs::create_directories(machine.Root() / "local/Temporary Internet Files");
    testsupport::CreateSizedFile(machine.Root() / "local/Temporary Internet Files/page.htm",
                                 1ull << 20);
    // A loop back up the tree and a link to the big file would count again if followed.
    fs::create_directory_symlink("..", machine.Root() / "local/Temp/deep/loop");
    fs::create_symlink(machine.Root() / "local/Temp/deep/big.bin",
                       machine.Root() / "local/Temp/again.bin");
    fs::create_directory_symlink("..", machine.Root() / "windows/loop");

    promo::SystemScan scan(machine.Folders(), {});
    const auto counts = scan.Run();
    ASSERT_TRUE(counts);
    // The looped directory link and the link to big.bin would add the file again if followed; only
    // one copy is counted.
    EXPECT_EQ(counts->tempBytes, 5ull << 30);
    EXPECT_EQ(counts->cacheBytes, 1ull << 20);
    // 5 GiB of temporary files plus 1 MiB of cache is 5120 + 1 = 5121 MiB in the third line. The
    // registry and history lines are empty because those counts are zero.
    EXPECT_EQ(promo::BuildResultLines(*counts, {}),
              (promo::ResultLines{"", "", "More than 5121 Mb of temporary files"}));
    EXPECT_FALSE(counts->ShowsCautionWindow());
    // Name lists are built only when a COM server needs a search by name; here there is none.
    EXPECT_FALSE(scan.NameListsBuilt()) << "no COM server needed the name lists";
}

TEST(SystemScan, ResultLinesAndTheCautionWindowFollowTheCounts) {
    ScanCounts registry;
    registry.fileTypes = 2;
    registry.uninstall = 1;
    ScanCounts history;
    history.history = 26;
    // 1048575 bytes, one short of a megabyte.
    history.tempBytes = (1ull << 20) - 1; // below one megabyte: no third line
    const promo::ResultWording german{"Fehler", "Einträge", "Mehr als", "an Dateien"};
    // The registry counts are summed (2 + 1 = 3) and use the first given word. With default
    // wording, history shows "26 items to clean (Windows Registry)".
    EXPECT_EQ(promo::BuildResultLines(registry, german), (promo::ResultLines{"3 Fehler", "", ""}));
    EXPECT_EQ(promo::BuildResultLines(history, {}),
              (promo::ResultLines{"", "26 items to clean (Windows Registry)", ""}));
    // Any registry or history count shows the caution window; all zero counts do not.
    EXPECT_TRUE(registry.ShowsCautionWindow());
    EXPECT_TRUE(history.ShowsCautionWindow());
    EXPECT_FALSE(ScanCounts{}.ShowsCautionWindow());
}

// A command path that cannot be looked at here is never called broken.
TEST(SystemScan, PathsOutsideTheTwoFoldersCannotBeTested) {
    Machine machine;
    machine.Touch("windows/System32/Here.dll");
    promo::SystemScan scan(machine.Folders(), {});
    const std::string windows = machine.Folders().windows;
    // A marker path with trailing blanks, or a host path in another letter case, finds the file. A
    // folder (SYSTEM32) or a bare name that is not found is Missing.
    EXPECT_EQ(scan.Probe(std::string(promo::kWindowsMarker) + "\\SYSTEM32\\HERE.DLL  "),
              promo::FileTest::Exists);
    EXPECT_EQ(scan.Probe(windows + "/system32/here.dll"), promo::FileTest::Exists);
    EXPECT_EQ(scan.Probe(std::string(promo::kWindowsMarker) + "\\SYSTEM32"),
              promo::FileTest::Missing);
    EXPECT_EQ(scan.Probe("GONE.DLL"), promo::FileTest::Missing);
    // A drive-letter path, a host path outside the two folders, and a path climbing out with ".."
    // can't be checked, so they are never called broken.
    EXPECT_EQ(scan.Probe("C:\\WINDOWS\\HERE.DLL"), promo::FileTest::Untestable);
    EXPECT_EQ(scan.Probe("/usr/lib/gone.so"), promo::FileTest::Untestable);
    EXPECT_EQ(scan.Probe(std::string(promo::kProgramFilesMarker) + "\\..\\X"),
              promo::FileTest::Untestable);

    // With the Windows folder not present, even a marker path can't be checked.
    promo::SystemScan unset({"/nonexistent/windows", "/nonexistent/pf", ""}, {});
    EXPECT_EQ(unset.Probe(std::string(promo::kWindowsMarker) + "\\GONE.DLL"),
              promo::FileTest::Untestable);
}

// Every test point, reached on a machine that needs the name lists and has temporary files.
class StopAt : public testing::TestWithParam<ScanPoint> {};

TEST_P(StopAt, HandsNothingOver) {
    Machine machine;
    // The missing class, the missing COM server and the temporary file make the run reach every
    // point, the name-list builds included.
    machine.Store("HKEY_CLASSES_ROOT",
                  "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Gone.Class\"\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n@=\"gone.dll\"\n");
    machine.Touch("windows/System32/a.dll");
    machine.Touch("program files/App/b.exe");
    machine.Touch("local/Temp/c.tmp");

    int handOvers = 0;
    std::vector<ScanPoint> seen;
    // Set after construction because the callback needs the thread. The callback runs only after
    // start(), when self is already filled in.
    TBrightfixThread* self = nullptr;
    TBrightfixThread thread(machine.Folders(), {}, [&](ScanPoint point) {
        seen.push_back(point);
        if (point == GetParam())
            self->RequestStop();
    });
    self = &thread;
    // A direct connection runs the slot on the worker thread, so the count is final once wait()
    // returns, with no event loop needed here.
    QObject::connect(
        &thread, &TBrightfixThread::ResultsReady, &thread, [&] { ++handOvers; },
        Qt::DirectConnection);
    EXPECT_FALSE(thread.ScanDone());
    thread.start();
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_TRUE(thread.ScanDone());
    EXPECT_EQ(handOvers, 0);
    ASSERT_FALSE(seen.empty());
    // The last point seen must be the one where the stop was asked for, so the run checks for a
    // stop at each point and stops there.
    EXPECT_EQ(seen.back(), GetParam()) << "point not reached, or the run went on after the stop";
}

INSTANTIATE_TEST_SUITE_P(SystemScan, StopAt,
                         testing::Values(ScanPoint::InsideWalk, ScanPoint::WindowsNames,
                                         ScanPoint::ProgramFileNames, ScanPoint::FileTypes,
                                         ScanPoint::ComServers, ScanPoint::StartupAndUninstall,
                                         ScanPoint::History, ScanPoint::TemporaryFolders,
                                         ScanPoint::HandOver),
                         [](const testing::TestParamInfo<ScanPoint>& row) {
                             // Gives each test run a name from the point's enum number, e.g.
                             // "Point0".
                             return "Point" + std::to_string(int(row.param));
                         });

TEST(SystemScan, UnstoppedRunHandsItsLinesOverOnce) {
    Machine machine;
    // The missing COM server makes the first line "1 items to fix". The two ArcHistory values make
    // the second line "2 items to clean". No temporary files leave the third line empty.
    machine.Store("HKEY_CLASSES_ROOT",
                  "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n@=\"gone.dll\"\n");
    machine.Store("HKEY_CURRENT_USER",
                  "[HKEY_CURRENT_USER\\SOFTWARE\\WinRAR\\ArcHistory]\n" + Values("a", 2));
    machine.Touch("windows/System32/a.dll");

    QStringList lines;
    bool shown = false;
    TBrightfixThread thread(machine.Folders(), {});
    QObject::connect(
        &thread, &TBrightfixThread::ResultsReady, &thread,
        [&](const QString& one, const QString& two, const QString& three, bool show) {
            lines << one << two << three;
            shown = show;
        },
        Qt::DirectConnection);
    thread.start();
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_TRUE(thread.ScanDone());
    EXPECT_EQ(lines, (QStringList{"1 items to fix (Windows Registry)",
                                  "2 items to clean (Windows Registry)", ""}));
    // Any nonzero count asks for the caution window, so the flag handed over is true.
    EXPECT_TRUE(shown);
}

} // namespace
