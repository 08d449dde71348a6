// Checks on the folder for restored files before anything is written into it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "volume/RestoreOutcome.h"

enum class SaveFolderCheck {
    Usable,           // an existing folder we may write into, or one that can be made (one level)
    Missing,          // neither the folder nor its parent exists
    NotAFolder,       // something that is not a folder has that name
    NoPermission,     // the system refuses writing there, it is full, or the program cannot tell
                      // whether the folder lies on the volume being read (reason in `reasonText`)
    OnVolumeBeingRead // the folder lies on the drive being recovered: restoring there would
                      // overwrite the very data still to be recovered
};

// Checks `saveDir` for a restore from `drive` ("C:"): resolves links and, for a folder that does
// not exist yet, looks at its nearest existing ancestor. Reads the host file system and the mount
// table; writes nothing. `reasonText` gets the system's text for NoPermission.
SaveFolderCheck CheckSaveFolder(const std::filesystem::path& saveDir, const std::string& drive,
                                std::string& reasonText);

// The outcome every restore into `saveDir` gets when the folder cannot take the files; nothing
// when it can, after making it (one level) when it is missing. Checks once, with CheckSaveFolder.
std::optional<RestoreOutcome> RefuseOrMakeSaveFolder(const std::filesystem::path& saveDir,
                                                     const std::string& drive);

// Checks the folders a restore will make (none made yet; RestoreFolderPlan) before the first is
// made: a folder whose nearest existing ancestor lies on the volume being read (a mount point of
// it below the folder for restored files), or where that cannot be told, refuses the restore.
// Each distinct existing ancestor is judged once. The refusal, with the folder in `refused`;
// nothing when every folder may be made. Reads the host file system and the mount tables.
std::optional<RestoreOutcome>
RefusePlannedFolders(const std::vector<std::filesystem::path>& folders, const std::string& drive,
                     std::filesystem::path& refused);
