// Application-wide state and the start-up work of the main window.
//
// Host folders replace the Windows ones: SaveDir is the desktop folder + "/Restored Files" and
// TempFolder the cache folder + "/Temp". Where Windows falls back to "C:", the desktop's own
// folders serve (see platform/ShellFolders.h): a missing Desktop value gives the XDG desktop
// folder (the home folder when that does not exist), a missing Local Settings value ~/.cache.
#include "app/AppState.h"
#include "app/LanguageFile.h"
#include "platform/Registry.h"
#include "platform/ShellFolders.h"
#include "volume/ResultStore.h"

#include <filesystem>

#ifndef LAZARINE_HOME_PAGE_LINK
#define LAZARINE_HOME_PAGE_LINK "https://tarnwick.example/"
#endif
#ifndef LAZARINE_SUPPORT_MAIL_LINK
#define LAZARINE_SUPPORT_MAIL_LINK "mailto:support@tarnwick.example"
#endif
#ifndef LAZARINE_PRODUCT_PAGE_LINK
#define LAZARINE_PRODUCT_PAGE_LINK "https://tarnwick.example/brightfix"
#endif
#ifndef LAZARINE_BANNER_LINK
#define LAZARINE_BANNER_LINK "https://tarnwick.example/lazarine"
#endif

std::string ProgramFolder;
std::string SaveDir;
std::string TempFolder;
std::string WindowsFolder;
std::string ProgramFilesFolder;
std::string LocalSettingsFolder;

std::int32_t Language = 1;
bool ShowHint = true;
bool WriteRestoreReport = false;
bool ShowLastWindow1 = true;
bool ShowLastWindow2 = true;

std::string HomePageLink;
std::string SupportMailLink;
std::string ProductPageLink;
std::string BannerLink;

std::string LanguageFileName = "English.ini";
std::string HelpFileName = "Lazarine.html";

std::vector<std::string> DriveStrings;

std::unique_ptr<LanguageFileReader> LanguageFile;

namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;

std::string JoinHostPath(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

std::string ExecutableFolder(const std::string& executablePath) {
    std::error_code error;
    fs::path path = fs::absolute(executablePath, error);
    if (error)
        path = executablePath;
    path = path.lexically_normal();
    return path.has_parent_path() ? path.parent_path().string() : fs::current_path(error).string();
}

// A value stored with another registry type than the setting's is left alone: the setting keeps
// its default and the stored value is not overwritten (it may be a hand edit worth keeping).
void LoadDword(RegistryKey& key, const char* name, std::int32_t& setting) {
    if (!key.ValueExists(name)) {
        key.WriteDword(name, static_cast<std::uint32_t>(setting));
        return;
    }
    if (const auto value = key.ReadDword(name))
        setting = static_cast<std::int32_t>(*value);
}

void LoadBoolean(RegistryKey& key, const char* name, bool& setting) {
    std::int32_t number = setting ? 1 : 0;
    LoadDword(key, name, number);
    setting = number != 0;
}

void LoadString(RegistryKey& key, const char* name, std::string& setting) {
    if (!key.ValueExists(name)) {
        key.WriteString(name, setting);
        return;
    }
    if (auto value = key.ReadText(name))
        setting = std::move(*value);
}

void LoadSettings() {
    auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, kSettingsKey);
    if (!key)
        return; // an unusable store leaves the defaults; start-up goes on
    key->WriteString("DisplayName", kDisplayName);
    key->WriteString("Version", kVersion);
    LoadDword(*key, "Language", Language);
    LoadString(*key, "SaveDir", SaveDir);
    LoadBoolean(*key, "ShowHint", ShowHint);
    // Written only when the options window saves it: the first start writes its seven values.
    if (const auto report = key->ReadDword("WriteRestoreReport"))
        WriteRestoreReport = *report != 0;
    LoadBoolean(*key, "ShowLastWindow1", ShowLastWindow1);
    LoadBoolean(*key, "ShowLastWindow2", ShowLastWindow2);
}

