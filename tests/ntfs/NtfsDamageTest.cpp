// The NTFS engine on a medium with bad sectors (through the faulty device fake), on sparse and
// damaged sparse files, and on several deleted files of one name in one folder.
#include "ntfs/MftRecord.h"
#include "ntfs/MftScan.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/NtfsWipe.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/Drives.h"
#include "tests/ntfs/MftRecordBuilder.h"
#include "tests/ntfs/NtfsTestVolume.h"
#include "tests/support/FaultyRawDevice.h"
#include "tests/support/NtfsFixture.h"
#include "volume/FolderTree.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using namespace testsupport;
using ntfs_test::Put;

namespace {

// UnitAt maps a volume byte to its unit by dividing by this size, so byte 1023 falls in unit 1.
constexpr std::uint64_t kUnitBytes = 512; // the fake's fault unit

// One 16 MiB image serves every test in the suite. Tests that change the volume patch a per-test
// copy of it instead.
class NtfsDamageTest : public ::testing::Test {
protected:
    // s_sparse is the expected content: 3 MiB plus 5000 bytes of zeros, with the 5000-byte head at
    // offset 0 and the tail at 3 MiB. It matches what AddFile and WriteAt place in the image.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        NtfsImage image(s_dir->Path() / "volume.img", {.sizeBytes = 16u << 20});
        image.MakeFolder("/d");
        image.MakeFolder("/v");
        s_plain = PatternBytes(300000, 1);
        image.AddFile("/d/plain.bin", s_plain);
        for (int i = 0; i < 6; ++i)
            image.AddFile("/d/small" + std::to_string(i) + ".txt", PatternBytes(3000, 10 + i));
        // Head and tail with a hole of about 3 MiB between them.
        s_sparse.assign(kSparseTail + 5000, 0);
        const auto head = PatternBytes(5000, 2);
        const auto tail = PatternBytes(5000, 3);
        std::copy(head.begin(), head.end(), s_sparse.begin());
        std::copy(tail.begin(), tail.end(), s_sparse.begin() + kSparseTail);
        image.AddFile("/d/sparse.bin", head);
        image.WriteAt("/d/sparse.bin", kSparseTail, tail);
        // A document saved three times, each save a new file and the old one deleted: made side
        // by side under names of one length, deleted, then given one name (see RenameEverywhere).
        for (int version = 0; version < 3; ++version) {
            s_versions.push_back(PatternBytes(2000 + 1000 * version, 20 + version));
            image.AddFile(VersionPath(version), s_versions.back());
        }
        for (int version = 0; version < 3; ++version)
            image.Delete(VersionPath(version));
        image.Delete("/d/plain.bin");
        image.Delete("/d/sparse.bin");
        for (int i = 0; i < 6; ++i)
            image.Delete("/d/small" + std::to_string(i) + ".txt");
        image.Apply();
        s_image = image.Path();
        // substr(3) drops "/v/", leaving "report.tx1" to "report.tx3". Each has the same length as
        // "report.txt", and the rename happens after Apply.
        for (int version = 0; version < 3; ++version)
            image.RenameEverywhere(VersionPath(version).substr(3), "report.txt");
    }

    // Version 0 maps to "/v/report.tx1", so the numbers run from 1.
    static std::string VersionPath(int version) {
        return "/v/report.tx" + std::to_string(version + 1);
    }

    static void TearDownTestSuite() {
        platform::DriveTable::DetachAll();
        s_dir.reset();
    }

    // No scan is done here, unlike the batch suite. Some tests patch a copy of the image first, so
    // each test scans when it is ready. mftByte and clusterBytes come from the layout.
    void SetUp() override {
        if (!HaveTool("mkntfs"))
            GTEST_SKIP() << "ntfs-3g missing";
        WorkingTablesFolder = m_work.Path().string();
        ASSERT_TRUE(ntfstest::UseImage(s_image));
        m_layout = ReadNtfsImageLayout(s_image);
    }

    // A copy of the image, attached as C: in its place: for tests that change the volume.
    fs::path CopyOfImage() {
        const fs::path copy = m_work.Path() / "copy.img";
        fs::copy_file(s_image, copy);
        EXPECT_TRUE(ntfstest::UseImage(copy));
        return copy;
    }

