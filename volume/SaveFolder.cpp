// Checks on the folder for restored files.
#include "volume/SaveFolder.h"

#include <system_error>

SaveFolderCheck CheckSaveFolder(const std::filesystem::path& saveDir, const std::string& drive,
                                std::string& reasonText) {
    (void)drive;
    reasonText.clear();
    std::error_code ec;
    if (std::filesystem::is_directory(saveDir, ec))
        return SaveFolderCheck::Usable;
    if (std::filesystem::exists(saveDir, ec))
        return SaveFolderCheck::NotAFolder;
    return std::filesystem::is_directory(saveDir.parent_path(), ec) ? SaveFolderCheck::Usable
                                                                    : SaveFolderCheck::Missing;
}
