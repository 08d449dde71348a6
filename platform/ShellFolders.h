// The shell's folders: Shell Folders values of the settings store with the desktop's own folders
// as fallback, and the Windows and Program Files folders as settings of this layer.
#pragma once

#include <optional>
#include <string>

namespace platform {

// HKEY_CURRENT_USER key of the user's shell folders.
inline constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The string value `name` of the Shell Folders key. When the store lacks it (or holds an empty
// text), "Desktop" gives the
// user's desktop folder and "Local Settings" the user's cache folder; other names give nothing.
std::optional<std::string> ReadShellFolder(const std::string& name);

// The user's desktop folder (XDG desktop folder, default ~/Desktop; the home folder when that
// folder does not exist).
std::string DesktopFolder();
// The user's cache folder ($XDG_CACHE_HOME, default ~/.cache).
std::string CacheFolder();
// LAZARINE_WINDOWS_DIR, else a folder that does not exist (walks over it find nothing).
std::string WindowsFolderPath();
// LAZARINE_PROGRAM_FILES_DIR, else a folder that does not exist.
std::string ProgramFilesFolderPath();

} // namespace platform
