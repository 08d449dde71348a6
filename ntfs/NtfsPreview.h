// NTFS preview: a found file as text (resident data, or the first cluster of a large file), or
// as a temporary copy that the windows open, or whose folder they open when opening the copy
// could run code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// Non-resident files of at least this size are shown as text of their first cluster.
inline constexpr std::int64_t kTextPreviewMinBytes = 204800;

enum class NtfsPreviewKind {
    Impossible,  // "Preview is impossible !"
    Text,        // show `text` in the information viewer with `summary`
    File,        // open `file`, or its folder when `openFolder`
    WriteFailed, // writing the preview file failed: `errorText`
};

struct NtfsPreviewResult {
    NtfsPreviewKind kind = NtfsPreviewKind::Impossible;
    std::string summary; // "File NAME, size N b (K kb)."
    std::string text;    // UTF-8
    std::filesystem::path file;
    bool openFolder = false;
    std::string errorText;
};

// True when the windows open `tempFolder` instead of the preview file: no extension, an
// extension of a Windows type that runs code, or a MIME type (by name or by content) of an
// executable, shared library, script, desktop entry or Java archive.
bool OpenFolderInstead(const std::filesystem::path& previewFile, const std::string& upperExtension);

// Previews the found file (`folder`, `name`): resident data and files of at least
// kTextPreviewMinBytes as text; other files are copied to `tempFolder`/"Preview" + the
// upper-cased extension (the folder is created private to the user when missing; the file
// replaces an earlier preview, is readable and writable by the user only, never executable). A
// file of which nothing can be read (its data past the device's end) has no preview: Impossible.
NtfsPreviewResult PreviewFoundFile(const std::string& folder, const std::string& name,
                                   const std::filesystem::path& tempFolder);
