// Verdicts of NTFS finds on volumes where later files reuse the clusters of deleted ones, checked
// against what the clusters of each find's runs really hold, and the restore outcome they give.
#include "ntfs/NtfsVerdict.h"
#include "ntfs/MftScan.h"
#include "ntfs/NtfsFoundFiles.h"
#include "ntfs/NtfsLayout.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/Drives.h"
#include "tests/ntfs/NtfsTestVolume.h"
#include "tests/support/NtfsFixture.h"
#include "volume/FolderTree.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace testsupport;

namespace {

constexpr std::uint64_t kCluster = 4096; // mkntfs's choice for these small volumes
constexpr std::uint64_t kBitmapRecord = 6;

using Contents = std::map<std::string, std::vector<std::uint8_t>>;

struct Scenario {
    const char* what;
    // The files made and deleted in a first session, then those of a second: the library hands
    // freed clusters out again only in a new session.
    std::function<void(NtfsImage&, Contents&)> first;
    std::function<void(NtfsImage&, Contents&)> second;
    std::map<std::string, RecoveryState> expected;
    // Clears $Bitmap before the scan: what is in use then shows only in live records' runs.
    bool clearBitmap = false;
};

void Add(NtfsImage& image, Contents& contents, const std::string& name, std::uint64_t bytes) {
    contents[name] = PatternBytes(bytes, static_cast<std::uint32_t>(contents.size() + 1));
    image.AddFile("/" + name, contents[name]);
}

// A first file with 4 clusters of data and a resident one, both deleted, and a deleted placeholder
// in front of them whose record the next new file takes (the library hands out the lowest free
// record), so that their own records stay as they are. Nothing live follows them: the library
// starts a new session's clusters after the last one in use.
void DeleteFirstFiles(NtfsImage& image, Contents& contents) {
    Add(image, contents, "placeholder.txt", 10);
    Add(image, contents, "first.bin", 4 * kCluster);
    Add(image, contents, "resident.txt", 100);
    image.Delete("/first.bin");
    image.Delete("/resident.txt");
    image.Delete("/placeholder.txt");
}

const Scenario kScenarios[] = {
    {"a later file took all the clusters of the first and was deleted too",
     DeleteFirstFiles,
     [](NtfsImage& image, Contents& contents) {
         Add(image, contents, "second.bin", 4 * kCluster);
         image.Delete("/second.bin");
     },
     {{"first.bin", RecoveryState::Overwritten},
      {"second.bin", RecoveryState::Intact},
      {"resident.txt", RecoveryState::Intact}}},
    {"a deleted file written later holds half of the first",
     DeleteFirstFiles,
     [](NtfsImage& image, Contents& contents) {
         Add(image, contents, "second.bin", 2 * kCluster);
         image.Delete("/second.bin");
     },
     {{"first.bin", RecoveryState::Partial}, {"second.bin", RecoveryState::Intact}}},
    {"a live file holds half of the first",
     DeleteFirstFiles,
     [](NtfsImage& image, Contents& contents) { Add(image, contents, "second.bin", 2 * kCluster); },
     {{"first.bin", RecoveryState::Partial}, {"resident.txt", RecoveryState::Intact}}},
    {"a fragmented file, nothing reused",
     [](NtfsImage& image, Contents& contents) {
         contents["fragmented.bin"] = PatternBytes(6 * kCluster, 7);
         contents["neighbour.bin"] = PatternBytes(6 * kCluster, 8);
         image.AddInterleaved("/fragmented.bin", contents["fragmented.bin"], "/neighbour.bin",
                              contents["neighbour.bin"], kCluster);
         image.Delete("/fragmented.bin");
     },
     [](NtfsImage&, Contents&) {},
     {{"fragmented.bin", RecoveryState::Intact}}},
    {"a live folder's index grew into the first cluster, and $Bitmap says every cluster is free",
     [](NtfsImage& image, Contents& contents) {
         // The folder's index block is nearly full: one more long name splits it in two.
         image.MakeFolder("/folder");
         for (int i = 10; i < 38; ++i)
             Add(image, contents, "folder/entry-with-a-long-name-" + std::to_string(i), 10);
         DeleteFirstFiles(image, contents);
     },
     [](NtfsImage& image, Contents& contents) {
         Add(image, contents, "folder/" + std::string(200, 'n'), 10);
     },
     {{"first.bin", RecoveryState::Partial}},
     true},
};

class NtfsVerdictTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        if (!HaveTool("mkntfs"))
            GTEST_SKIP() << "ntfs-3g missing";
        WorkingTablesFolder = m_work.Path().string();
    }
    void TearDown() override { platform::DriveTable::DetachAll(); }

    // Builds the scenario's volume and scans it.
    void BuildAndScan(const Scenario& scenario) {
        NtfsImage image(m_work.Path() / "volume.img");
        scenario.first(image, m_contents);
        image.Apply();
        scenario.second(image, m_contents);
        image.Apply();
        if (scenario.clearBitmap)
            ClearVolumeBitmap(image);
        m_image = image.Bytes();
        ASSERT_TRUE(ntfstest::UseImage(image.Path()));
        ASSERT_EQ(NtfsClusterBytes(), kCluster);
        FolderTree tree;
        ASSERT_EQ(ScanMft("*", tree, {}).outcome, MftScanOutcome::Finished);
    }

    static void ClearVolumeBitmap(NtfsImage& image) {
        ASSERT_TRUE(ntfstest::UseImage(image.Path()));
        const auto record = ntfstest::ScannedRecord(
            kBitmapRecord * static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT));
        const auto attributes = WalkAttributes(record, ntfs_layout::kAttrData);
        ASSERT_TRUE(attributes && attributes->data != 0);
        const auto data = ReadDataAttribute(record, attributes->data);
        ASSERT_TRUE(data && !data->resident);
        std::vector<DataRun> runs;
        ASSERT_TRUE(DecodeDataRuns(std::span<const std::uint8_t>(record).first(data->runListEnd),
                                   data->runListOffset, runs));
        for (const DataRun& run : runs)
            image.Overwrite(static_cast<std::uint64_t>(run.startCluster) * kCluster,
                            std::vector<std::uint8_t>(
                                static_cast<std::size_t>(run.clusterCount) * kCluster, 0));
    }

    static std::uint64_t OffsetOf(const std::string& name, const std::string& folder = "C:\\") {
        const auto value = ParseNtfsStoredValue(ResultStore->ReadString(folder, name));
        EXPECT_TRUE(value) << name;
        return value ? value->recordOffset : 0;
    }

    TempDir m_work;
    Contents m_contents;
    std::vector<std::uint8_t> m_image;
};