bool StoreDword(const char* name, std::uint32_t value) {
    auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, kSettingsKey);
    return key && key->WriteDword(name, value);
}

} // namespace

std::string ChooseLanguageFileName(std::int32_t language) {
    switch (language) {
    case 2:
        return "German.ini";
    case 3:
        return "French.ini";
    case 4:
        return "Spanish.ini";
    case 5:
        return "Italian.ini";
    default:
        return "English.ini";
    }
}

std::string ChooseHelpFileName(std::int32_t language) {
    return language == 1 ? "Lazarine.html" : "Lazarine.intl.html";
}

std::string HelpSectionOf(std::int32_t language) {
    static const char* const kSections[] = {"de", "fr", "es", "it"};
    return language >= 2 && language <= 5 ? kSections[language - 2] : "";
}

std::string ProgramFilesFolderOf(const std::string& executableFolder) {
    std::error_code error;
    if (fs::exists(fs::path(executableFolder) / "English.ini", error))
        return executableFolder;
    const fs::path installed =
        (fs::path(executableFolder) / LAZARINE_INSTALLED_DATA_FOLDER).lexically_normal();
    return fs::is_directory(installed, error) ? installed.string() : executableFolder;
}

void InitPaths(const std::string& executablePath) {
    ProgramFolder = ProgramFilesFolderOf(ExecutableFolder(executablePath));
    SaveDir = JoinHostPath(platform::ReadShellFolder("Desktop").value_or(platform::DesktopFolder()),
                           "Restored Files");
    const std::string localSettings =
        platform::ReadShellFolder("Local Settings").value_or(platform::CacheFolder());
    TempFolder = JoinHostPath(localSettings, "Temp");
    WindowsFolder = platform::WindowsFolderPath();
    ProgramFilesFolder = platform::ProgramFilesFolderPath();
    LocalSettingsFolder = localSettings;
}

void CreateFormStartup(const std::string& executablePath) {
    InitPaths(executablePath);
    DriveStrings.clear();
    WorkingTablesFolder = ProgramFolder;
    ReopenTable(ResultStore, WorkingTablePath("find.ini"));
    ReopenTable(NameIndex, WorkingTablePath("opt.ini"));

    Language = 1;
    ShowHint = true;
    WriteRestoreReport = false;
    ShowLastWindow1 = true;
    ShowLastWindow2 = true;
    LoadSettings();

    HomePageLink = LAZARINE_HOME_PAGE_LINK;
    SupportMailLink = LAZARINE_SUPPORT_MAIL_LINK;
    ProductPageLink = LAZARINE_PRODUCT_PAGE_LINK;
    BannerLink = LAZARINE_BANNER_LINK;

    LanguageFileName = ChooseLanguageFileName(Language);
    HelpFileName = ChooseHelpFileName(Language);
    LanguageFile =
        std::make_unique<LanguageFileReader>(JoinHostPath(ProgramFolder, LanguageFileName));
}

void ReleaseSharedObjects() {
    DriveStrings.clear();
    // Released without writing back: whatever reaches disk was written where it changed.
    ResultStore = std::make_unique<IniTable>();
    NameIndex = std::make_unique<IniTable>();
}

void ReleaseLanguageFile() {
    LanguageFile.reset();
}

bool StoreSaveDir(const std::string& folder) {
    SaveDir = folder;
    auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, kSettingsKey);
    return key && key->WriteString("SaveDir", folder);
}

bool StoreShowHint(bool value) {
    ShowHint = value;
    return StoreDword("ShowHint", value ? 1 : 0);
}

bool StoreWriteRestoreReport(bool value) {
    WriteRestoreReport = value;
    return StoreDword("WriteRestoreReport", value ? 1 : 0);
}

bool StoreShowLastWindow1(bool value) {
    ShowLastWindow1 = value;
    return StoreDword("ShowLastWindow1", value ? 1 : 0);
}

std::string Text(const std::string& section, const std::string& key, const std::string& fallback) {
    return LanguageFile ? LanguageFile->ReadString(section, key, fallback) : fallback;
}
