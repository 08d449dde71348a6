// A volume that is mounted on this host, by FUSE on the image file itself or on a loop device over
// it: a wipe is refused, a folder for restored files inside the mount is refused, and the image
// stays byte for byte as it was. Real mounts: ntfs-3g for NTFS, fusefat for FAT (the kernel here
// cannot mount either file system itself).
#include "platform/Drives.h"
#include "platform/RawDevice.h"
#include "platform/posix/MountInfo.h"
#include "tests/readonly/CliRun.h"
#include "tests/readonly/MountScene.h"
#include "tests/support/FatFixture.h"
#include "tests/support/NtfsFixture.h"
#include "volume/SaveFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testsupport;
using namespace readonlytest;

namespace {

// Mounts `image` at `mountPoint` with its file system's FUSE server, directly or through a new
// loop device over it.
void MountImage(Scene& scene, const fs::path& image, const fs::path& mountPoint, bool ntfs,
                bool overLoopDevice) {
    const std::string source = overLoopDevice ? scene.Loop(image) : image.string();
    if (ntfs)
        scene.Ntfs(source, mountPoint);
    else
        scene.Fuse(source, mountPoint);
}

struct MountCase {
    const char* name;
    bool ntfs;
    bool overLoopDevice;
};

void PrintTo(const MountCase& mountCase, std::ostream* out) {
    *out << mountCase.name;
}

std::string CaseName(const ::testing::TestParamInfo<MountCase>& info) {
    return info.param.name;
}

// A small volume with one live folder and one deleted file.
fs::path MakeVolume(const TempDir& dir, bool ntfs) {
    if (!ntfs) {
        FatImage image(dir / "volume.img", {.fatBits = 16, .sectorsPerCluster = 1});
        image.MakeFolder("/docs");
        image.AddFile("/docs/kept.txt", PatternBytes(700, 1));
        image.AddFile("/docs/gone.txt", PatternBytes(5000, 2));
        image.Delete("/docs/gone.txt");
        return image.Path();
    }
    NtfsImage image(dir / "volume.img", {.sizeBytes = 8u << 20});
    image.MakeFolder("/docs");
    image.AddFile("/docs/kept.txt", PatternBytes(700, 1));
    image.AddFile("/docs/gone.txt", PatternBytes(5000, 2));
    image.Delete("/docs/gone.txt");
    image.Apply();
    return image.Path();
}

class MountedVolumeTest : public ::testing::TestWithParam<MountCase> {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting an image needs root";
        if (!fs::exists("/dev/fuse"))
            GTEST_SKIP() << "no /dev/fuse: FUSE mounts are not possible here";
        const std::string server = GetParam().ntfs ? "ntfs-3g" : "fusefat";
        if (!HaveTool(server))
            GTEST_SKIP() << server << " missing (scripts/setup.sh installs it)";
        if (GetParam().overLoopDevice && (!fs::exists("/dev/loop-control") || !HaveTool("losetup")))
            GTEST_SKIP() << "no loop devices here";
        platform::DriveTable::DetachAll();
        platform::DriveTable::SetImagesOnly(true);
    }
    void TearDown() override { platform::DriveTable::DetachAll(); }

    TempDir m_dir;
};

TEST_P(MountedVolumeTest, WipeAndRestoreIntoTheMountAreRefusedAndTheImageStaysUnchanged) {
    const MountCase& mountCase = GetParam();
    const fs::path image = MakeVolume(m_dir, mountCase.ntfs);
    const auto finds = FindAll(image);
    const auto gone = std::find_if(finds.begin(), finds.end(),
                                   [](const Find& find) { return find.sizeBytes == 5000; });
    ASSERT_NE(gone, finds.end()) << "the deleted file is not found before mounting";
    const fs::path mountPoint = m_dir / "mnt";
    {
        Scene scene;
        MountImage(scene, image, mountPoint, mountCase.ntfs, mountCase.overLoopDevice);
        ASSERT_EQ(scene.Problem(), "");
        ASSERT_TRUE(fs::is_directory(mountPoint / "docs")) << "the mount shows no /docs";
        // Taken once mounted: a server may mark the volume in use as it mounts.
        const std::string before = Sha256Of(image);

        EXPECT_TRUE(platform::IsBackingMounted(image.string()));
        EXPECT_EQ(platform::MountPointsOf(image.string()),
                  std::vector<std::string>{fs::canonical(mountPoint).string()});
        platform::AccessError error = platform::AccessError::None;
        EXPECT_EQ(platform::OpenRawDevice(image.string(), 0, 0, true, error), nullptr);
        EXPECT_EQ(error, platform::AccessError::Mounted);

        const auto wipe = Cli(image, {"wipe", "C:", gone->folder, gone->name});
        EXPECT_NE(wipe.exitCode, 0) << wipe.output;
        EXPECT_NE((wipe.output + wipe.errors).find("mounted"), std::string::npos)
            << wipe.output << wipe.errors;

        ASSERT_EQ(platform::DriveTable::AttachImage(image.string(), "C:"),
                  std::vector<std::string>{"C:"});
        // The same folders reached through a link and through a bind mount.
        fs::create_directory_symlink(mountPoint / "docs", m_dir / "link");
        scene.Bind(mountPoint / "docs", m_dir / "bind");
        ASSERT_EQ(scene.Problem(), "");
        for (const fs::path& folder :
             {mountPoint, mountPoint / "docs", mountPoint / "docs" / "not-made-yet", m_dir / "link",
              m_dir / "link" / "not-made-yet", m_dir / "bind", m_dir / "bind" / "not-made-yet"}) {
            std::string reason;
            EXPECT_EQ(CheckSaveFolder(folder, "C:", reason), SaveFolderCheck::OnVolumeBeingRead)
                << folder;
        }
        for (const fs::path& target : {mountPoint / "docs", m_dir / "bind" / "not-made-yet"}) {
            const auto restore = Cli(image, {"restore", "C:", "--to", target.string(), "--all"});
            EXPECT_NE(restore.exitCode, 0) << target;
            EXPECT_NE(restore.errors.find("Select another folder to save restored files !"),
                      std::string::npos)
                << target << ": " << restore.errors;
        }
        EXPECT_FALSE(fs::exists(mountPoint / "docs" / "not-made-yet"));
        EXPECT_EQ(Sha256Of(image), before);
    }
    // Once unmounted the same volume may be written again, and a folder beside it is usable.
    EXPECT_FALSE(platform::IsBackingMounted(image.string()));
    std::string reason;
    EXPECT_EQ(CheckSaveFolder(m_dir / "restored", "C:", reason), SaveFolderCheck::Usable);
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountedVolumeTest,
                         ::testing::Values(MountCase{"FatByFuseOnTheImage", false, false},
                                           MountCase{"FatByFuseOnALoopDevice", false, true},
                                           MountCase{"NtfsByFuseOnTheImage", true, false},
                                           MountCase{"NtfsByFuseOnALoopDevice", true, true}),
                         CaseName);

} // namespace
