// Host file names from volume names, and exclusive creation of restored files.
#include "volume/HostNames.h"

#include <QString>

namespace {

// Enough for any folder a user fills by hand; a folder with more copies of one name gets an error
// instead of an endless probe.
constexpr int kMaxNumberedNames = 100000;

bool IsControl(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

QString ToQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

bool NameTaken(const std::filesystem::path& path) {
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
        if (code == U'/' || code == U'\\' || code == 0xFFFD || IsControl(code))
            return false;
    }
    return true;
}

std::string NumberedName(const std::string& name, int number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string FreeNameBeside(const std::filesystem::path& folder, const std::string& name) {
    if (!NameTaken(folder / name))
        return name;
    for (int number = 2; number <= kMaxNumberedNames; ++number) {
        std::string candidate = NumberedName(name, number);
        if (!NameTaken(folder / candidate))
            return candidate;
    }
    return {};
}

NewHostFile CreateExclusive(const std::filesystem::path& folder, const std::string& name) {
    NewHostFile created;
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const std::filesystem::path path =
            folder / (number == 1 ? name : NumberedName(name, number));
        auto file = std::make_unique<QFile>(ToQString(path));
        // NewOnly creates with O_EXCL: an existing file or a link at this name makes it fail.
        if (file->open(QIODevice::NewOnly | QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            created.file = std::move(file);
            created.path = path;
            return created;
        }
        if (!NameTaken(path))
            return created; // failed for another reason than an existing name
    }
    return created;
}