    // Opening the file for both in and out overwrites the bytes in place without truncating the
    // file. Stream errors are not checked.
    static void PatchFile(const fs::path& file, std::uint64_t at,
                          const std::vector<std::uint8_t>& bytes) {
        std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
        stream.seekp(static_cast<std::streamoff>(at));
        stream.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
    }

    static MftScanResult Scan() {
        FolderTree tree;
        return ScanMft("*", tree, {});
    }

    // The 512-byte unit holding byte `offset` of the volume.
    static std::uint64_t UnitAt(std::uint64_t offset) { return offset / kUnitBytes; }

    // The stored offset is relative to the start of the MFT. If it is missing, the expectation
    // fails and unit 0 is returned so the test can go on.
    std::uint64_t RecordUnit(const std::string& folder, const std::string& name) const {
        const auto offset = StoreRecordOffset(folder, name);
        EXPECT_TRUE(offset) << name;
        return UnitAt(m_layout.mftByte + offset.value_or(0));
    }

    // The tail starts at byte 3145728, which leaves a hole of about 3 MiB after the head.
    static constexpr std::uint64_t kSparseTail = 3u << 20;
    static std::unique_ptr<TempDir> s_dir;
    static fs::path s_image;
    static std::vector<std::uint8_t> s_plain;
    static std::vector<std::uint8_t> s_sparse;
    static std::vector<std::vector<std::uint8_t>> s_versions;
    NtfsImageLayout m_layout;
    TempDir m_work;
};

std::unique_ptr<TempDir> NtfsDamageTest::s_dir;
fs::path NtfsDamageTest::s_image;
std::vector<std::uint8_t> NtfsDamageTest::s_plain;
std::vector<std::uint8_t> NtfsDamageTest::s_sparse;
std::vector<std::vector<std::uint8_t>> NtfsDamageTest::s_versions;

TEST_F(NtfsDamageTest, ABadSectorInAFileCostsExactlyItsBytes) {
    ASSERT_EQ(Scan().outcome, MftScanOutcome::Finished);
    ASSERT_TRUE(LoadMftFile(*StoreRecordOffset("C:\\d\\", "plain.bin")));
    ASSERT_FALSE(CurrentMftFile.Runs.empty());
    // The first run's start cluster times the cluster size gives the volume byte where the file's
    // data begins.
    const std::uint64_t dataByte =
        static_cast<std::uint64_t>(CurrentMftFile.Runs[0].startCluster) * m_layout.clusterBytes;
    // The bad unit lies 10240 bytes into the file, so exactly bytes 10240 to 10751 of the restored
    // file should read as zeros.
    const std::uint64_t badInFile = 20 * kUnitBytes;
    const platform::ScopedFaultyDevices faults({.unreadableUnits = {UnitAt(dataByte + badInFile)}});

    const RestoreOutcome outcome = UndeleteFile("C:\\d\\", "plain.bin", 1, m_work.Path(), {});
    EXPECT_EQ(outcome.status, RestoreStatus::RestoredWithProblems);
    EXPECT_EQ(outcome.problems.unreadableBytes, kUnitBytes);
    EXPECT_FALSE(outcome.problems.shortened);
    auto expected = s_plain;
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(badInFile), kUnitBytes, 0);
    EXPECT_TRUE(ReadFileBytes(outcome.written) == expected);
    EXPECT_GT(faults.Log().failedReads, 1u) << "the chunk failed, then its bad sector alone";
}