TEST_P(NtfsVerdictTest, VerdictMatchesTheBytesTheClustersHold) {
    const Scenario& scenario = GetParam();
    BuildAndScan(scenario);
    for (const auto& [name, state] : scenario.expected) {
        const std::uint64_t offset = OffsetOf(name);
        const auto verdict = StoreVerdict("C:\\", name);
        ASSERT_TRUE(verdict) << name;
        EXPECT_EQ(verdict->state, state) << scenario.what << ": " << name;
        TMFTFile file;
        ASSERT_EQ(LoadMftFile(offset, std::nullopt, file), MftFileLoad::Loaded);
        if (file.Resident)
            continue;
        // Cluster i of the file is intact exactly when the cluster its runs map it to still
        // holds its bytes.
        // An intact file's verdict does not keep its cluster count: every cluster is its own.
        const std::vector<std::uint8_t>& written = m_contents.at(name);
        const std::uint64_t clusters = written.size() / kCluster;
        if (verdict->state != RecoveryState::Intact) {
            ASSERT_EQ(verdict->clusters, clusters) << name;
        }
        std::uint64_t vcn = 0;
        std::uint64_t intactSeen = 0;
        for (const DataRun& run : file.Runs) {
            for (std::int64_t c = 0; c < run.clusterCount && vcn < clusters; ++c, ++vcn) {
                const auto at = m_image.begin() +
                                static_cast<std::ptrdiff_t>(
                                    (static_cast<std::uint64_t>(run.startCluster + c)) * kCluster);
                const bool holdsOwnBytes =
                    std::equal(at, at + kCluster,
                               written.begin() + static_cast<std::ptrdiff_t>(vcn * kCluster));
                const bool calledIntact =
                    verdict->state == RecoveryState::Intact ||
                    std::any_of(verdict->intactParts.begin(), verdict->intactParts.end(),
                                [vcn](const FileClusterSpan& s) {
                                    return vcn >= s.firstCluster &&
                                           vcn < s.firstCluster + s.clusterCount;
                                });
                EXPECT_EQ(calledIntact, holdsOwnBytes) << name << " cluster " << vcn;
                intactSeen += holdsOwnBytes;
            }
        }
        if (verdict->state != RecoveryState::Intact) {
            EXPECT_EQ(verdict->intactClusters, intactSeen) << name;
        }
    }
    // In chunks of a record and a half, every other record crosses a chunk border and is walked
    // by the scanning thread instead of the reading thread: the verdicts stay the same.
    const std::string judged = ResultStore->ToText();
    FolderTree tree;
    ASSERT_EQ(ScanMft("*", tree, {}, {}, {.chunkBytes = 3 * 512}).outcome,
              MftScanOutcome::Finished);
    EXPECT_EQ(ResultStore->ToText(), judged);
}

