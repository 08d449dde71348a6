// ReadSectors / WriteSectors on image files: byte positions, full transfers, the zero fill.
#include "platform/Drives.h"
#include "tests/support/TestSupport.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

using namespace testsupport;

class SectorAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a clean geometry and drive table, with only the pattern image
        // attached as C: and 512-byte sectors.
        ResetVolumeGeometry();
        platform::DriveTable::DetachAll();
        platform::DriveTable::SetImagesOnly(true);
        image = dir / "disk.img";
        // 64 KiB plus three 512-byte sectors is 67072 bytes, which is 131 sectors of 512, so
        // sector 3 stays inside even at 4096 bytes per sector.
        contents = PatternBytes(64 * 1024 + 512 * 3, 7);
        WriteFileBytes(image, contents);
        platform::DriveTable::AttachImage(image.string(), "C:");
        Geometry.CurrentDrive = "C:";
        Geometry.BytesPerSector = 512;
    }
    void TearDown() override { platform::DriveTable::DetachAll(); }

    TempDir dir;
    std::filesystem::path image;
    std::vector<std::uint8_t> contents;
};

TEST_F(SectorAccessTest, ReadsAtSectorTimesSectorSize) {
    for (int bytesPerSector : {512, 1024, 4096}) {
        // The byte position follows the sector size: sector 3 starts at 1536, 3072 or 12288.
        Geometry.BytesPerSector = bytesPerSector;
        std::vector<std::uint8_t> buffer(bytesPerSector);
        ASSERT_TRUE(ReadSectors(3, buffer.data(), bytesPerSector));
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), contents.begin() + 3 * bytesPerSector))
            << bytesPerSector;
    }
}

TEST_F(SectorAccessTest, ReadPastTheEndFailsWithZeroFill) {
    // 67072 / 512 - 1 = 130, the last whole sector.
    const std::uint64_t lastSector = contents.size() / 512 - 1;
    std::vector<std::uint8_t> buffer(1024, 0xCC);
    // One sector inside, one past the end: the whole read fails and leaves zeros.
    EXPECT_FALSE(ReadSectors(lastSector, buffer.data(), 1024));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0; }));
    // Far beyond 4 GiB and 2 TiB positions: a failure, not a wrap-around.
    for (std::uint64_t sector : {std::uint64_t{1} << 23, std::uint64_t{1} << 32,
                                 std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        std::fill(buffer.begin(), buffer.end(), 0xCC);
        EXPECT_FALSE(ReadSectors(sector, buffer.data(), 512)) << sector;
        // The buffer was filled with 0xCC, so a zero here shows the failed read cleared it.
        EXPECT_EQ(buffer[0], 0);
    }
}

TEST_F(SectorAccessTest, PartialSectorTransfersAreRefused) {
    std::vector<std::uint8_t> buffer(1000);
    // 1000 is not a multiple of the 512-byte sector, so the read is refused.
    EXPECT_FALSE(ReadSectors(0, buffer.data(), 1000));
}

TEST_F(SectorAccessTest, WriteChangesExactlyTheAddressedBytes) {
    std::vector<std::uint8_t> sector(512, 0x5A);
    ASSERT_TRUE(WriteSectors(5, sector.data(), 512));
    auto after = ReadFileBytes(image);
    ASSERT_EQ(after.size(), contents.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Sector 5 covers bytes 2560 to 3071; every other byte must be unchanged.
        const bool inside = i >= 5 * 512 && i < 6 * 512;
        ASSERT_EQ(after[i], inside ? 0x5A : contents[i]) << i;
    }
    // Sector 131 is the first past the end, so the write fails instead of growing the image.
    EXPECT_FALSE(WriteSectors(contents.size() / 512, sector.data(), 512));
}

TEST_F(SectorAccessTest, UnknownDriveFailsAsNotFound) {
    // No image is attached as Q:, so the lookup fails with NotFound and the buffer is still
    // zeroed.
    Geometry.CurrentDrive = "Q:";
    std::vector<std::uint8_t> buffer(512, 1);
    EXPECT_FALSE(ReadSectors(0, buffer.data(), 512));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(LastAccessError(), platform::AccessError::NotFound);
}