// The number of finds is recorded before the damaged scan, so the loss can be measured as exactly
// one.
TEST_F(NtfsDamageTest, ABadSectorInTheMftCostsOnlyTheRecordsItHolds) {
    ASSERT_EQ(Scan().outcome, MftScanOutcome::Finished);
    const auto found = DeletedFound;
    // The record lies in the first chunk of the MFT's first run, which once cost the whole scan.
    const std::uint64_t bad = RecordUnit("C:\\d\\", "small3.txt");
    const platform::ScopedFaultyDevices faults({.unreadableUnits = {bad}});
    const MftScanResult damaged = Scan();
    EXPECT_EQ(damaged.outcome, MftScanOutcome::Finished);
    // Only small3.txt's record is lost: the scan still finishes, and the neighbouring finds listed
    // below keep their entries.
    EXPECT_EQ(damaged.unreadableRecords, 1u);
    EXPECT_NE(damaged.warning.find("read errors"), std::string::npos) << damaged.warning;
    EXPECT_EQ(DeletedFound, found - 1);
    EXPECT_TRUE(ResultStore->ReadString("C:\\d\\", "small3.txt").empty());
    for (const char* name : {"small2.txt", "small4.txt", "plain.bin", "sparse.bin"})
        EXPECT_FALSE(ResultStore->ReadString("C:\\d\\", name).empty()) << name;
}

TEST_F(NtfsDamageTest, ASparseFileRestoresSparse) {
    ASSERT_EQ(Scan().outcome, MftScanOutcome::Finished);
    const RestoreOutcome outcome = UndeleteFile("C:\\d\\", "sparse.bin", 1, m_work.Path(), {});
    ASSERT_EQ(outcome.status, RestoreStatus::Restored) << DescribeProblems(outcome.problems);
    EXPECT_TRUE(ReadFileBytes(outcome.written) == s_sparse);
    struct stat written {};
    ASSERT_EQ(::stat(outcome.written.c_str(), &written), 0);
    // The file is about 3 MiB long, but st_blocks counts 512-byte units. Fewer than 256 KiB
    // allocated therefore means the hole stayed unwritten.
    EXPECT_LT(static_cast<std::uint64_t>(written.st_blocks) * 512, 256u * 1024)
        << "the hole was written out";
}

TEST_F(NtfsDamageTest, AHoleAndSizeBeyondTheVolumeAreReportedNotWritten) {
    const fs::path copy = CopyOfImage();
    ASSERT_EQ(Scan().outcome, MftScanOutcome::Finished);
    const auto offset = StoreRecordOffset("C:\\d\\", "sparse.bin");
    ASSERT_TRUE(offset);
    // On the volume: a size of 1 TiB, and a run list of one hole of 2^28 clusters.
    const auto record = ntfstest::ScannedRecord(*offset);
    // Type 0x80 is the NTFS $DATA attribute.
    const auto attributes = WalkAttributes(record, 0x80);
    ASSERT_TRUE(attributes && attributes->data);
    const auto data = ReadDataAttribute(record, attributes->data);
    ASSERT_TRUE(data && !data->resident);
    // At least 6 bytes of run list are required, to make room for the replacement run written
    // below.
    ASSERT_GE(data->runListEnd - data->runListOffset, 6u);
    const std::uint64_t recordByte = m_layout.mftByte + *offset;
    std::vector<std::uint8_t> hugeBytes(8, 0);
    hugeBytes[5] = 1; // 2^40
    // Offsets 0x30 and 0x38 in a non-resident attribute header hold the data size and the
    // initialized size. Each is set to 2^40 by the 1 in byte 5 of the little-endian value.
    PatchFile(copy, recordByte + attributes->data + 0x30, hugeBytes);
    PatchFile(copy, recordByte + attributes->data + 0x38, hugeBytes);
    // The header byte 0x04 gives a 4-byte length and no offset, which marks a sparse run. The
    // length bytes 00 00 00 10 make 0x10000000 clusters, and the final 0 ends the list.
    PatchFile(copy, recordByte + data->runListOffset, {0x04, 0x00, 0x00, 0x00, 0x10, 0x00});

    const RestoreOutcome outcome = UndeleteFile("C:\\d\\", "sparse.bin", 1, m_work.Path(), {});
    EXPECT_EQ(outcome.status, RestoreStatus::RestoredWithProblems);
    EXPECT_TRUE(outcome.problems.beyondVolume);
    // No more than the volume holds, as a hole: the file ends in it, at the size reached.
    EXPECT_EQ(outcome.bytesWritten, CurrentVolumeBytes());
    struct stat written {};
    ASSERT_EQ(::stat(outcome.written.c_str(), &written), 0);
    // The written size must stop at the volume's size. The small block count shows that the bytes
    // written are a hole, not zeros.
    EXPECT_EQ(static_cast<std::uint64_t>(written.st_size), outcome.bytesWritten);
    EXPECT_LT(static_cast<std::uint64_t>(written.st_blocks) * 512, 64u * 1024);
}

