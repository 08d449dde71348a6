// Drives from disk images: one drive per MBR partition (inside every container format too),
// letters in attach order.
#include "platform/Drives.h"
#include "platform/RawDevice.h"
#include "tests/support/ImageContainers.h"
#include "tests/support/TestSupport.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Sector size the MBR and mkfs.fat offsets are counted in; a drive's byte offset is its first
// sector times this, so sector 2048 starts at 1048576.
constexpr std::uint64_t kSector = 512;

// One primary MBR slot: the partition type byte plus its first sector and length in 512-byte
// sectors; the status and CHS bytes are left zero by WriteMbr.
struct PartitionEntry {
    std::uint8_t type;
    std::uint32_t firstSector;
    std::uint32_t sectorCount;
};

// Little-endian, low byte first: 2048 (0x800) is stored as 00 08 00 00, the order MBR fields use.
void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes an MBR with the given primary entries into sector 0 of `image`.
void WriteMbr(const std::filesystem::path& image, const std::vector<PartitionEntry>& entries) {
    auto bytes = ReadFileBytes(image);
    // The whole first sector is zeroed before the entries go in, so unused slots and boot code
    // read as zero; the image must already hold at least 512 bytes.
    std::fill(bytes.begin(), bytes.begin() + kSector, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Slots start at byte 446 and are 16 bytes apart (the second at 462); type sits at +4,
        // first sector at +8, sector count at +12.
        const std::size_t entry = 446 + 16 * i;
        bytes[entry + 4] = entries[i].type;
        PutLe32(bytes, entry + 8, entries[i].firstSector);
        PutLe32(bytes, entry + 12, entries[i].sectorCount);
    }
    // The 0x55 0xAA boot signature at bytes 510 and 511 marks sector 0 as an MBR.
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    WriteFileBytes(image, bytes);
}

// mkfs.fat takes --offset in sectors and the trailing size in KiB, so firstSector 2048 with 16384
// KiB fills sectors 2048 to 34815, the 32768 sectors the first MBR entry gives. The ASSERT only
// returns from this helper, not from the calling test.
void MakeFat(const std::filesystem::path& image, const char* bits, std::uint32_t firstSector,
             std::uint32_t sizeKiB) {
    const auto result = RunCommand({"mkfs.fat", "-F", bits, "--offset", std::to_string(firstSector),
                                    image.string(), std::to_string(sizeKiB)});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
}

class PartitionDrivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("mkfs.fat"))
            GTEST_SKIP() << "mkfs.fat missing";
        // Emptying the table first keeps drives from earlier tests from taking letters, so each
        // test's first drive is C:.
        platform::DriveTable::DetachAll();
        platform::DriveTable::SetImagesOnly(true);
    }
    void TearDown() override { platform::DriveTable::DetachAll(); }
    TempDir m_dir;
};

TEST_F(PartitionDrivesTest, MbrImageGivesOneDrivePerPartition) {
    const auto image = m_dir / "disk.img";
    // 24 MiB holds both volumes: the FAT16 ends at sector 34815 and the FAT12 runs from 34816 to
    // 43007, ending at 22 MiB.
    CreateSizedFile(image, 24u << 20);
    MakeFat(image, "16", 2048, 16384);
    MakeFat(image, "12", 34816, 4096);
    WriteMbr(image, {{0x06, 2048, 32768}, {0x01, 34816, 8192}});

    EXPECT_EQ(platform::DriveTable::AttachImage(image.string()),
              (std::vector<std::string>{"C:", "D:"}));
    const auto drives = platform::DriveTable::Enumerate();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].offsetBytes, 2048 * kSector);
    EXPECT_EQ(drives[0].sizeBytes, 32768 * kSector);
    EXPECT_EQ(drives[0].partitionNumber, 1);
    EXPECT_EQ(drives[1].offsetBytes, 34816 * kSector);
    EXPECT_EQ(drives[1].partitionNumber, 2);
    // Each drive reads its own boot sector: both are FAT, neither is taken for the MBR.
    EXPECT_EQ(DetectFileSystem("C:"), 16);
    EXPECT_EQ(DetectFileSystem("D:"), 16);
    // The Sleuth Kit agrees on where the volumes are.
    if (HaveTool("fsstat")) {
        // fsstat's -o offset is in sectors, the same numbers as the MBR's first sectors.
        EXPECT_NE(RunCommand({"fsstat", "-o", "2048", image.string()}).output.find("FAT16"),
                  std::string::npos);
        EXPECT_NE(RunCommand({"fsstat", "-o", "34816", image.string()}).output.find("FAT12"),
                  std::string::npos);
    }
}

