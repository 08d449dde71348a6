// Shell Folders values with the desktop's folders as fallback.
#include "platform/ShellFolders.h"
#include "platform/Registry.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdlib>

namespace platform {
namespace {

// Debian's name for a home folder that never exists.
constexpr const char* kMissingFolderBase = "/nonexistent/Lazarine";

std::string EnvironmentFolder(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

} // namespace

std::optional<std::string> ReadShellFolder(const std::string& name) {
    if (const auto key = RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, kShellFoldersKey)) {
        if (auto value = key->ReadText(name); value && !value->empty())
            return value;
    }
    if (name == "Desktop")
        return DesktopFolder();
    if (name == "Local Settings")
        return CacheFolder();
    return std::nullopt;
}

std::string DesktopFolder() {
    // As the desktop's user-folder rules have it: no desktop folder means the home folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return QDir::cleanPath(desktop).toStdString();
    return QDir::homePath().toStdString();
}

std::string CacheFolder() {
    const std::string xdg = EnvironmentFolder("XDG_CACHE_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return xdg;
    return QDir::homePath().toStdString() + "/.cache";
}

std::string WindowsFolderPath() {
    const std::string folder = EnvironmentFolder("LAZARINE_WINDOWS_DIR");
    return folder.empty() ? std::string(kMissingFolderBase) + "/Windows" : folder;
}

std::string ProgramFilesFolderPath() {
    const std::string folder = EnvironmentFolder("LAZARINE_PROGRAM_FILES_DIR");
    return folder.empty() ? std::string(kMissingFolderBase) + "/Program Files" : folder;
}

} // namespace platform
