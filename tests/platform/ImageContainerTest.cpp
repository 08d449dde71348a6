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

std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void PutBe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

// Stores the one's complement of the byte sum of `length` bytes at `at` in their checksum field.
void SetVhdChecksum(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length,
                    std::size_t checksumOffset) {
    PutBe32(bytes, at + checksumOffset, 0);
    std::uint32_t sum = 0;
    for (std::size_t i = at; i < at + length; ++i)
        sum += bytes[i];
    PutBe32(bytes, at + checksumOffset, ~sum);
}

// Turns the dynamic VHD `child` into a differencing disk over `parent`, which lies beside it: the
// footer (and its copy at the start) says so, and the dynamic header names the parent and its
// identifier. qemu-img cannot make one.
void MakeDifferencingVhd(const fs::path& child, const fs::path& parent) {
    constexpr std::size_t kFooterBytes = 512, kHeaderBytes = 1024;
    constexpr std::size_t kDiskType = 60, kFooterChecksum = 64, kUniqueId = 68;
    constexpr std::size_t kHeaderChecksum = 36, kParentId = 40, kParentName = 64;
    constexpr std::uint32_t kDifferencing = 4;
    const auto parentBytes = ReadFileBytes(parent);
    auto bytes = ReadFileBytes(child);
    ASSERT_GE(bytes.size(), kFooterBytes + kHeaderBytes + kFooterBytes);
    for (const std::size_t footer : {std::size_t{0}, bytes.size() - kFooterBytes}) {
        PutBe32(bytes, footer + kDiskType, kDifferencing);
        SetVhdChecksum(bytes, footer, kFooterBytes, kFooterChecksum);
    }
    const std::size_t header = Be32(bytes, 20); // the low half of the footer's data offset
    ASSERT_LE(header + kHeaderBytes, bytes.size());
    const std::size_t parentFooter = parentBytes.size() - kFooterBytes;
    std::copy_n(parentBytes.begin() + std::ptrdiff_t(parentFooter + kUniqueId), 16,
                bytes.begin() + std::ptrdiff_t(header + kParentId));
    const std::string name = parent.filename().string();
    for (std::size_t i = 0; i < name.size(); ++i) // UTF-16, big-endian
        bytes[header + kParentName + 2 * i + 1] = std::uint8_t(name[i]);
    SetVhdChecksum(bytes, header, kHeaderBytes, kHeaderChecksum);
    WriteFileBytes(child, bytes);
}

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

