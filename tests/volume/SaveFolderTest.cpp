// The folder for restored files away from the volume being read: what CheckSaveFolder answers
// for folders that exist, can be made, cannot be made, or are no folder. Folders on a mounted
// volume are covered with real mounts in the read-only tests.
#include "volume/SaveFolder.h"
#include "platform/Drives.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

TEST(SaveFolderTest, AnswersForFoldersBesideTheImage) {
    TempDir dir;
    CreateSizedFile(dir / "volume.img", 1u << 20);
    CreateSizedFile(dir / "plain.txt", 10);
    fs::create_directory(dir / "existing");
    fs::create_directory_symlink(dir / "existing", dir / "link");
    platform::DriveTable::DetachAll();
    platform::DriveTable::SetImagesOnly(true);
    ASSERT_FALSE(platform::DriveTable::AttachImage((dir / "volume.img").string(), "C:").empty());

    const struct {
        fs::path folder;
        SaveFolderCheck expected;
    } cases[] = {
        // The image's own folder is on the host's file system, not on the volume.
        {dir.Path(), SaveFolderCheck::Usable},
        {dir / "existing", SaveFolderCheck::Usable},
        {dir / "link", SaveFolderCheck::Usable},
        {dir / "new", SaveFolderCheck::Usable},
        {dir / "new/", SaveFolderCheck::Usable},
        {dir / "existing" / "new", SaveFolderCheck::Usable},
        {dir / "plain.txt", SaveFolderCheck::NotAFolder},
        {dir / "missing" / "new", SaveFolderCheck::Missing},
        {dir / "plain.txt" / "new", SaveFolderCheck::Missing},
    };
    for (const auto& c : cases) {
        std::string reason = "left over";
        EXPECT_EQ(CheckSaveFolder(c.folder, "C:", reason), c.expected) << c.folder;
        EXPECT_EQ(reason, "") << c.folder;
    }
    platform::DriveTable::DetachAll();
}

} // namespace
