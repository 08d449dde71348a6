// The system scan's counts over the settings store and the host folders.
#include "promo/SystemScan.h"
#include "platform/Registry.h"

#include <QString>

#include <array>
#include <filesystem>
#include <vector>

namespace promo {
namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValueType;

// Counts registry entries whose class, server file, start-up program or uninstaller cannot be
// found, the values in the history keys, and the bytes in two temporary folders; it only reads.
// Run calls the counters in a fixed order and asks Stopped between steps, and because the stop
// flag is sticky, a stop inside a nested file walk also ends Run. Command lines pass through
// NormalizeCommand, then Probe maps the markers or host paths onto the configured folders and
// resolves each part case-insensitively through MatchInFolder, whose listings are cached for the
// run. COM servers fall back to a set of every file name below both folders, built at most once
// per run.
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Only the local-machine root is read for this key, and each subkey is one entry; the Run key
// above is read under both the current-user and local-machine roots.
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The history lists of the current user, in the order they are counted.
constexpr std::array<const char*, 22> kHistoryKeys{
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\LastVisitedMRU",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU\\*",
    "Software\\Microsoft\\Search Assistant\\ACMru\\5603",
    "Software\\Microsoft\\Search Assistant\\ACMru\\5604",
    "Software\\Microsoft\\Search Assistant\\ACMru\\5647",
    "SOFTWARE\\Microsoft\\Internet Explorer\\TypedURLs",
    "SOFTWARE\\Microsoft\\MediaPlayer\\Player\\RecentFileList",
    "Software\\Hollin\\Media Player Classic\\Recent File List",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit",
    "SOFTWARE\\WinRAR\\ArcHistory",
    "SOFTWARE\\WinRAR\\DialogEditHistory\\ArcName",
    "SOFTWARE\\Far\\SavedDialogHistory\\ArcName",
    "SOFTWARE\\Far\\SavedDialogHistory\\Copy",
    "SOFTWARE\\Far\\SavedDialogHistory\\ExtrDestPath",
    "SOFTWARE\\Far\\SavedDialogHistory\\Masks",
    "SOFTWARE\\Far\\SavedDialogHistory\\NewEdit",
    "SOFTWARE\\Far\\SavedDialogHistory\\NewFolder",
    "SOFTWARE\\Far\\SavedDialogHistory\\ReplaceText",
    "SOFTWARE\\Far\\SavedDialogHistory\\SearchText",
    "SOFTWARE\\Far\\Viewer\\LastPositions",
};

// Goes through QString, so non-ASCII letters are upper-cased too, unlike the ASCII loop in
// ExpandFolderTokens; the name set and its lookups both use this function, so they agree.
std::string UpperCase(const std::string& text) {
    return QString::fromStdString(text).toUpper().toStdString();
}

// Expandable strings are not expanded here; only the two folder tokens are later replaced by their
// markers.
bool IsText(const platform::RegistryValue& value) {
    return value.type == RegistryValueType::String || value.type == RegistryValueType::ExpandString;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Drops only trailing blanks, not tabs or line ends, which Trim already removed from command
// lines.
std::string TrimEnd(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Blanks and control characters count alike, as the command lines in the registry have them.
std::string Trim(const std::string& text) {
    // The cast keeps bytes above 127 from turning negative and being trimmed; for example "\t
    // A.EXE \r\n" gives "A.EXE".
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

// The text between a leading quotation mark and its closing mark ("" inside stands for one mark);
// an unclosed quote gives everything after the opening mark.
std::string Unquote(const std::string& text) {
    // The caller has checked that text[0] is the quotation mark, so scanning starts at 1; for
    // example a quote, A, two quotes, B, a quote, then " /S" gives A"B.
    std::string inner;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            inner += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            inner += '"';
            ++i;
        } else {
            break;
        }
    }
    return inner;
}

// A text without the token stays as it was; a second occurrence is left in place.
void ReplaceFirst(std::string& text, const std::string& token, const std::string& replacement) {
    if (const auto at = text.find(token); at != std::string::npos)
        text.replace(at, token.size(), replacement);
}

// Empty segments are dropped, so "\\A//B\\" gives {A, B} and a leading separator is lost; Probe
// checks for an absolute path before it splits.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

// Any ASCII letter followed by a colon matches, with or without a separator after it, so "C:X.EXE"
// counts too.
bool IsDriveLetterPath(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The file name part of a path: what follows the last "\", "/" or ":".
std::string FileNamePart(const std::string& path) {
    // The colon counts as a separator, so "C:X.DLL" gives "X.DLL"; a path ending in a separator
    // gives an empty name.
    const auto at = path.find_last_of("\\/:");
    return TrimEnd(at == std::string::npos ? path : path.substr(at + 1));
}

std::optional<RegistryKey> OpenKey(RegistryRoot root, const std::string& path) {
    return RegistryKey::OpenReadOnly(root, path);
}

} // namespace

// The history count has its own line and is not part of RegistrySum; megabytes are rounded down,
// so 1,572,864 bytes in all give "1 Mb" and anything under 1,048,576 bytes leaves line3 empty.
ResultLines BuildResultLines(const ScanCounts& counts, const ResultWording& wording) {
    ResultLines lines;
    if (counts.RegistrySum() > 0)
        lines.line1 = std::to_string(counts.RegistrySum()) + " " + wording.result1;
    if (counts.history > 0)
        lines.line2 = std::to_string(counts.history) + " " + wording.result2;
    if (counts.Megabytes() > 0)
        lines.line3 =
            wording.result3 + " " + std::to_string(counts.Megabytes()) + " Mb " + wording.result4;
    return lines;
}

std::string ExpandFolderTokens(const std::string& text) {
    // The tokens are matched only with their trailing backslash, so "%systemroot%\system32\x.dll"
    // becomes the Windows marker followed by "\SYSTEM32\X.DLL"; the markers are inserted after
    // upper-casing and keep their own spelling.
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    ReplaceFirst(upper, "%SYSTEMROOT%\\", std::string(kWindowsMarker) + "\\");
    ReplaceFirst(upper, "%PROGRAMFILES%\\", std::string(kProgramFilesMarker) + "\\");
    return upper;
}

std::string NormalizeCommand(const std::string& command) {
    // Trim runs first so that a quotation mark after leading blanks is still seen as the first
    // character.
    std::string path = ExpandFolderTokens(UpperCase(Trim(command)));
    if (!path.empty() && path.front() == '"') {
        // An empty inner text, as from a pair of quotes, keeps the whole upper-cased line
        // including its quotes.
        if (std::string inner = Unquote(path); !inner.empty())
            path = std::move(inner);
    }
    // Everything from the last "/" on is cut, so "X.EXE /S /Q" leaves "X.EXE " with a blank that
    // Probe trims later.
    if (const auto slash = path.rfind('/'); slash != std::string::npos)
        path.resize(slash);
    const auto exe = path.find(".EXE");
    // A dash is cut only after the first ".EXE": "APP.EXE -MIN" leaves "APP.EXE ", while
    // "MY-APP.EXE" keeps its dash because the dash comes before ".EXE".
    const auto dash = path.rfind('-');
    if (exe != std::string::npos && dash != std::string::npos && dash > exe)
        path.resize(dash);
    return path;
}

SystemScan::SystemScan(ScanFolders folders, StopCheck stop)
    : m_folders(std::move(folders)), m_stop(std::move(stop)) {}

// Once the callback answers true it is never asked again, and every later call returns true;
// without a callback the run never stops.
bool SystemScan::Stopped(ScanPoint point) {
    if (!m_stopped && m_stop)
        m_stopped = m_stop(point);
    return m_stopped;
}

// Counts from a stopped step are thrown away; a stop while the COM name lists are walked returns a
// partial count, and the sticky flag then makes the ComServers check end the run.
std::optional<ScanCounts> SystemScan::Run() {
    ScanCounts counts;
    counts.fileTypes = CountBrokenFileTypes();
    if (Stopped(ScanPoint::FileTypes))
        return std::nullopt;
    counts.comServers = CountBrokenComServers();
    if (Stopped(ScanPoint::ComServers))
        return std::nullopt;
    counts.runEntries = CountBrokenRunEntries();
    counts.uninstall = CountBrokenUninstallEntries();
    if (Stopped(ScanPoint::StartupAndUninstall))
        return std::nullopt;
    counts.history = CountHistoryValues();
    if (Stopped(ScanPoint::History))
        return std::nullopt;
    // An empty Local Settings folder makes both paths start at the root, as on the current drive.
    const std::string& local = m_folders.localSettings;
    std::error_code error;
    // The error_code overloads make a missing or unreadable folder report false instead of
    // throwing, so its size stays 0.
    if (fs::is_directory(local + "/Temporary Internet Files", error))
        counts.cacheBytes = FolderSize(local + "/Temporary Internet Files");
    if (fs::is_directory(local + "/Temp", error))
        counts.tempBytes = FolderSize(local + "/Temp");
    if (Stopped(ScanPoint::TemporaryFolders))
        return std::nullopt;
    return counts;
}

std::int32_t SystemScan::CountBrokenFileTypes() {
    std::int32_t count = 0;
    // The empty path opens the root itself so that its subkeys can be listed; only names starting
    // with "." are taken as extensions.
    const auto root = OpenKey(RegistryRoot::ClassesRoot, "");
    if (!root)
        return 0;
    for (const std::string& name : root->SubKeys()) {
        if (name.empty() || name.front() != '.')
            continue;
        const auto key = OpenKey(RegistryRoot::ClassesRoot, name);
        if (!key)
            continue;
        // An extension without a class name is never counted, whatever else it holds.
        const std::string className = key->ReadText("").value_or("");
        // The empty value name reads the default value; for example ".xyz" naming "XyzFile" counts
        // once when no "XyzFile" key can be opened.
        if (!className.empty() && !OpenKey(RegistryRoot::ClassesRoot, className))
            ++count;
    }
    return count;
}

std::int32_t SystemScan::CountBrokenComServers() {
    std::int32_t count = 0;
    const auto classIds = OpenKey(RegistryRoot::ClassesRoot, "CLSID");
    if (!classIds)
        return 0;
    for (const std::string& classId : classIds->SubKeys()) {
        // A class without an InprocServer32 subkey is passed over, not counted.
        const auto key =
            OpenKey(RegistryRoot::ClassesRoot, "CLSID\\" + classId + "\\InprocServer32");
        if (!key)
            continue;
        const std::string path = NormalizeCommand(key->ReadText("").value_or(""));
        // Untestable counts as found, so a drive-letter path is never counted; the second
        // candidate covers a bare name such as "X.DLL" below the Windows folder's SYSTEM32.
        if (AnyFound({path, std::string(kWindowsMarker) + "\\SYSTEM32\\" + path}))
            continue;
        const std::string name = FileNamePart(path);
        if (!name.empty()) {
            // A false answer means a stop was requested; the partial count returned is then
            // discarded by Run.
            if (!EnsureNameLists())
                return count;
            if (InNameLists(name))
                continue;
        }
        // An empty server path, or one ending in a separator, has no name to look up and is always
        // counted.
        ++count;
    }
    return count;
}

std::int32_t SystemScan::CountBrokenRunEntries() {
    std::int32_t count = 0;
    const std::string windows = std::string(kWindowsMarker) + "\\";
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        const auto key = OpenKey(root, kRunKey);
        if (!key)
            continue;
        for (const std::string& name : key->ValueNames()) {
            const auto value = key->Read(name);
            if (!value || !IsText(*value))
                continue;
            const std::string path = NormalizeCommand(value->text);
            // "SYSTEMROOT" can still be present when the token lacked its backslash or occurred
            // twice; such lines are skipped rather than tested.
            if (Contains(path, "RUNDLL32") || Contains(path, "SYSTEMROOT"))
                continue;
            // A relative "APP.EXE" is Missing as given and is then looked for directly below the
            // Windows folder and in its SYSTEM and SYSTEM32 subfolders.
            if (!AnyFound({path, windows + path, windows + "SYSTEM\\" + path,
                           windows + "SYSTEM32\\" + path}))
                ++count;
        }
    }
    return count;
}

std::int32_t SystemScan::CountBrokenUninstallEntries() {
    std::int32_t count = 0;
    const auto list = OpenKey(RegistryRoot::LocalMachine, kUninstallKey);
    if (!list)
        return 0;
    for (const std::string& name : list->SubKeys()) {
        const auto key =
            OpenKey(RegistryRoot::LocalMachine, std::string(kUninstallKey) + "\\" + name);
        if (!key)
            continue;
        // An entry with neither value is counted; a non-text UninstallString stops before
        // QuietUninstallString is read, and the entry is not counted.
        bool found = false;
        bool passedOver = false;
        for (const char* valueName : {"UninstallString", "QuietUninstallString"}) {
            const auto value = key->Read(valueName);
            if (!value)
                continue;
            if (!IsText(*value)) {
                passedOver = true; // a value of another type makes the whole entry unreadable
                break;
            }
            // Once one command is found, the second is not tested.
            found = found || UninstallerFound(NormalizeCommand(value->text));
        }
        if (!found && !passedOver)
            ++count;
    }
    return count;
}

std::int32_t SystemScan::CountHistoryValues() {
    std::int32_t count = 0;
    // Only the values of each key are counted, not those of its subkeys; a key that does not open
    // adds 0, and each path is opened exactly as written.
    for (const char* path : kHistoryKeys) {
        if (const auto key = OpenKey(RegistryRoot::CurrentUser, path))
            count += static_cast<std::int32_t>(key->ValueNames().size());
    }
    return count;
}

std::uint64_t SystemScan::FolderSize(const std::string& folder) {
    std::uint64_t total = 0;
    // The walk's stop result is ignored here: a stopped walk gives a partial total, which Run
    // discards at its next check.
    Walk(folder, [&total](const std::string&, std::uint64_t sizeBytes) { total += sizeBytes; });
    return total;
}

bool SystemScan::Walk(
    const std::string& root,
    const std::function<void(const std::string& name, std::uint64_t sizeBytes)>& onFile) {
    // An explicit stack replaces recursion, so deep trees do not grow the call stack; the folder
    // pushed last is listed next.
    std::vector<fs::path> pending{fs::path(root)};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        // An unreadable folder sets the error and adds nothing; an error while advancing ends only
        // that folder's listing, and the walk goes on with the pending folders.
        fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied,
                                       error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            if (Stopped(ScanPoint::InsideWalk))
                return false;
            const fs::directory_entry& entry = *entries;
            std::error_code statusError;
            // symlink_status classifies a link as a link, not by its target, which keeps linked
            // folders off the stack.
            const fs::file_status status = entry.symlink_status(statusError);
            if (statusError)
                continue;
            const std::string name = entry.path().filename().string();
            if (fs::is_directory(status)) {
                pending.push_back(entry.path());
            } else if (fs::is_symlink(status)) {
                // Never entered: a link back up the tree would be walked for ever.
                if (!fs::is_directory(entry.status(statusError)))
                    onFile(name, 0);
            } else {
                // Sockets, pipes and similar entries report size 0, as does a regular file whose
                // size cannot be read; only the bare name is passed on.
                const std::uintmax_t size =
                    fs::is_regular_file(status) ? entry.file_size(statusError) : 0;
                onFile(name, statusError ? 0 : static_cast<std::uint64_t>(size));
            }
        }
    }
    // Returns false even when no entry was visited if a stop was seen earlier in the run.
    return !m_stopped;
}

