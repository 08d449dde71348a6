// Application-wide state computed at start: folders, settings, links and the shared lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LanguageFileReader;

// Folders (host paths, native separators).
extern std::string ProgramFolder;
extern std::string SaveDir;
extern std::string TempFolder;
extern std::string WindowsFolder;
extern std::string ProgramFilesFolder;
extern std::string LocalSettingsFolder;

// Settings.
extern std::int32_t Language;
extern bool ShowHint;
// A restore also writes its report beside the restored files (off unless the user turns it on).
extern bool WriteRestoreReport;
extern bool ShowLastWindow1;
extern bool ShowLastWindow2;

// Links (settings of the build).
extern std::string HomePageLink;
extern std::string SupportMailLink;
extern std::string ProductPageLink;
extern std::string BannerLink;

// Chosen at start from `Language`.
extern std::string LanguageFileName; // "English.ini", ...
extern std::string HelpFileName;     // "Lazarine.html" or "Lazarine.intl.html"

// Shared string lists.
extern std::vector<std::string> DriveStrings;

// The open language file (never null after CreateFormStartup).
extern std::unique_ptr<LanguageFileReader> LanguageFile;

// Registry key of the settings under HKEY_CURRENT_USER.
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\Tarnwick\\Lazarine";
inline constexpr const char* kDisplayName = "Tarnwick Lazarine";
inline constexpr const char* kVersion = "3.1";

// The language file for a `Language` value: 1 English.ini ... 5 Italian.ini, else English.ini.
std::string ChooseLanguageFileName(std::int32_t language);
// The help document: "Lazarine.html" when `language` is exactly 1, else "Lazarine.intl.html".
std::string ChooseHelpFileName(std::int32_t language);
// The section of the international help that speaks `language` ("de" for 2 ... "it" for 5);
// empty for any other value, whose help opens at its top.
std::string HelpSectionOf(std::int32_t language);

// The folder of the program's language and help files: the executable's own folder when it holds
// them (a build), else the installed data folder beside it (`../share/tarnwick-lazarine` from
// the installed executable), else the executable's folder.
std::string ProgramFilesFolderOf(const std::string& executableFolder);

// Computes the six folders. `executablePath` is the program's own path.
void InitPaths(const std::string& executablePath);

// The start-up work of the main window's creation: InitPaths, shared lists, working tables,
// settings (written when absent, DisplayName and Version always), links, language and help file
// choice, language file. Never fails: an unusable settings store leaves the defaults.
void CreateFormStartup(const std::string& executablePath);

// Releases the shared lists and working tables (the language file stays until ReleaseLanguageFile).
void ReleaseSharedObjects();
void ReleaseLanguageFile();

// Setting writers used by the windows (options Save, hint and exit-offer check boxes).
bool StoreSaveDir(const std::string& folder);
bool StoreShowHint(bool value);
bool StoreWriteRestoreReport(bool value);
bool StoreShowLastWindow1(bool value);

// Text lookup in the open language file; the default when no file is open.
std::string Text(const std::string& section, const std::string& key, const std::string& fallback);
