// The settings store: registry keys and values kept in registry export files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };
enum class RegistryValueType { String, ExpandString, Dword, Other };

// Registry type numbers as the export format writes them in "hex(N):".
namespace registry_type {
constexpr std::uint32_t kString = 1;
constexpr std::uint32_t kExpandString = 2;
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kDword = 4;
} // namespace registry_type

struct RegistryValue {
    RegistryValueType type = RegistryValueType::String;
    std::string text;        // String and ExpandString
    std::uint32_t dword = 0; // Dword
    // Other: the registry type number and the raw bytes, kept so a rewrite loses nothing.
    std::uint32_t rawType = registry_type::kString;
    std::vector<std::uint8_t> data;
};

// One open key. Keys are paths like "SOFTWARE\Tarnwick\Lazarine" (a leading backslash is
// allowed), compared without regard to letter case.
class RegistryKey {
public:
    // Opens an existing key read-only; empty when it does not exist.
    static std::optional<RegistryKey> OpenReadOnly(RegistryRoot root, const std::string& path);
    // Opens a key, creating it (and its parents) when missing; empty when the store is unusable.
    static std::optional<RegistryKey> OpenOrCreate(RegistryRoot root, const std::string& path);

    std::optional<RegistryValue> Read(const std::string& name) const; // "" = default value
    // The text of a String or ExpandString value; empty for other types or a missing value.
    std::optional<std::string> ReadText(const std::string& name) const;
    // The number of a Dword value; empty for other types or a missing value.
    std::optional<std::uint32_t> ReadDword(const std::string& name) const;
    bool ValueExists(const std::string& name) const;
    // Writes take effect at once (atomic rewrite of the store file). False when the file could
    // not be written (the store then holds what is on disk).
    bool WriteString(const std::string& name, const std::string& value);
    bool WriteDword(const std::string& name, std::uint32_t value);
    std::vector<std::string> SubKeys() const;
    std::vector<std::string> ValueNames() const;
    bool HasSubKeys() const;

    RegistryRoot Root() const { return m_root; }
    const std::string& Path() const { return m_path; }

private:
    RegistryKey(RegistryRoot root, std::string path) : m_root(root), m_path(std::move(path)) {}
    bool Write(const std::string& name, const RegistryValue& value);
    RegistryRoot m_root;
    std::string m_path;
};

// Folder holding the store files: LAZARINE_REGISTRY_DIR, else $XDG_CONFIG_HOME/Tarnwick/Lazarine
// (default ~/.config/Tarnwick/Lazarine).
std::string RegistryFolder();

// The store file of a root key: RegistryFolder() + "/HKEY_CURRENT_USER.reg" and so on.
std::string RegistryFilePath(RegistryRoot root);

} // namespace platform