// Built at the first COM server whose file is not where its path says, then kept for the run.
bool SystemScan::EnsureNameLists() {
    // m_namesBuilt is set before walking, so a build cut short by a stop is never retried; later
    // calls only report the stop.
    if (m_namesBuilt)
        return !m_stopped;
    m_namesBuilt = true;
    // Both folders add to one set of file names; folder names are never added because Walk reports
    // only files and links to non-folders.
    const auto addName = [this](const std::string& name, std::uint64_t) {
        m_fileNames.insert(UpperCase(name));
    };
    if (!Walk(m_folders.windows, addName) || Stopped(ScanPoint::WindowsNames))
        return false;
    return Walk(m_folders.programFiles, addName) && !Stopped(ScanPoint::ProgramFileNames);
}

bool SystemScan::InNameLists(const std::string& fileName) {
    return m_fileNames.contains(UpperCase(fileName));
}

// Tests the candidates in order and stops at the first one that is not Missing, so Untestable
// counts as found.
bool SystemScan::AnyFound(std::initializer_list<std::string> paths) {
    for (const std::string& path : paths) {
        if (Probe(path) != FileTest::Missing)
            return true;
    }
    return false;
}

bool SystemScan::UninstallerFound(const std::string& commandPath) {
    // "MSIEXEC" or "RUNDLL32" anywhere in the path is accepted without a file test.
    if (Contains(commandPath, "MSIEXEC") || Contains(commandPath, "RUNDLL32") ||
        Probe(commandPath) != FileTest::Missing)
        return true;
    // An unquoted path with blanks: the program is the text before one of them.
    for (std::size_t blank = commandPath.find(' '); blank != std::string::npos;
         blank = commandPath.find(' ', blank + 1)) {
        // Only Exists is accepted for a prefix; for example "<PROGRAMFILES>\APP\UNINST.EXE REMOVE
        // ALL" is Missing as a whole, and the prefix that ends before "REMOVE" is found.
        if (Probe(commandPath.substr(0, blank)) == FileTest::Exists)
            return true;
    }
    return false;
}

