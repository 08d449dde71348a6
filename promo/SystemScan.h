// The system scan: counts broken registry entries, history-list entries and the size of the
// temporary folders. Reads the settings store and the host file system; changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace promo {

// The host folders a run looks at (native paths; any may name a folder that does not exist).
struct ScanFolders {
    std::string windows;
    std::string programFiles;
    std::string localSettings; // may be empty: the temporary folders are then taken from "/"
};

struct ScanCounts {
    std::int32_t fileTypes = 0;
    std::int32_t comServers = 0;
    std::int32_t runEntries = 0;
    std::int32_t uninstall = 0;
    std::int32_t history = 0;
    std::uint64_t cacheBytes = 0; // Temporary Internet Files
    std::uint64_t tempBytes = 0;  // Temp

    std::int64_t RegistrySum() const {
        return std::int64_t(fileTypes) + comServers + runEntries + uninstall;
    }
    std::uint64_t Megabytes() const { return (cacheBytes + tempBytes) >> 20; }
    // The caution window is shown for registry findings only, never for temporary files alone.
    bool ShowsCautionWindow() const { return RegistrySum() + history > 0; }
};

// The four language texts of the result lines (English defaults).
struct ResultWording {
    std::string result1 = "items to fix (Windows Registry)";
    std::string result2 = "items to clean (Windows Registry)";
    std::string result3 = "More than";
    std::string result4 = "of temporary files";
};

struct ResultLines {
    std::string line1; // registry sum
    std::string line2; // history entries
    std::string line3; // megabytes of temporary files
    bool operator==(const ResultLines&) const = default;
};

// The three result lines; a line whose number is 0 is empty.
ResultLines BuildResultLines(const ScanCounts& counts, const ResultWording& wording);

// Where a run asks whether it should stop.
enum class ScanPoint {
    InsideWalk,       // every folder entry of a file walk
    WindowsNames,     // after the names below the Windows folder were collected
    ProgramFileNames, // after the names below the Program Files folder were collected
    FileTypes,
    ComServers,
    StartupAndUninstall,
    History,
    TemporaryFolders,
    HandOver, // just before the results are handed over
};

// Answers whether a stop was requested; asked at every point above.
using StopCheck = std::function<bool(ScanPoint)>;

// Outcome of testing for a file named by a registry command.
enum class FileTest {
    Exists,
    Missing,
    Untestable, // a drive-letter path, or one outside the Windows and Program Files folders
};

// "%SYSTEMROOT%\" and "%PROGRAMFILES%\" (first occurrence each, after upper-casing) stand for
// these markers in a command path until a file test maps them to the host folders, so the
// folders' own "/" and "-" never meet the switch rules.
inline constexpr const char* kWindowsMarker = "<WINDOWS>";
inline constexpr const char* kProgramFilesMarker = "<PROGRAMFILES>";

// Upper-cases (ASCII) and replaces the two folder tokens by their markers.
std::string ExpandFolderTokens(const std::string& text);
// The file path of a registry command line: trimmed, upper-cased, tokens expanded, quotes and
// switches ("/..." and "-..." after ".EXE") cut off.
std::string NormalizeCommand(const std::string& command);

// One run of the system scan. Not shared between threads: the thread that runs it owns it.
class SystemScan {
public:
    SystemScan(ScanFolders folders, StopCheck stop);

    // Every step in order; empty when a stop was requested at any test point.
    std::optional<ScanCounts> Run();

    std::int32_t CountBrokenFileTypes();
    std::int32_t CountBrokenComServers();
    std::int32_t CountBrokenRunEntries();
    std::int32_t CountBrokenUninstallEntries();
    std::int32_t CountHistoryValues();
    // Total size of every file below `folder` (links are neither followed nor counted).
    std::uint64_t FolderSize(const std::string& folder);

    // Looks for the file of a command path, letter case ignored below the two folders.
    FileTest Probe(const std::string& commandPath);
    // True when the name lists were built in this run (they are built only when needed).
    bool NameListsBuilt() const { return m_namesBuilt; }

private:
    bool Stopped(ScanPoint point);
    // Walks every folder below `root` without entering links; false when stopped.
    bool Walk(const std::string& root,
              const std::function<void(const std::string& name, std::uint64_t sizeBytes)>& onFile);
    bool EnsureNameLists();
    bool InNameLists(const std::string& fileName);
    bool AnyFound(std::initializer_list<std::string> paths);
    bool UninstallerFound(const std::string& commandPath);
    // The real name of `name` in `folder`, letter case ignored; empty when there is none.
    std::string MatchInFolder(const std::string& folder, const std::string& name);

    ScanFolders m_folders;
    StopCheck m_stop;
    bool m_stopped = false;
    bool m_namesBuilt = false;
    std::unordered_set<std::string> m_fileNames; // upper-cased names below both folders
    // Folder listings already read for case-insensitive lookups: upper-cased name -> real name.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_listings;
};

} // namespace promo