TEST_F(PartitionDrivesTest, LettersFollowAttachOrderAndGivenLetters) {
    const auto first = m_dir / "first.img";
    const auto second = m_dir / "second.img";
    const auto third = m_dir / "third.img";
    for (const auto& image : {first, second, third}) {
        CreateSizedFile(image, 2u << 20);
        // Offset 0 and no MBR: each image is one whole-disk volume and yields one drive.
        MakeFat(image, "12", 0, 2048);
    }
    EXPECT_EQ(platform::DriveTable::AttachImage(first.string()), std::vector<std::string>{"C:"});
    // A requested letter may be lower case and lack its colon.
    EXPECT_EQ(platform::DriveTable::AttachImage(second.string(), "f"),
              std::vector<std::string>{"F:"});
    // The third image gets D:, the lowest free letter, not the one after F:.
    EXPECT_EQ(platform::DriveTable::AttachImage(third.string()), std::vector<std::string>{"D:"});
    // A missing file yields no drives and takes no letter.
    EXPECT_TRUE(platform::DriveTable::AttachImage((m_dir / "missing.img").string()).empty());
    std::vector<std::string> letters;
    for (const auto& drive : platform::DriveTable::Enumerate())
        letters.push_back(drive.letter + drive.backingPath.substr(m_dir.Path().string().size()));
    EXPECT_EQ(letters, (std::vector<std::string>{"C:/first.img", "D:/third.img", "F:/second.img"}));
}

TEST_F(PartitionDrivesTest, LetterHeldByAnotherImageOrNoLetterIsRefusedWithItsReason) {
    using Error = platform::DriveTable::AttachError;
    const auto first = m_dir / "first.img";
    const auto second = m_dir / "second.img";
    for (const auto& image : {first, second})
        CreateSizedFile(image, 1u << 20);
    Error error = Error::None;
    EXPECT_EQ(platform::DriveTable::AttachImage(first.string(), "C:", &error),
              std::vector<std::string>{"C:"});
    EXPECT_EQ(error, Error::None);
    // Attaching the same image to its own letter again changes nothing.
    EXPECT_EQ(platform::DriveTable::AttachImage(first.string(), "c", &error),
              std::vector<std::string>{"C:"});
    const struct {
        std::string path;
        std::string letter;
        Error error;
    } refusals[] = {{second.string(), "c:", Error::LetterTaken},
                    {second.string(), "ZZ:", Error::BadLetter},
                    {second.string(), "1", Error::BadLetter},
                    {(m_dir / "missing.img").string(), "E:", Error::NotFound}};
    // The same error variable is passed each time, so each refusal must set its own reason.
    for (const auto& refusal : refusals) {
        EXPECT_TRUE(platform::DriveTable::AttachImage(refusal.path, refusal.letter, &error).empty())
            << refusal.letter;
        EXPECT_EQ(error, refusal.error) << refusal.letter;
    }
    // None of the refusals disturbed the drive already on C:.
    EXPECT_EQ(platform::DriveTable::Find("C:")->backingPath, first.string());
}

// The partitions of a disk inside a container are the same drives, with the same bytes, as those
// of the raw disk.
class PartitionsInContainerTest : public PartitionDrivesTest,
                                  public ::testing::WithParamInterface<ContainerKind> {};

TEST_P(PartitionsInContainerTest, SameDrivesAndBytesAsTheRawDisk) {
    if (!HaveContainerTools())
        GTEST_SKIP() << "qemu-img or ewf-tools missing";
    const auto raw = m_dir / "disk.img";
    // 6 MiB: two 4096-sector FAT12 volumes at 1 MiB and 3 MiB, the second ending at sector 10239,
    // inside the disk.
    CreateSizedFile(raw, 6u << 20);
    MakeFat(raw, "12", 2048, 2048);
    MakeFat(raw, "12", 6144, 2048);
    WriteMbr(raw, {{0x01, 2048, 4096}, {0x01, 6144, 4096}});
    const auto container = MakeContainer(raw, GetParam(), m_dir / "container");

    EXPECT_EQ(platform::DriveTable::AttachImage(container.string()),
              (std::vector<std::string>{"C:", "D:"}));
    const auto rawBytes = ReadFileBytes(raw);
    for (const auto& drive : platform::DriveTable::Enumerate()) {
        SCOPED_TRACE(drive.letter);
        EXPECT_EQ(DetectFileSystem(drive.letter), 16);
        platform::AccessError error = platform::AccessError::None;
        // The offset and size bound the device to the partition, so its size is 4096 * 512 =
        // 2097152 bytes and reads start at the partition's first byte.
        const auto device = platform::OpenRawDevice(drive.backingPath, drive.offsetBytes,
                                                    drive.sizeBytes, false, error);
        ASSERT_TRUE(device) << platform::LastOpenErrorText();
        ASSERT_EQ(device->SizeBytes(), 4096 * kSector);
        std::vector<std::uint8_t> bytes(device->SizeBytes());
        ASSERT_TRUE(device->ReadAt(0, bytes.data(), bytes.size()));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(),
                               rawBytes.begin() + static_cast<std::ptrdiff_t>(drive.offsetBytes)));
        // Nothing past the partition's end, as on a raw device.
        EXPECT_FALSE(device->ReadAt(device->SizeBytes(), bytes.data(), kSector));
    }
}

// One instantiation per container kind, named with ContainerName so a failure shows which format
// broke.
INSTANTIATE_TEST_SUITE_P(Formats, PartitionsInContainerTest,
                         ::testing::ValuesIn(AllContainerKinds()),
                         [](const auto& testInfo) { return ContainerName(testInfo.param); });

} // namespace
