// NTFS preview: text of a found file's start, or a private temporary copy of a small file.
#include "ntfs/NtfsPreview.h"
#include "volume/PreviewText.h"

#include "ntfs/NtfsRestore.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/HostNames.h"

#include <QMimeDatabase>
#include <QString>

#include <array>

namespace {

// Windows types that run code when opened, upper-cased, with their dot.
constexpr std::array<const char*, 22> kNeverOpened = {
    ".EXE", ".COM", ".BAT", ".DLL", ".CMD", ".PIF", ".LNK", ".VBS", ".DRV", ".SCR", ".HTA",
    ".JS",  ".JSE", ".VBE", ".WSF", ".WSH", ".MSI", ".MSP", ".CPL", ".MSC", ".REG", ".JAR"};

// MIME types whose files run code or load into programs (their subtypes included).
constexpr std::array<const char*, 13> kRunnableMimeTypes = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-java-archive",
    "application/java-archive",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-ms-shortcut",
    "text/vbscript",
    "application/x-dosexec",
    "application/vnd.microsoft.portable-executable"};

// Length of the valid UTF-8 sequence at the start of `bytes`, 0 when there is none.

bool IsRunnableMime(const QMimeType& type) {
    // A MIME type that inherits one of the listed types counts too, so subtypes of an executable
    // or script are caught as well.
    for (const char* runnable : kRunnableMimeTypes) {
        if (type.inherits(QString::fromLatin1(runnable)))
            return true;
    }
    return false;
}

// The name is trimmed of surrounding whitespace, and the kb figure is truncated: 1500 bytes gives
// "size 1500 b (1 kb)".
std::string Summary(const std::string& name, std::int64_t sizeBytes) {
    QString trimmed = QString::fromStdString(name).trimmed();
    return "File " + trimmed.toStdString() + ", size " + std::to_string(sizeBytes) + " b (" +
           std::to_string(sizeBytes / 1024) + " kb).";
}

// The extension runs from the last dot and keeps that dot: "a.tar.gz" gives ".GZ", "notes." gives
// "." and a name without a dot gives an empty string.
std::string UpperExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return QString::fromStdString(name.substr(dot)).toUpper().toStdString();
}

// The temporary folder, created private to the user when it is missing.
bool EnsurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is used as it is; permissions are set only on a folder created
    // here.
    if (std::filesystem::is_directory(folder, error))
        return true;
    if (!std::filesystem::create_directories(folder, error))
        return false;
    // Replacing the permissions with owner_all leaves nothing for group or others, and a failure
    // here makes the whole call fail.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return !error;
}

// True when a copy gave no byte of the file's data (it lies past the device's end, or no sector
// of it could be read): such a file has no preview.
bool NothingRead(const CopyResult& copy) {
    // This also holds when nothing was copied at all. For example, 4096 bytes handed on with 4096
    // of them unreadable still counts as nothing read.
    return copy.bytesCopied <= copy.problems.unreadableBytes;
}

} // namespace

bool OpenFolderInstead(const std::filesystem::path& previewFile,
                       const std::string& upperExtension) {
    // A name with no extension, or one ending in a dot, always opens the folder.
    if (upperExtension.empty() || upperExtension == ".")
        return true;
    for (const char* extension : kNeverOpened) {
        if (upperExtension == extension)
            return true;
    }
    const QMimeDatabase mimeTypes;
    const QString path = QString::fromStdString(previewFile.string());
    // Both the name-based and the content-based type are checked, so a runnable file with a
    // harmless extension still opens the folder.
    return IsRunnableMime(mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension)) ||
           IsRunnableMime(mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchContent));
}

NtfsPreviewResult PreviewFoundFile(const std::string& folder, const std::string& name,
                                   const std::filesystem::path& tempFolder) {
    NtfsPreviewResult result;
    // Files that do not load, are empty or are encrypted leave the result at its default,
    // Impossible.
    if (LoadFoundFile(folder, name, CurrentMftFile) != MftFileLoad::Loaded ||
        CurrentMftFile.Size <= 0 || CurrentMftFile.Encrypted)
        return result;
    const TMFTFile& file = CurrentMftFile;
    result.summary = Summary(name, file.Size);
    std::vector<std::uint8_t> bytes;
    // This sink gathers every piece in memory and never refuses one, so text previews cannot end
    // in SinkFailed.
    const DataSink collect = [&bytes](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
    };
    const StepHooks noStop;
    // Resident data is copied whole from the record and shown as text.
    if (file.Resident) {
        CopyFileData(file, static_cast<std::uint64_t>(file.Size), collect, noStop);
        result.kind = NtfsPreviewKind::Text;
        result.text = PreviewBytesText(bytes, false);
        return result;
    }
    // A non-resident file without runs has no clusters to read.
    if (file.Runs.empty())
        return result;
    // Only the first cluster is read: a 300000-byte file on a volume with 4096-byte clusters
    // yields 4096 bytes of text.
    if (file.Size >= kTextPreviewMinBytes) {
        if (NothingRead(CopyFileData(file, NtfsClusterBytes(), collect, noStop)))
            return result;
        result.kind = NtfsPreviewKind::Text;
        result.text = PreviewBytesText(bytes, true);
        return result;
    }
    const std::string extension = UpperExtension(name);
    const std::string previewName = "Preview" + extension;
    // The preview name is "Preview" plus the extension, so an extension the host cannot use as a
    // name means no preview.
    if (!IsUsableHostName(previewName) || !EnsurePrivateFolder(tempFolder))
        return result;
    std::error_code error;
    std::filesystem::remove(tempFolder / previewName, error); // a link is removed, not followed
    platform::NewFile target;
    // The exclusive create relies on the removal above; an empty path means the file could not be
    // made.
    const auto path = CreateExclusive(tempFolder, previewName, target);
    if (!path)
        return result;
    // The copy gets owner read and write only, with no execute bit for anyone.
    std::filesystem::permissions(
        *path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, error);
    const CopyResult copy = CopyFileData(
        file, static_cast<std::uint64_t>(file.Size),
        [&target](std::span<const std::uint8_t> piece) {
            return target.Write(piece.data(), piece.size());
        },
        noStop);
    // When nothing could be read, the partial copy is closed and deleted and the result stays
    // Impossible. A write failure is handled separately below.
    if (NothingRead(copy) && copy.outcome != CopyOutcome::SinkFailed) {
        target.Close();
        std::filesystem::remove(*path, error);
        return result;
    }
    // The path is set before the write-failure branch, so a WriteFailed result also names the
    // file.
    result.file = *path;
    if (copy.outcome == CopyOutcome::SinkFailed) {
        result.kind = NtfsPreviewKind::WriteFailed;
        result.errorText = target.ErrorText();
        target.Close();
        return result;
    }
    // The file is closed before OpenFolderInstead checks its content type.
    target.Close();
    result.kind = NtfsPreviewKind::File;
    result.openFolder = OpenFolderInstead(*path, extension);
    return result;
}