FileTest SystemScan::Probe(const std::string& commandPath) {
    const std::string path = TrimEnd(commandPath);
    std::string base;
    std::vector<std::string> rest;
    // The markers are upper-case and command paths were upper-cased by NormalizeCommand, so this
    // case-sensitive test matches them; the Windows marker is checked first.
    if (path.starts_with(kWindowsMarker) || path.starts_with(kProgramFilesMarker)) {
        const bool windows = path.starts_with(kWindowsMarker);
        base = windows ? m_folders.windows : m_folders.programFiles;
        rest = SplitPath(
            path.substr(std::string(windows ? kWindowsMarker : kProgramFilesMarker).size()));
    } else if (IsDriveLetterPath(path)) {
        return FileTest::Untestable;
    } else if (path.starts_with('/') || path.starts_with('\\')) {
        // A host path is only tested below one of the two folders, letter case ignored.
        const std::vector<std::string> parts = SplitPath(path);
        // The Windows folder is tried first and an empty folder is skipped; for example, with the
        // Windows folder set to "/mnt/win/Windows", "/MNT/WIN/WINDOWS/NOTEPAD.EXE" gives that base
        // and the rest {NOTEPAD.EXE}.
        for (const std::string* folder : {&m_folders.windows, &m_folders.programFiles}) {
            const std::vector<std::string> folderParts = SplitPath(*folder);
            if (folder->empty() || folderParts.size() > parts.size())
                continue;
            bool below = true;
            for (std::size_t i = 0; i < folderParts.size() && below; ++i)
                below = UpperCase(folderParts[i]) == UpperCase(parts[i]);
            if (below) {
                base = *folder;
                rest.assign(parts.begin() + std::ptrdiff_t(folderParts.size()), parts.end());
                break;
            }
        }
        if (base.empty())
            return FileTest::Untestable;
    } else {
        // A relative path is not looked for here; the callers add the Windows prefixes themselves.
        return FileTest::Missing; // relative: only the tests through the Windows folder apply
    }
    std::error_code error;
    // A base folder that does not exist, as in a host without those folders, makes the path
    // Untestable rather than Missing.
    if (base.empty() || !fs::is_directory(base, error))
        return FileTest::Untestable;
    std::string current = base;
    for (const std::string& part : rest) {
        if (part == ".")
            continue;
        // ".." is never resolved, so the walk cannot leave the base folder.
        if (part == "..")
            return FileTest::Untestable;
        // Each step continues with the real spelling on disk, so later parts are listed in the
        // folder that actually exists.
        const std::string real = MatchInFolder(current, part);
        if (real.empty())
            return FileTest::Missing;
        current += "/" + real;
    }
    // A bare marker or base folder with nothing after it, or a path that ends at a folder, is
    // Missing.
    return !rest.empty() && fs::is_regular_file(current, error) ? FileTest::Exists
                                                                : FileTest::Missing;
}

std::string SystemScan::MatchInFolder(const std::string& folder, const std::string& name) {
    std::error_code error;
    // The name as given is tried first so that no listing is read when its case already matches; a
    // broken link still counts as present.
    if (fs::exists(fs::symlink_status(folder + "/" + name, error)))
        return name;
    auto [listing, isNew] = m_listings.try_emplace(folder);
    // Each folder is listed at most once per run; an unreadable folder caches an empty listing, so
    // lookups in it fail without another read.
    if (isNew) {
        for (fs::directory_iterator entries(folder, error);
             !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const std::string real = entries->path().filename().string();
            // When two names differ only in case, emplace keeps the first one listed.
            listing->second.emplace(UpperCase(real), real);
        }
    }
    const auto match = listing->second.find(UpperCase(name));
    return match == listing->second.end() ? std::string() : match->second;
}

} // namespace promo