// A segment missing from the middle, or cut short, would otherwise read as a shorter drive.
TEST_F(ImageContainerTest, SplitRawWithAGapOrAShortSegmentIsDamaged) {
    const struct {
        const char* name;
        void (*spoil)(const fs::path& folder);
        const char* damage;
    } cases[] = {
        {"whole", [](const fs::path&) {}, ""},
        {"middle missing", [](const fs::path& f) { fs::remove(f / "disk.002"); },
         "split raw image: segment disk.002 is missing"},
        {"middle short", [](const fs::path& f) { fs::resize_file(f / "disk.002", 1000); },
         "split raw image: segment disk.002 holds 1000 bytes where the first holds 1048576"},
        {"last long", [](const fs::path& f) { fs::resize_file(f / "disk.003", 2u << 20); },
         "split raw image: segment disk.003 holds 2097152 bytes where the first holds 1048576"},
        {"last missing", [](const fs::path& f) { fs::remove(f / "disk.003"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = m_dir / c.name;
        const fs::path first = MakeContainer(m_raw, ContainerKind::SplitRaw, folder);
        c.spoil(folder);
        EXPECT_EQ(platform::DetectImageFormat(first.string()), platform::ImageFormat::SplitRaw);
        EXPECT_EQ(platform::ImageDamage(first.string()), c.damage);
    }
}

// Sectors an E01 records as not read at acquisition are unreadable whatever it stores in their
// place; the rest reads as acquired, and the drive is damaged up front, naming how many.
TEST_F(ImageContainerTest, E01SectorsUnreadAtAcquisitionAreUnreadableNotData) {
    const fs::path raw = m_dir / "pattern.img";
    const auto media = PatternBytes(1u << 20, 3);
    WriteFileBytes(raw, media);
    // Overlapping spans count once; a span running past the media's 2048 sectors counts to its end.
    const fs::path image =
        MakeE01WithUnreadSectors(raw, {{100, 8}, {104, 8}, {2047, 5}}, m_dir / "e01");
    EXPECT_EQ(platform::ImageDamage(image.string()),
              "E01 image: 13 sectors could not be read when it was acquired");
    platform::AccessError error = platform::AccessError::None;
    const auto device = Open(image, false, error);
    ASSERT_TRUE(device) << platform::LastOpenErrorText();
    const struct {
        std::uint64_t offset;
        std::size_t length;
        bool readable;
    } reads[] = {
        {0, 100 * 512, true},    {99 * 512, 2 * 512, false}, {100 * 512, 512, false},
        {111 * 512, 512, false}, {112 * 512, 512, true},     {112 * 512, 2 * 512, true},
        {2046 * 512, 512, true}, {2046 * 512, 1024, false},  {0, media.size(), false},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(testing::Message() << r.offset << "+" << r.length);
        std::vector<std::uint8_t> buffer(r.length);
        ASSERT_EQ(device->ReadAt(r.offset, buffer.data(), buffer.size()), r.readable);
        if (r.readable) {
            EXPECT_TRUE(
                std::equal(buffer.begin(), buffer.end(), media.begin() + std::ptrdiff_t(r.offset)));
        }
    }
}

// A VMDK snapshot holds only the grains written after it was taken; the rest comes from its
// parent, which it names, and without which it cannot be read.
TEST_F(ImageContainerTest, VmdkSnapshotReadsThroughItsParent) {
    if (!HaveTool("qemu-io"))
        GTEST_SKIP() << "qemu-io missing";
    const fs::path base = MakeContainer(m_raw, ContainerKind::Vmdk, m_dir / "vmdk");
    const fs::path snapshot = base.parent_path() / "snapshot.vmdk";
    auto made = RunCommand({"qemu-img", "create", "-f", "vmdk", "-b", base.filename().string(),
                            "-F", "vmdk", snapshot.string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // One 64 KiB grain, 1 MiB into the disk, written into the snapshot only.
    constexpr std::size_t kGrainBytes = 64 * 1024;
    constexpr std::size_t kAt = 1u << 20;
    const auto grain = PatternBytes(kGrainBytes, 3);
    const fs::path grainFile = m_dir / "grain.bin";
    WriteFileBytes(grainFile, grain);
    made = RunCommand({"qemu-io", "-c",
                       "write -s " + grainFile.string() + " " + std::to_string(kAt) + " " +
                           std::to_string(kGrainBytes),
                       snapshot.string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    auto expected = ReadFileBytes(m_raw);
    std::copy(grain.begin(), grain.end(), expected.begin() + kAt);

    platform::AccessError error = platform::AccessError::None;
    {
        const auto device = Open(snapshot, false, error);
        ASSERT_TRUE(device) << platform::LastOpenErrorText();
        ASSERT_EQ(device->SizeBytes(), expected.size());
        std::vector<std::uint8_t> read(expected.size());
        ASSERT_TRUE(device->ReadAt(0, read.data(), read.size()));
        EXPECT_TRUE(read == expected);
    }
    // A copy elsewhere, so that no open of the chain is reused.
    const fs::path alone = m_dir / "alone" / "snapshot.vmdk";
    fs::create_directories(alone.parent_path());
    fs::copy_file(snapshot, alone);
    EXPECT_FALSE(Open(alone, false, error));
    EXPECT_NE(platform::LastOpenErrorText().find(
                  "parent disk " + (alone.parent_path() / "disk.vmdk").string() + " is missing"),
              std::string::npos)
        << platform::LastOpenErrorText();
}

// A differencing VHD reads the blocks it holds from itself and the others from its parent.
TEST_F(ImageContainerTest, DifferencingVhdReadsThroughItsParent) {
    const fs::path folder = m_dir / "vhd";
    fs::create_directories(folder);
    const fs::path parent = folder / "parent.vhd";
    const fs::path child = folder / "child.vhd";
    const std::string rawBytes = std::to_string(fs::file_size(m_raw));
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"qemu-img", "convert", "-O", "vpc", "-o", "subformat=dynamic", m_raw.string(),
              parent.string()},
             {"qemu-img", "create", "-f", "vpc", "-o", "subformat=dynamic", child.string(),
              rawBytes}}) {
        const auto made = RunCommand(argv);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    }
    // The child holds the disk's second 2 MiB block, written whole.
    constexpr std::size_t kBlockBytes = 2u << 20;
    auto expected = ReadFileBytes(m_raw);
    const auto block = PatternBytes(expected.size() - kBlockBytes, 5);
    const fs::path blockFile = m_dir / "block.bin";
    WriteFileBytes(blockFile, block);
    const auto written =
        RunCommand({"qemu-io", "-f", "vpc", "-c",
                    "write -s " + blockFile.string() + " " + std::to_string(kBlockBytes) + " " +
                        std::to_string(block.size()),
                    child.string()});
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    std::copy(block.begin(), block.end(), expected.begin() + kBlockBytes);
    MakeDifferencingVhd(child, parent);

    platform::AccessError error = platform::AccessError::None;
    const auto device = Open(child, false, error);
    ASSERT_TRUE(device) << platform::LastOpenErrorText();
    ASSERT_EQ(device->SizeBytes(), expected.size());
    std::vector<std::uint8_t> read(expected.size());
    ASSERT_TRUE(device->ReadAt(0, read.data(), read.size()));
    EXPECT_TRUE(read == expected);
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