TEST_F(NtfsDamageTest, AFindWhoseRecordWasReusedSinceTheScanIsRefused) {
    const fs::path copy = CopyOfImage();
    ASSERT_EQ(Scan().outcome, MftScanOutcome::Finished);
    const auto offset = StoreRecordOffset("C:\\d\\", "small1.txt");
    ASSERT_TRUE(offset);
    const auto record = ntfstest::ScannedRecord(*offset);
    ASSERT_FALSE(record.empty());
    const std::uint64_t recordByte = m_layout.mftByte + *offset;
    const fs::path into = m_work.Path() / "restored";
    fs::create_directory(into);
    // The record taken by a new file after the scan: in use, sequence number raised; then that
    // file deleted too (flags 0 again): only the sequence number tells.
    const auto sequence = static_cast<std::uint16_t>(record[0x10] | record[0x11] << 8);
    const std::uint8_t raised[] = {static_cast<std::uint8_t>(sequence + 1),
                                   static_cast<std::uint8_t>((sequence + 1) >> 8)};
    for (const std::uint8_t flags : {std::uint8_t{1}, std::uint8_t{0}}) {
        PatchFile(copy, recordByte + 0x10, {raised[0], raised[1]});
        PatchFile(copy, recordByte + 0x16, {flags});
        const RestoreOutcome outcome = UndeleteFile("C:\\d\\", "small1.txt", 1, into, {});
        EXPECT_EQ(outcome.status, RestoreStatus::Skipped) << int(flags);
        EXPECT_EQ(outcome.skipReason, SkipReason::RecordReused) << int(flags);
        EXPECT_TRUE(fs::is_empty(into)) << "nothing written";
        // The batch path and the wipe must refuse the reused record just as the single restore
        // does.
        const auto batch = UndeleteFiles({{"C:\\d\\", "small1.txt", 1, into}}, {});
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_EQ(batch[0]->skipReason, SkipReason::RecordReused) << int(flags);
        EXPECT_EQ(WipeFoundFile("C:\\d\\", "small1.txt"), NtfsWipeStatus::NotTheSameFile);
    }
    // Its neighbours are untouched and restore as before.
    EXPECT_EQ(UndeleteFile("C:\\d\\", "small2.txt", 1, into, {}).status, RestoreStatus::Restored);
}

// The three versions were made in the order 0, 1, 2, with sizes of 2000, 3000 and 4000 bytes. All
// three end up named report.txt in the same folder.
TEST_F(NtfsDamageTest, EverySameNamedDeletedFileKeepsItsOwnEntry) {
    ASSERT_EQ(Scan().outcome, MftScanOutcome::Finished);
    EXPECT_EQ(ResultStore->ReadSection("C:\\v\\"),
              (std::vector<std::string>{"report.txt", "report (2).txt", "report (3).txt"}));
    // The name index is keyed by upper-case names, and each numbered name points back to the one
    // folder.
    for (const char* name : {"REPORT.TXT", "REPORT (2).TXT", "REPORT (3).TXT"})
        EXPECT_EQ(NameIndex->ReadSection(name), std::vector<std::string>{"C:\\v\\"}) << name;
    // The newest keeps the plain name; the older ones follow in the order they were made.
    const std::vector<std::pair<const char*, std::size_t>> expected{
        {"report.txt", 2}, {"report (2).txt", 0}, {"report (3).txt", 1}};
    // Each version is restored into the same work folder. The three names differ, so every written
    // file keeps its entry's name, and its bytes identify which version it holds.
    for (const auto& [name, version] : expected) {
        const RestoreOutcome outcome = UndeleteFile("C:\\v\\", name, 1, m_work.Path(), {});
        ASSERT_EQ(outcome.status, RestoreStatus::Restored) << name;
        EXPECT_EQ(outcome.written.filename(), name);
        EXPECT_TRUE(ReadFileBytes(outcome.written) == s_versions[version]) << name;
    }
}

} // namespace
