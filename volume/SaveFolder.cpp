// Checks on the folder for restored files.
#include "volume/SaveFolder.h"
#include "platform/Drives.h"
#include "platform/NewFile.h"
#include "volume/HostNames.h"

#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Missing is kept apart from Unreachable: a missing folder may still be made, while one that
// cannot be looked at is refused with the system's reason.
enum class Kind { Folder, Other, Missing, Unreachable };

// What `path` names, following links. The system's text when it cannot be told.
Kind KindOf(const fs::path& path, std::string& reasonText) {
    std::error_code error;
    const auto status = fs::status(path, error);
    // fs::status follows links, so a link whose target is gone reads as not_found and counts as
    // Missing.
    if (status.type() == fs::file_type::not_found ||
        error == std::errc::not_a_directory) // a path through a file
        return Kind::Missing;
    if (error) {
        reasonText = error.message();
        return Kind::Unreachable;
    }
    return status.type() == fs::file_type::directory ? Kind::Folder : Kind::Other;
}

} // namespace

SaveFolderCheck CheckSaveFolder(const fs::path& saveDir, const std::string& drive,
                                std::string& reasonText) {
    reasonText.clear();
    // First, as its probes give up on a file system that does not answer, where a plain look at
    // the folder would wait for ever.
    if (const auto info = platform::DriveTable::Find(drive)) {
        // A drive not in the table skips this check and goes straight to the look at the folder
        // itself.
        switch (platform::FolderPlaceOnDrive(saveDir, *info, reasonText)) {
        case platform::FolderPlace::OnBacking:
            return SaveFolderCheck::OnVolumeBeingRead;
        case platform::FolderPlace::CannotTell:
            return SaveFolderCheck::NoPermission; // never guessed safe; the reason says why
        case platform::FolderPlace::Elsewhere:
            break;
        }
    }
    // This may overwrite the text the drive check left, but that check returned early on every
    // outcome that uses it.
    const Kind kind = KindOf(saveDir, reasonText);
    if (kind == Kind::Other)
        return SaveFolderCheck::NotAFolder;
    if (kind == Kind::Unreachable)
        return SaveFolderCheck::NoPermission;
    if (kind == Kind::Folder)
        return platform::MayCreateFilesIn(saveDir.string(), reasonText)
                   ? SaveFolderCheck::Usable
                   : SaveFolderCheck::NoPermission;
    // A folder to be made: one level only, so its parent must exist.
    std::error_code error;
    // A trailing separator leaves an empty file name, whose parent_path would be the folder
    // itself. For example, "/mnt/out/new/" is trimmed to "/mnt/out/new", whose parent is
    // "/mnt/out".
    fs::path folder = fs::absolute(saveDir, error);
    if (!folder.has_filename()) // "docs/"
        folder = folder.parent_path();
    const fs::path parent = folder.parent_path();
    // Only one level is made, so a parent that is missing, or that is not a folder, makes the save
    // folder Missing rather than refused.
    switch (KindOf(parent, reasonText)) {
    case Kind::Folder:
        return platform::MayCreateFilesIn(parent.string(), reasonText)
                   ? SaveFolderCheck::Usable
                   : SaveFolderCheck::NoPermission;
    case Kind::Unreachable:
        return SaveFolderCheck::NoPermission;
    case Kind::Other:
    case Kind::Missing:
        break;
    }
    return SaveFolderCheck::Missing;
}

std::optional<RestoreOutcome> RefuseOrMakeSaveFolder(const fs::path& saveDir,
                                                     const std::string& drive) {
    std::string reason;
    switch (CheckSaveFolder(saveDir, drive, reason)) {
    case SaveFolderCheck::Usable:
        break;
    case SaveFolderCheck::Missing:
        return NotRestoredOutcome(RestoreFailure::SaveDirMissing);
    case SaveFolderCheck::NotAFolder:
        return NotRestoredOutcome(RestoreFailure::SaveDirUnusable, "not a folder");
    case SaveFolderCheck::NoPermission:
        return NotRestoredOutcome(RestoreFailure::SaveDirUnusable, reason);
    case SaveFolderCheck::OnVolumeBeingRead:
        return NotRestoredOutcome(RestoreFailure::SaveDirOnVolume);
    }
    // A check that found the folder usable can still fail here. That failure is reported as a
    // missing folder.
    if (!MakeFolderOneLevel(saveDir))
        return NotRestoredOutcome(RestoreFailure::SaveDirMissing);
    return std::nullopt;
}

std::optional<RestoreOutcome> RefusePlannedFolders(const std::vector<fs::path>& folders,
                                                   const std::string& drive, fs::path& refused) {
    const auto info = platform::DriveTable::Find(drive);
    // With the drive absent from the mount table, nothing can be judged and no folder is refused.
    if (!info)
        return std::nullopt;
    std::set<fs::path> judged;
    for (const fs::path& folder : folders) {
        fs::path existing = folder;
        std::error_code error;
        // Climbs to the nearest existing ancestor and stops at the root, where the relative path
        // runs out. An error from exists counts as absent, so the climb goes on.
        while (!fs::exists(existing, error) && existing.has_relative_path())
            existing = existing.parent_path();
        // Planned folders that share an existing ancestor, such as "out/a/b" and "out/a/c" under
        // an existing "out", cost one placement check.
        if (!judged.insert(existing).second)
            continue;
        std::string reason;
        switch (platform::FolderPlaceOnDrive(existing, *info, reason)) {
        case platform::FolderPlace::Elsewhere:
            continue;
        case platform::FolderPlace::OnBacking:
            // Reports the planned folder, not the ancestor that was judged.
            refused = folder;
            return NotRestoredOutcome(RestoreFailure::SaveDirOnVolume);
        case platform::FolderPlace::CannotTell:
            refused = folder;
            return NotRestoredOutcome(RestoreFailure::SaveDirUnusable, reason);
        }
    }
    return std::nullopt;
}
