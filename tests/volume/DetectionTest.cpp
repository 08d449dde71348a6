// DetectFileSystem on volumes made by the real formatting tools, and on garbage.
#include "platform/Drives.h"
#include "tests/support/TestSupport.h"
#include "volume/BootSector.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// An empty mkfs means the image is filled with pseudo-random bytes instead of being formatted;
// expected is the value DetectFileSystem must return for the image.
struct DetectCase {
    const char* name;
    std::vector<std::string> mkfs; // the image path is appended
    std::uint64_t sizeBytes;
    int expected;
};

// Lets gtest print a case by its name rather than as raw struct bytes.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectionTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectionTest, ClassifiesTheBootSector) {
    const auto& param = GetParam();
    // Only cases that need a formatting tool can be skipped; the garbage case always runs.
    if (!param.mkfs.empty() && !HaveTool(param.mkfs[0]))
        GTEST_SKIP() << param.mkfs[0] << " missing";
    TempDir dir;
    const auto image = dir / "vol.img";
    if (param.mkfs.empty()) {
        WriteFileBytes(image, PatternBytes(param.sizeBytes, 99));
    } else {
        CreateSizedFile(image, param.sizeBytes);
        auto argv = param.mkfs;
        argv.push_back(image.string());
        const auto result = RunCommand(argv);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
    }
    // Clearing the table and allowing images only makes "C:" resolve to this image and not to a
    // real drive.
    platform::DriveTable::DetachAll();
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::AttachImage(image.string(), "C:");
    EXPECT_EQ(DetectFileSystem("C:"), param.expected);
    EXPECT_EQ(DetectFileSystem("C:\\"), param.expected);
    // An empty drive name must yield 0 whatever is attached.
    EXPECT_EQ(DetectFileSystem(""), 0);
    platform::DriveTable::DetachAll();
}

// The name generator turns each case name, such as "fat32_4k", into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Volumes, DetectionTest,
    ::testing::Values(DetectCase{"fat12", {"mkfs.fat", "-F", "12"}, 1474560, 16},
                      DetectCase{"fat16", {"mkfs.fat", "-F", "16"}, 32u << 20, 16},
                      DetectCase{"fat32", {"mkfs.fat", "-F", "32"}, 64u << 20, 32},
                      DetectCase{
                          "fat32_4k", {"mkfs.fat", "-F", "32", "-S", "4096"}, 300u << 20, 32},
                      DetectCase{"ntfs", {"mkntfs", "-F", "-q", "-f"}, 16u << 20, 64},
                      DetectCase{"exfat", {"mkfs.exfat"}, 16u << 20, 128},
                      DetectCase{"garbage", {}, 1u << 20, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

TEST(BootSectorTest, RejectsAbsurdFatFields) {
    // A minimal valid FAT16 BPB, then one broken field at a time.
    std::vector<std::uint8_t> sector(512, 0);
    auto put16 = [&](std::size_t at, unsigned v) {
        sector[at] = v & 0xFF;
        sector[at + 1] = v >> 8;
    };
    // These bytes are the 0xEB jump and the 0x90 NOP, followed by the BPB fields: 512 bytes per
    // sector, 4 sectors per cluster, 1 reserved sector, 2 FATs, 512 root entries, 40000 total
    // sectors and 40 sectors per FAT.
    sector[0] = 0xEB;
    sector[2] = 0x90;
    put16(11, 512);
    sector[13] = 4;
    put16(14, 1);
    sector[16] = 2;
    put16(17, 512);
    put16(19, 40000);
    put16(22, 40);
    ASSERT_EQ(ClassifyBootSector(sector), 16);
    struct Broken {
        std::size_t offset;
        unsigned value;
        bool wide;
    };
    for (const Broken& b : {Broken{11, 500, true}, Broken{11, 8192, true}, Broken{13, 0, false},
                            Broken{13, 3, false}, Broken{14, 0, true}, Broken{16, 0, false},
                            Broken{22, 0, true}, Broken{19, 0, true}, Broken{19, 100, true}}) {
        // Saving and restoring the sector means each case breaks exactly one field of the
        // otherwise valid sector.
        auto saved = sector;
        if (b.wide)
            put16(b.offset, b.value);
        else
            sector[b.offset] = static_cast<std::uint8_t>(b.value);
        EXPECT_EQ(ClassifyBootSector(sector), 0) << "offset " << b.offset << " = " << b.value;
        sector = saved;
    }
    // A 100-byte span, shorter than a sector, must classify as 0 even though it starts with the
    // valid fields.
    EXPECT_EQ(ClassifyBootSector(std::span<const std::uint8_t>(sector.data(), 100)), 0);
}
