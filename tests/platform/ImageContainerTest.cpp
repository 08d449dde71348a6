// Disk image containers as raw devices: the format told by content, a VHD's volume size, writes
// refused with their reason, and formats we cannot read named.
#include "platform/ImageContainer.h"
#include "platform/Drives.h"
#include "platform/RawDevice.h"
#include "tests/support/ImageContainers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

class ImageContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveContainerTools() || !HaveTool("mkfs.fat"))
            GTEST_SKIP() << "qemu-img, ewf-tools or dosfstools missing";
        platform::DriveTable::DetachAll();
        platform::DriveTable::SetImagesOnly(true);
        m_raw = m_dir / "fat.img";
        CreateSizedFile(m_raw, 3u << 20);
        const auto made = RunCommand({"mkfs.fat", "-F", "12", m_raw.string()});
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    }
    void TearDown() override { platform::DriveTable::DetachAll(); }

    std::unique_ptr<platform::RawDevice> Open(const fs::path& image, bool forWriting,
                                              platform::AccessError& error) {
        return platform::OpenRawDevice(image.string(), 0, 0, forWriting, error);
    }

    TempDir m_dir;
    fs::path m_raw;
};

TEST_F(ImageContainerTest, FormatIsToldByContentNotByName) {
    // A sparse VMDK names its own file as its extent, and E01 segments go by their names: those
    // are only told apart, not read, under another name.
    const struct {
        ContainerKind kind;
        platform::ImageFormat format;
        bool readableRenamed;
    } cases[] = {{ContainerKind::Qcow2, platform::ImageFormat::Qcow, true},
                 {ContainerKind::Vmdk, platform::ImageFormat::Vmdk, false},
                 {ContainerKind::Vhd, platform::ImageFormat::Vhd, true},
                 {ContainerKind::Vhdx, platform::ImageFormat::Vhd, true},
                 {ContainerKind::E01, platform::ImageFormat::Ewf, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ContainerName(c.kind));
        const fs::path made = MakeContainer(m_raw, c.kind, m_dir / ContainerName(c.kind));
        const fs::path misnamed = made.parent_path() / ("disk-" + ContainerName(c.kind) + ".img");
        fs::rename(made, misnamed);
        EXPECT_EQ(platform::DetectImageFormat(misnamed.string()), c.format);
        if (!c.readableRenamed)
            continue;
        platform::AccessError error = platform::AccessError::None;
        const auto device = Open(misnamed, false, error);
        ASSERT_TRUE(device) << platform::LastOpenErrorText();
        std::vector<std::uint8_t> bootSector(512);
        ASSERT_TRUE(device->ReadAt(0, bootSector.data(), bootSector.size()));
        const auto raw = ReadFileBytes(m_raw);
        EXPECT_TRUE(std::equal(bootSector.begin(), bootSector.end(), raw.begin()));
    }
    const fs::path rawNamedVmdk = m_dir / "raw.vmdk";
    fs::copy_file(m_raw, rawNamedVmdk);
    EXPECT_EQ(platform::DetectImageFormat(rawNamedVmdk.string()), platform::ImageFormat::Raw);
    // A lone first segment is a raw image; with the segments beside it, a split raw one.
    const fs::path split = MakeContainer(m_raw, ContainerKind::SplitRaw, m_dir / "split");
    EXPECT_EQ(platform::DetectImageFormat(split.string()), platform::ImageFormat::SplitRaw);
    const fs::path lone = m_dir / "lone.001";
    fs::copy_file(m_raw, lone);
    EXPECT_EQ(platform::DetectImageFormat(lone.string()), platform::ImageFormat::Raw);
}

// qemu-img rounds a VHD up to a disk geometry; the volume still ends where its boot record says.
TEST_F(ImageContainerTest, VhdVolumeEndsWhereItsBootRecordSays) {
    std::vector<fs::path> raws{m_raw};
    if (HaveTool("mkntfs")) {
        raws.push_back(m_dir / "ntfs.img");
        CreateSizedFile(raws.back(), 3u << 20);
        const auto made = RunCommand({"mkntfs", "-F", "-Q", "-q", raws.back().string()});
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    }
    for (const fs::path& raw : raws) {
        SCOPED_TRACE(raw.filename().string());
        const fs::path vhd = MakeContainer(raw, ContainerKind::Vhd, m_dir / raw.stem());
        ASSERT_GT(platform::BackingSizeBytes(vhd.string()), fs::file_size(raw));
        platform::AccessError error = platform::AccessError::None;
        const auto device = Open(vhd, false, error);
        ASSERT_TRUE(device) << platform::LastOpenErrorText();
        EXPECT_EQ(device->SizeBytes(), fs::file_size(raw));
    }
}

TEST_F(ImageContainerTest, WriteOpenIsRefusedWithItsReason) {
    const struct {
        ContainerKind kind;
        const char* reason;
    } cases[] = {{ContainerKind::Qcow2, "own checksums and tables"},
                 {ContainerKind::E01, "own checksums and tables"},
                 {ContainerKind::SplitRaw, "join them into one raw image"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ContainerName(c.kind));
        const fs::path image = MakeContainer(m_raw, c.kind, m_dir / ContainerName(c.kind));
        platform::AccessError error = platform::AccessError::None;
        EXPECT_FALSE(Open(image, true, error));
        EXPECT_EQ(error, platform::AccessError::ReadOnly);
        EXPECT_NE(platform::LastOpenErrorText().find(c.reason), std::string::npos)
            << platform::LastOpenErrorText();
        // A read open after it succeeds and clears the reason.
        EXPECT_TRUE(Open(image, false, error));
        EXPECT_EQ(platform::LastOpenErrorText(), "");
    }
}

TEST_F(ImageContainerTest, FormatsWeCannotReadAreNamed) {
    using namespace std::string_literals;
    const struct {
        std::string signature;
        std::size_t offset;
        const char* name;
    } cases[] = {{"EVF2\r\n\x81\0"s, 0, "Ex01"},
                 {"LVF\x09\r\n\xff\0"s, 0, "L01"},
                 {"\x7f\x10\xda\xbe"s, 64, "VDI"},
                 {"QED\0"s, 0, "QED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = ReadFileBytes(m_raw);
        std::copy(c.signature.begin(), c.signature.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
        const fs::path image = m_dir / (std::string(c.name) + ".bin");
        WriteFileBytes(image, bytes);
        using Error = platform::DriveTable::AttachError;
        Error error = Error::None;
        EXPECT_TRUE(platform::DriveTable::AttachImage(image.string(), {}, &error).empty());
        EXPECT_EQ(error, Error::Unsupported);
        EXPECT_EQ(platform::LastOpenErrorText(),
                  "this image format is not supported ("s + c.name + ")");
    }
}

} // namespace
