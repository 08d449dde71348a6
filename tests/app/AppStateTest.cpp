// Start-up: folders, the settings written and read at start, language and help file choice.
#include "app/AppState.h"
#include "app/LanguageFile.h"
#include "platform/Registry.h"
#include "platform/ShellFolders.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/TestSupport.h"
#include "volume/ResultStore.h"

#include <gtest/gtest.h>

using namespace testsupport;
using platform::RegistryKey;
using platform::RegistryRoot;

namespace {

namespace fs = std::filesystem;

// A fresh user: home with a Desktop folder, empty settings store, program folder with the binary.
class StartupTest : public ::testing::Test {
protected:
    // Tests start-up: CreateFormStartup writes the settings values on a first start, reads them on
    // later ones, and picks the language file, help file and save folder from the settings store
    // and the Desktop folder. Each test builds a temporary root holding a home folder with a
    // Desktop, a program folder, a cache folder and a settings-store folder, all reached through
    // environment variables that the fixture's ScopedEnv members set. TearDown releases the shared
    // objects and the language file, so each Start in a test begins from nothing loaded;
    // parameterized suites vary the stored language and the shell-folder values.
    void SetUp() override {
        fs::create_directories(m_home / "Desktop");
        fs::create_directories(m_program);
    }
    void TearDown() override {
        ReleaseSharedObjects();
        ReleaseLanguageFile();
    }

    // Read-only, so a test can see what start-up wrote without creating the key; the optional is
    // empty when the key does not exist.
    std::optional<RegistryKey> SettingsKey() const {
        return RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, kSettingsKey);
    }
    // Creates the key so that values can be stored before Start reads them.
    std::optional<RegistryKey> WritableSettingsKey() const {
        return RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, kSettingsKey);
    }
    // The binary path need not exist; the first test shows that its folder becomes ProgramFolder.
    void Start() const { CreateFormStartup((m_program / "lazarine").string()); }

    TempDir m_root;
    // These paths are built from m_root, so they must stay declared after it; members are
    // initialized in declaration order.
    fs::path m_home = m_root / "home";
    fs::path m_program = m_root / "program";
    ScopedEnv m_homeEnv{"HOME", m_home.string()};
    ScopedEnv m_configEnv{"XDG_CONFIG_HOME", (m_home / ".config").string()};
    ScopedEnv m_cacheEnv{"XDG_CACHE_HOME", (m_root / "cache").string()};
    // Points the settings store into the temporary root; the first test finds the current-user
    // hive file there after Start.
    ScopedEnv m_registryEnv{"LAZARINE_REGISTRY_DIR", (m_root / "registry").string()};
};

TEST_F(StartupTest, FirstStartWritesTheSevenValues) {
    Start();
    auto key = SettingsKey();
    ASSERT_TRUE(key);
    const std::string saveDir = (m_home / "Desktop" / "Restored Files").string();
    EXPECT_EQ(key->ReadText("DisplayName"), "Tarnwick Lazarine");
    EXPECT_EQ(key->ReadText("Version"), "3.1");
    EXPECT_EQ(key->ReadDword("Language"), 1u);
    EXPECT_EQ(key->ReadText("SaveDir"), saveDir);
    EXPECT_EQ(key->ReadDword("ShowHint"), 1u);
    EXPECT_EQ(key->ReadDword("ShowLastWindow1"), 1u);
    EXPECT_EQ(key->ReadDword("ShowLastWindow2"), 1u);
    // Exactly seven values, so a first start writes nothing beyond those checked above.
    EXPECT_EQ(key->ValueNames().size(), 7u);
    EXPECT_TRUE(fs::exists(m_root / "registry" / "HKEY_CURRENT_USER.reg"));

    EXPECT_EQ(ProgramFolder, m_program.string());
    EXPECT_EQ(SaveDir, saveDir);
    EXPECT_EQ(TempFolder, (m_root / "cache" / "Temp").string());
    EXPECT_EQ(LocalSettingsFolder, (m_root / "cache").string());
    // Neither folder exists in this environment; only their paths are set.
    EXPECT_FALSE(fs::exists(WindowsFolder));
    EXPECT_FALSE(fs::exists(ProgramFilesFolder));
    EXPECT_EQ(WorkingTablesFolder, ProgramFolder);
    EXPECT_EQ(ResultStore->FileName(), (m_program / "find.ini").string());
    EXPECT_EQ(NameIndex->FileName(), (m_program / "opt.ini").string());
    EXPECT_TRUE(ShowHint && ShowLastWindow1 && ShowLastWindow2);
    // rfind with position 0 tests only whether the string starts with the scheme.
    EXPECT_EQ(HomePageLink.rfind("https://", 0), 0u);
    EXPECT_EQ(SupportMailLink.rfind("mailto:", 0), 0u);
    ASSERT_TRUE(LanguageFile);
    // No language file exists in the program folder, so Text returns its third argument, the
    // default.
    EXPECT_EQ(Text("Buttons", "Browse", "Browse"), "Browse");
}

