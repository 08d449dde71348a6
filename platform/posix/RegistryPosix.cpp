// The settings store on POSIX: one registry export file per root key, cached in memory, rewritten
// atomically (new file, fsync, rename) on every write.
#include "platform/Registry.h"
#include "platform/posix/RegistryFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// What identifies one version of a store file: an atomic rewrite always changes the inode.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t sizeBytes = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

struct HiveSlot {
    std::mutex lock;
    regfile::Hive hive;
    FileStamp stamp;
    bool loaded = false;
    bool unreadable = false; // the file exists but could not be read: never overwrite it
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.sizeBytes = info.st_size;
    stamp.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

HiveSlot& SlotFor(const std::string& filePath) {
    static std::mutex slotsLock;
    static std::map<std::string, std::unique_ptr<HiveSlot>> slots;
    std::lock_guard guard(slotsLock);
    auto& slot = slots[filePath];
    if (!slot)
        slot = std::make_unique<HiveSlot>();
    return *slot;
}

// False for anything but a readable regular file (a folder of that name must not stop the
// program: the stream library throws on reading one).
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return false;
    }
    return !in.bad();
}

// Brings the cached hive in line with the file (reloads when the file changed or is new).
void Refresh(HiveSlot& slot, const std::string& path, RegistryRoot root) {
    const FileStamp stamp = StampOf(path);
    if (slot.loaded && stamp == slot.stamp)
        return;
    slot.hive = regfile::Hive();
    slot.unreadable = false;
    if (stamp.exists) {
        std::string bytes;
        if (ReadWholeFile(path, bytes))
            slot.hive = regfile::Hive::Parse(bytes, root);
        else
            slot.unreadable = true;
    }
    slot.stamp = stamp;
    slot.loaded = true;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t moved = ::write(fd, text.data() + done, text.size() - done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes `text` to a new file beside `path`, flushes it to disk and renames it over `path`, so
// the old settings stay whole until the new ones are complete. A link at `path` is replaced, never
// followed: what it points to is neither rewritten nor given other permissions.
bool WriteAtomically(const std::string& path, const std::string& text) {
    std::error_code error;
    const std::string folder = fs::path(path).parent_path().string();
    fs::create_directories(folder, error);
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

// Rewrites the store file from the hive. A file that had unreadable lines is kept beside the
// new one (".damaged") before it is replaced, so nothing the user wrote by hand is gone for good.
bool Save(HiveSlot& slot, const std::string& path, RegistryRoot root) {
    if (slot.hive.SkippedLines() > 0 && !slot.unreadable) {
        std::string bytes;
        if (ReadWholeFile(path, bytes))
            WriteAtomically(path + ".damaged", bytes);
    }
    if (slot.unreadable || !WriteAtomically(path, slot.hive.Serialize(root))) {
        slot.loaded = false; // the next access reads what is really on disk
        return false;
    }
    slot.hive.ClearSkippedLines();
    slot.stamp = StampOf(path);
    return true;
}

// The hive of a root, brought up to date and locked for the caller.
struct LockedHive {
    explicit LockedHive(RegistryRoot root)
        : file(RegistryFilePath(root)), slot(SlotFor(file)), guard(slot.lock) {
        Refresh(slot, file, root);
    }
    std::string file;
    HiveSlot& slot;
    std::lock_guard<std::mutex> guard;
};

std::string JoinedPath(const std::string& path) {
    std::string joined;
    for (const auto& part : regfile::SplitKeyPath(path))
        joined += (joined.empty() ? "" : "\\") + part;
    return joined;
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != text.npos;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

} // namespace

std::string RegistryFolder() {
    if (const char* folder = std::getenv("LAZARINE_REGISTRY_DIR"); folder && *folder)
        return folder;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = HomeFolder() + "/.config";
    return config + "/Tarnwick/Lazarine";
}

std::string RegistryFilePath(RegistryRoot root) {
    return RegistryFolder() + "/" + regfile::RootName(root) + ".reg";
}

std::optional<RegistryKey> RegistryKey::OpenReadOnly(RegistryRoot root, const std::string& path) {
    LockedHive locked(root);
    if (!locked.slot.hive.Find(path))
        return std::nullopt;
    return RegistryKey(root, JoinedPath(path));
}

std::optional<RegistryKey> RegistryKey::OpenOrCreate(RegistryRoot root, const std::string& path) {
    if (HasLineBreak(path))
        return std::nullopt;
    LockedHive locked(root);
    if (!locked.slot.hive.Find(path)) {
        locked.slot.hive.Ensure(path);
        if (!Save(locked.slot, locked.file, root))
            return std::nullopt;
    }
    return RegistryKey(root, JoinedPath(path));
}

std::optional<RegistryValue> RegistryKey::Read(const std::string& name) const {
    LockedHive locked(m_root);
    const regfile::Node* node = locked.slot.hive.Find(m_path);
    if (!node)
        return std::nullopt;
    const regfile::StoredValue* stored = regfile::FindValue(*node, name);
    if (!stored)
        return std::nullopt;
    return stored->value;
}

std::optional<std::string> RegistryKey::ReadText(const std::string& name) const {
    auto value = Read(name);
    if (!value || (value->type != RegistryValueType::String &&
                   value->type != RegistryValueType::ExpandString))
        return std::nullopt;
    return std::move(value->text);
}

std::optional<std::uint32_t> RegistryKey::ReadDword(const std::string& name) const {
    const auto value = Read(name);
    if (!value || value->type != RegistryValueType::Dword)
        return std::nullopt;
    return value->dword;
}

bool RegistryKey::ValueExists(const std::string& name) const {
    return Read(name).has_value();
}

bool RegistryKey::Write(const std::string& name, const RegistryValue& value) {
    if (HasLineBreak(name))
        return false; // a value name cannot span lines in the export format
    LockedHive locked(m_root);
    regfile::SetValue(locked.slot.hive.Ensure(m_path), {name, value});
    return Save(locked.slot, locked.file, m_root);
}

bool RegistryKey::WriteString(const std::string& name, const std::string& value) {
    RegistryValue stored;
    stored.type = RegistryValueType::String;
    stored.rawType = registry_type::kString;
    stored.text = value;
    return Write(name, stored);
}

bool RegistryKey::WriteDword(const std::string& name, std::uint32_t value) {
    RegistryValue stored;
    stored.type = RegistryValueType::Dword;
    stored.rawType = registry_type::kDword;
    stored.dword = value;
    return Write(name, stored);
}

std::vector<std::string> RegistryKey::SubKeys() const {
    std::vector<std::string> names;
    LockedHive locked(m_root);
    if (const regfile::Node* node = locked.slot.hive.Find(m_path)) {
        for (const auto& child : node->children)
            names.push_back(locked.slot.hive.Child(child).name);
    }
    return names;
}

std::vector<std::string> RegistryKey::ValueNames() const {
    std::vector<std::string> names;
    LockedHive locked(m_root);
    if (const regfile::Node* node = locked.slot.hive.Find(m_path)) {
        for (const auto& value : node->values)
            names.push_back(value.name);
    }
    return names;
}

bool RegistryKey::HasSubKeys() const {
    return !SubKeys().empty();
}

} // namespace platform
