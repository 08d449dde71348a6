// Host file names from volume names, and exclusive creation of restored files.
#include "volume/HostNames.h"

#include <QList>
#include <QString>

namespace {

bool IsControl(char32_t code) {
    // C0 controls below space, and DEL together with the C1 range up to 0x9F.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

bool NameTaken(const std::filesystem::path& path) {
    // symlink_status does not follow links, so a dangling link counts as taken; a probe failing
    // for a reason other than a missing name gives a type other than not_found and also counts as
    // taken.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

} // namespace

bool IsUsableHostName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // A round trip that changes the bytes means the name was not valid UTF-8.
    if (text.toStdString() != name)
        return false;
    for (const char32_t code : text.toUcs4()) {
        // A literal U+FFFD is refused as well, though the round trip would let it pass.
        if (code == U'/' || code == U'\\' || code == 0xFFFD || IsControl(code))
            return false;
    }
    return true;
}

std::string NumberedName(const std::string& name, int number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    const auto dot = name.rfind('.');
    // Only the last dot counts: "a.tar.gz" with 2 gives "a.tar (2).gz"; ".profile" gives ".profile
    // (2)".
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string FreeNameBeside(const std::filesystem::path& folder, const std::string& name) {
    if (!NameTaken(folder / name))
        return name;
    // Numbering starts at 2 since the bare name is copy 1; if every number up to kMaxNumberedNames
    // is taken the result is empty.
    for (int number = 2; number <= kMaxNumberedNames; ++number) {
        std::string candidate = NumberedName(name, number);
        if (!NameTaken(folder / candidate))
            return candidate;
    }
    return {};
}

namespace {

// Tries `name`, then "name (2).ext", "name (3).ext", ... in `folder` with `tryCreate` until one
// is created; stops at the first failure that is not a taken name.
template <class TryCreate>
std::optional<std::filesystem::path> CreateFirstFree(const std::filesystem::path& folder,
                                                     const std::string& name,
                                                     TryCreate&& tryCreate) {
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        // Number 1 stands for the bare name, so the first try is `name` itself.
        std::filesystem::path path = folder / (number == 1 ? name : NumberedName(name, number));
        switch (tryCreate(path)) {
        case platform::NewFile::Creation::Created:
            return path;
        case platform::NewFile::Creation::NameTaken:
            continue;
        case platform::NewFile::Creation::Failed:
            // Any failure other than a taken name ends the search at once instead of trying
            // further numbers.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> CreateExclusive(const std::filesystem::path& folder,
                                                     const std::string& name,
                                                     platform::NewFile& file) {
    return CreateFirstFree(folder, name, [&file](const std::filesystem::path& at) {
        return file.Create(at.string());
    });
}

std::optional<std::filesystem::path> CreateRestoreTarget(const std::filesystem::path& folder,
                                                         const std::string& name, int rowIndex,
                                                         platform::NewFile& file) {
    if (IsUsableHostName(name)) {
        if (auto created = CreateExclusive(folder, name, file))
            return created;
    }
    // The fallback also runs when creation under a usable name fails; row 7 then tries "File7",
    // "File7 (2)", and so on.
    return CreateExclusive(folder, "File" + std::to_string(rowIndex), file);
}

bool MakeFolderOneLevel(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    // Its error is ignored: the check after it decides, so a folder that appeared meanwhile still
    // gives true.
    std::filesystem::create_directory(folder, error);
    return std::filesystem::is_directory(folder, error);
}