INSTANTIATE_TEST_SUITE_P(Reuse, NtfsVerdictTest, ::testing::ValuesIn(kScenarios));

using NtfsVerdictRestoreTest = NtfsVerdictTest;

TEST_F(NtfsVerdictRestoreTest, RestoreOfAPartlyOverwrittenFileSaysHowMuchIsLost) {
    BuildAndScan(kScenarios[1]);
    const auto saveDir = m_work.Path() / "out";
    const auto outcomes =
        UndeleteFiles({{"C:\\", "first.bin", 1, saveDir}, {"C:\\", "second.bin", 2, saveDir}}, {});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0]->status, RestoreStatus::RestoredWithProblems);
    EXPECT_EQ(DescribeProblems(outcomes[0]->problems), "2 of 4 clusters overwritten");
    EXPECT_EQ(outcomes[1]->status, RestoreStatus::Restored);
    EXPECT_EQ(ReadFileBytes(outcomes[1]->written), m_contents.at("second.bin"));
}

TEST_F(NtfsVerdictRestoreTest, ADamagedRecordsFindIsUnknownAndItsRestoreSaysSo) {
    BuildAndScan(kScenarios[0]);
    const std::uint64_t offset = OffsetOf("second.bin");
    // An update sequence that no longer fits: the record may be torn, its runs untrustworthy.
    NtfsImage image(m_work.Path() / "volume.img", {.existing = true});
    const NtfsImageLayout layout = ReadNtfsImageLayout(image.Path());
    image.Overwrite(layout.RecordByte(offset / layout.recordBytes) + 0x06, {40, 0});
    ASSERT_TRUE(ntfstest::UseImage(image.Path()));
    FolderTree tree;
    ASSERT_EQ(ScanMft("*", tree, {}).outcome, MftScanOutcome::Finished);
    const std::string unknownFolder = "C:\\Unknown Deleted Folder\\";
    ASSERT_EQ(OffsetOf("second.bin", unknownFolder), offset);
    const auto verdict = StoreVerdict(unknownFolder, "second.bin");
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->state, RecoveryState::Unknown);

    const auto outcomes =
        UndeleteFiles({{unknownFolder, "second.bin", 1, m_work.Path() / "out"}}, {});
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0]);
    EXPECT_NE(outcomes[0]->status, RestoreStatus::Restored);
    if (outcomes[0]->status == RestoreStatus::RestoredWithProblems) {
        EXPECT_TRUE(outcomes[0]->problems.stateUnknown);
    }
}

} // namespace