TEST_F(StartupTest, StoredValuesAreReadAndNamesRewrittenAtEveryStart) {
    auto key = WritableSettingsKey();
    ASSERT_TRUE(key);
    key->WriteString("DisplayName", "Changed by hand");
    key->WriteString("Version", "0.9");
    key->WriteString("SaveDir", "/data/restore here");
    key->WriteDword("ShowHint", 0);
    key->WriteDword("ShowLastWindow1", 0);
    key->WriteDword("ShowLastWindow2", 7); // any non-zero value is true
    Start();
    // The display name and version are written again at every start, while the other values are
    // only read.
    EXPECT_EQ(key->ReadText("DisplayName"), "Tarnwick Lazarine");
    EXPECT_EQ(key->ReadText("Version"), "3.1");
    EXPECT_EQ(SaveDir, "/data/restore here");
    EXPECT_FALSE(ShowHint);
    EXPECT_FALSE(ShowLastWindow1);
    EXPECT_TRUE(ShowLastWindow2);
    EXPECT_EQ(key->ReadDword("ShowLastWindow2"), 7u); // read, not rewritten
}

TEST_F(StartupTest, ValueOfAnotherTypeKeepsTheDefaultAndStaysStored) {
    auto key = WritableSettingsKey();
    ASSERT_TRUE(key);
    // Both values have the wrong type, so they are ignored and left unchanged in the store.
    key->WriteString("Language", "3");
    key->WriteDword("SaveDir", 5);
    Start();
    EXPECT_EQ(Language, 1);
    EXPECT_EQ(LanguageFileName, "English.ini");
    EXPECT_EQ(SaveDir, (m_home / "Desktop" / "Restored Files").string());
    EXPECT_EQ(key->ReadText("Language"), "3");
    EXPECT_EQ(key->ReadDword("SaveDir"), 5u);
}

TEST_F(StartupTest, UnusableStoreStillGivesDefaultsAndTexts) {
    const auto blocker = m_root / "blocker";
    // The blocker is a regular file, so a store folder below it cannot be created and every read
    // and write fails.
    WriteFileBytes(blocker, {'x'});
    ScopedEnv env("LAZARINE_REGISTRY_DIR", (blocker / "registry").string());
    const std::string french = "[Buttons]\nBrowse=Parcourir\n";
    // The file is named English.ini but holds French text, showing that the language file is still
    // read from the program folder even though the store is unusable.
    WriteFileBytes(m_program / "English.ini", {french.begin(), french.end()});
    Start();
    EXPECT_EQ(Language, 1);
    EXPECT_TRUE(ShowHint);
    EXPECT_EQ(SaveDir, (m_home / "Desktop" / "Restored Files").string());
    EXPECT_EQ(Text("Buttons", "Browse", "Browse"), "Parcourir");
    // A key missing from the language file falls back to the default text.
    EXPECT_EQ(Text("Buttons", "Find", "Find"), "Find");
}

TEST_F(StartupTest, SettingWritersPersistForTheNextStart) {
    Start();
    EXPECT_TRUE(StoreSaveDir("/srv/restored"));
    EXPECT_TRUE(StoreShowHint(false));
    EXPECT_TRUE(StoreShowLastWindow1(false));
    EXPECT_EQ(SaveDir, "/srv/restored");
    EXPECT_FALSE(ShowHint);
    ReleaseSharedObjects();
    ReleaseLanguageFile();
    // After the release no language file is loaded, so the default comes back until the next
    // Start.
    EXPECT_EQ(Text("Buttons", "Browse", "Browse"), "Browse");
    Start();
    EXPECT_EQ(SaveDir, "/srv/restored");
    EXPECT_FALSE(ShowHint);
    EXPECT_FALSE(ShowLastWindow1);
    EXPECT_TRUE(ShowLastWindow2);
}

struct LanguageCase {
    std::uint32_t stored;
    const char* languageFile;
    const char* helpFile;
    const char* helpSection;
};

class LanguageChoiceTest : public StartupTest,
                           public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageChoiceTest, PicksLanguageAndHelpFile) {
    const auto& param = GetParam();
    ASSERT_TRUE(WritableSettingsKey()->WriteDword("Language", param.stored));
    // Every language file names itself, so the text shows which file was opened.
    for (const char* name :
         {"English.ini", "German.ini", "French.ini", "Spanish.ini", "Italian.ini"}) {
        const std::string text = std::string("[Buttons]\nBrowse=") + name + "\n";
        WriteFileBytes(m_program / name, {text.begin(), text.end()});
    }
    Start();
    // Kept as read even when out of range: 0xFFFFFFFF becomes -1 as a 32-bit signed value, and the
    // expectation is cast the same way.
    EXPECT_EQ(Language, static_cast<std::int32_t>(param.stored)); // kept as read
    EXPECT_EQ(LanguageFileName, param.languageFile);
    EXPECT_EQ(HelpFileName, param.helpFile);
    EXPECT_EQ(HelpSectionOf(Language), param.helpSection);
    // The section and key are given in lower case and still find [Buttons] Browse, so the lookup
    // ignores letter case.
    EXPECT_EQ(Text("buttons", "browse", "Browse"), param.languageFile);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LanguageChoiceTest,
    ::testing::Values(LanguageCase{1, "English.ini", "Lazarine.html", ""},
                      LanguageCase{2, "German.ini", "Lazarine.intl.html", "de"},
                      LanguageCase{3, "French.ini", "Lazarine.intl.html", "fr"},
                      LanguageCase{4, "Spanish.ini", "Lazarine.intl.html", "es"},
                      LanguageCase{5, "Italian.ini", "Lazarine.intl.html", "it"},
                      LanguageCase{0, "English.ini", "Lazarine.intl.html", ""},
                      LanguageCase{9, "English.ini", "Lazarine.intl.html", ""},
                      LanguageCase{0xFFFFFFFF, "English.ini", "Lazarine.intl.html", ""}));

struct ShellFolderCase {
    const char* name;
    std::string storedDesktop;     // empty: no Desktop value
    bool shellFoldersKey;          // the Shell Folders key exists
    bool desktopFolderExists;      // ~/Desktop exists
    std::string expectedBelowRoot; // SaveDir below the test root, or absolute when it starts "/"
};

// Prints only the case name, so failure messages show it instead of the raw bytes of the struct.
void PrintTo(const ShellFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellFolderFallbackTest : public StartupTest,
                                public ::testing::WithParamInterface<ShellFolderCase> {};

TEST_P(ShellFolderFallbackTest, SaveDirFollowsDesktop) {
    const auto& param = GetParam();
    if (!param.desktopFolderExists)
        fs::remove(m_home / "Desktop");
    if (param.shellFoldersKey) {
        auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, platform::kShellFoldersKey);
        ASSERT_TRUE(key);
        // A Personal value is always written with the key; the expectations show that SaveDir
        // never follows it.
        key->WriteString("Personal", "/somewhere");
        if (!param.storedDesktop.empty())
            key->WriteString("Desktop", param.storedDesktop);
    }
    Start();
    // An expectation starting with "/" is used as it is; any other is taken relative to the test
    // root.
    const std::string expected = param.expectedBelowRoot.front() == '/'
                                     ? param.expectedBelowRoot
                                     : (m_root / param.expectedBelowRoot).string();
    EXPECT_EQ(SaveDir, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellFolderFallbackTest,
    ::testing::Values(
        ShellFolderCase{"no_key", "", false, true, "home/Desktop/Restored Files"},
        ShellFolderCase{"key_without_desktop", "", true, true, "home/Desktop/Restored Files"},
        ShellFolderCase{"stored_desktop", "/x/My Desk", true, true, "/x/My Desk/Restored Files"},
        ShellFolderCase{"no_desktop_folder", "", false, false, "home/Restored Files"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(StartupTest, WindowsAndProgramFilesFoldersComeFromTheEnvironment) {
    // Only InitPaths runs here, so the two folders are shown to come straight from these
    // variables.
    ScopedEnv windows("LAZARINE_WINDOWS_DIR", "/mnt/win/Windows");
    ScopedEnv programs("LAZARINE_PROGRAM_FILES_DIR", "/mnt/win/Program Files");
    InitPaths((m_program / "lazarine").string());
    EXPECT_EQ(WindowsFolder, "/mnt/win/Windows");
    EXPECT_EQ(ProgramFilesFolder, "/mnt/win/Program Files");
}

} // namespace

// A settings file that is a folder (or otherwise unreadable) leaves the defaults; start-up goes on.
TEST_F(StartupTest, SettingsFileThatIsAFolderLeavesTheDefaults) {
    // A folder where the hive file should be cannot be read as settings; start-up keeps the
    // defaults and leaves the folder in place.
    fs::create_directories(m_root / "registry" / "HKEY_CURRENT_USER.reg");
    Start();
    EXPECT_EQ(Language, 1);
    EXPECT_TRUE(ShowHint && ShowLastWindow1 && ShowLastWindow2);
    EXPECT_TRUE(fs::is_directory(m_root / "registry" / "HKEY_CURRENT_USER.reg"));
}

// The language and help files are found beside a built program, and in the data folder of an
// installed one (bin/ beside share/tarnwick-lazarine/), with nothing of the build baked in.
TEST(ProgramFilesTest, FoundBesideTheProgramOrInTheInstalledDataFolder) {
    TempDir root;
    const fs::path build = root / "build" / "bin";
    const fs::path bin = root / "usr" / "bin";
    const fs::path data = root / "usr" / "share" / "tarnwick-lazarine";
    for (const fs::path& folder : {build, bin, data})
        fs::create_directories(folder);
    WriteFileBytes(build / "English.ini", {});
    WriteFileBytes(data / "English.ini", {});
    // A folder holding English.ini is used as it is; bin without one maps to the data folder below
    // share beside it, and a folder with neither is returned unchanged.
    EXPECT_EQ(ProgramFilesFolderOf(build.string()), build.string());
    EXPECT_EQ(ProgramFilesFolderOf(bin.string()), data.string());
    const fs::path bare = root / "bare";
    fs::create_directories(bare);
    EXPECT_EQ(ProgramFilesFolderOf(bare.string()), bare.string());
}
