// Verdicts of FAT finds on volumes where later files reuse the clusters of deleted ones, checked
// against what the clusters really hold, and the restore outcome they give.
#include "fat/FatVerdict.h"
#include "fat/FatBrowse.h"
#include "tests/fat/FatTestVolume.h"

#include <functional>

using namespace testsupport;

namespace {

constexpr std::uint32_t kCluster = 512; // one sector per cluster in these volumes

// Names of growing length: a later entry never fits the slots a deleted earlier one left, so
// every deleted entry stays listed.
const std::string kFirst = "first-one.bin";                             // 1 long-name slot
const std::string kSecond = "second-file-of-the-test.bin";              // 3 slots
const std::string kThird = "third-file-of-the-test-with-long-name.bin"; // 4 slots

using Contents = std::map<std::string, std::vector<std::uint8_t>>;

struct Scenario {
    const char* what;
    // Builds the volume; `contents` gets the bytes each file was written with.
    std::function<void(FatImage&, Contents&)> build;
    std::map<std::string, RecoveryState> expected;
};

void Add(FatImage& image, Contents& contents, const std::string& name, std::uint32_t clusters) {
    contents[name] = PatternBytes(clusters * kCluster, static_cast<std::uint32_t>(contents.size()));
    image.AddFile("/" + name, contents[name]);
}

// The start of most scenarios: the first file, of `clusters` clusters, deleted behind a live
// file, so that the next file written starts in its clusters.
void DeleteFirstBehindLive(FatImage& image, Contents& contents, std::uint32_t clusters) {
    Add(image, contents, kFirst, clusters);
    Add(image, contents, "LIVE.BIN", 1);
    image.Delete("/" + kFirst);
}

const Scenario kScenarios[] = {
    {"a later file took all the clusters of the first and was deleted too",
     [](FatImage& image, Contents& contents) {
         DeleteFirstBehindLive(image, contents, 4);
         Add(image, contents, kSecond, 4);
         image.Delete("/" + kSecond);
     },
     {{kFirst, RecoveryState::Overwritten}, {kSecond, RecoveryState::Intact}}},
    {"a deleted file written later holds the first half",
     [](FatImage& image, Contents& contents) {
         DeleteFirstBehindLive(image, contents, 4);
         Add(image, contents, kSecond, 2);
         image.Delete("/" + kSecond);
     },
     {{kFirst, RecoveryState::Partial}, {kSecond, RecoveryState::Intact}}},
    {"two later files each take a part, the second starting inside the first's clusters",
     [](FatImage& image, Contents& contents) {
         DeleteFirstBehindLive(image, contents, 4);
         Add(image, contents, kSecond, 1);
         Add(image, contents, kThird, 2);
         image.Delete("/" + kSecond);
         image.Delete("/" + kThird);
     },
     {{kFirst, RecoveryState::Partial},
      {kSecond, RecoveryState::Intact},
      {kThird, RecoveryState::Intact}}},
    {"a live file took the first cluster",
     [](FatImage& image, Contents& contents) {
         DeleteFirstBehindLive(image, contents, 4);
         Add(image, contents, kThird, 1);
     },
     {{kFirst, RecoveryState::Partial}}},
    {"a live file took the only cluster",
     [](FatImage& image, Contents& contents) {
         DeleteFirstBehindLive(image, contents, 1);
         Add(image, contents, kThird, 1);
     },
     {{kFirst, RecoveryState::Overwritten}}},
    {"a fragmented file whose chain is gone",
     [](FatImage& image, Contents& contents) {
         Add(image, contents, "X.BIN", 1);
         Add(image, contents, "YOLD.BIN", 1);
         Add(image, contents, "Z.BIN", 1);
         image.Delete("/YOLD.BIN");
         Add(image, contents, kSecond, 3); // in Y's cluster and after Z
         image.Delete("/" + kSecond);
     },
     {{kSecond, RecoveryState::Unknown}, {"YOLD.BIN", RecoveryState::Overwritten}}},
    {"nothing reused",
     [](FatImage& image, Contents& contents) {
         Add(image, contents, kFirst, 3);
         image.Delete("/" + kFirst);
     },
     {{kFirst, RecoveryState::Intact}}},
};

class FatVerdictTest : public fattest::VolumeTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        if (!HaveTool("mcopy") || !HaveTool("mkfs.fat"))
            GTEST_SKIP() << "mtools or dosfstools missing";
    }
};

// The listed name of a deleted 8.3 entry: its first character is the deletion mark.
std::string ListedName(const std::string& name) {
    return name.find('-') == std::string::npos ? "х" + name.substr(1) : name;
}

std::vector<FoundFile>::const_iterator RowOf(const BrowseResult& listing, const std::string& name) {
    return std::find_if(listing.rows.begin(), listing.rows.end(),
                        [&](const FoundFile& f) { return f.Name == ListedName(name); });
}

// Each verdict as its state, clusters intact of all and the intact part by clusters.
std::vector<std::string> Said(const std::vector<Verdict>& verdicts) {
    std::vector<std::string> said;
    for (const Verdict& v : verdicts)
        said.push_back(std::string(StateName(v.state)) + " " + std::to_string(v.intactClusters) +
                       "/" + std::to_string(v.clusters) + " " +
                       DescribeIntactPart(v, 1, v.clusters));
    return said;
}

TEST_P(FatVerdictTest, VerdictMatchesTheBytesTheClustersHold) {
    const Scenario& scenario = GetParam();
    FatImage image(Scratch("vol.img"), FatImageOptions{16, 0, 1, 0});
    Contents contents;
    scenario.build(image, contents);
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const BrowseResult listing = BrowseDir("C:\\");
    std::vector<FatStoredValue> finds;
    for (const FoundFile& file : listing.rows)
        finds.push_back(ToFatStoredValue(file));
    const auto verdicts = fat::JudgeFinds(finds);
    ASSERT_TRUE(verdicts);
    // The first judgement took the clusters in use from the listing's read of the FAT; a second
    // one reads the FAT itself.
    const auto again = fat::JudgeFinds(finds);
    ASSERT_TRUE(again);
    EXPECT_EQ(Said(*again), Said(*verdicts));

    const auto bytes = image.Bytes();
    const FatImageLayout layout = ReadFatImageLayout(image.Path());
    for (const auto& [name, state] : scenario.expected) {
        const auto row = RowOf(listing, name);
        ASSERT_NE(row, listing.rows.end()) << name;
        const Verdict& verdict = (*verdicts)[static_cast<std::size_t>(row - listing.rows.begin())];
        EXPECT_EQ(verdict.state, state) << scenario.what << ": " << name;
        if (verdict.state == RecoveryState::Unknown)
            continue;
        // Cluster i of the file is intact exactly when the i-th cluster from its start still
        // holds its bytes.
        const std::vector<std::uint8_t>& written = contents.at(name);
        EXPECT_EQ(verdict.clusters, written.size() / kCluster) << name;
        std::uint64_t intactSeen = 0;
        for (std::uint64_t i = 0; i < verdict.clusters; ++i) {
            const auto at = bytes.begin() +
                            static_cast<std::ptrdiff_t>(layout.ClusterByte(row->StartCluster + i));
            const bool holdsOwnBytes = std::equal(
                at, at + kCluster, written.begin() + static_cast<std::ptrdiff_t>(i * kCluster));
            const bool calledIntact =
                std::any_of(verdict.intactParts.begin(), verdict.intactParts.end(),
                            [i](const FileClusterSpan& s) {
                                return i >= s.firstCluster && i < s.firstCluster + s.clusterCount;
                            });
            EXPECT_EQ(calledIntact, holdsOwnBytes) << name << " cluster " << i;
            intactSeen += holdsOwnBytes;
        }
        EXPECT_EQ(verdict.intactClusters, intactSeen) << name;
    }
}

// Restored all at once, as a restore without verdicts judges them: a file is exactly restored
// only when intact, and the outcome names what the verdict found.
TEST_P(FatVerdictTest, RestoreOutcomeSaysWhatTheVerdictFound) {
    const Scenario& scenario = GetParam();
    FatImage image(Scratch("vol.img"), FatImageOptions{16, 0, 1, 0});
    Contents contents;
    scenario.build(image, contents);
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const BrowseResult listing = BrowseDir("C:\\");
    std::vector<FatRestoreJob> jobs;
    for (std::size_t i = 0; i < listing.rows.size(); ++i)
        jobs.push_back(fattest::JobOf(listing.rows[i], Scratch("out"), static_cast<int>(i)));
    const auto outcomes = UndeleteFiles(jobs, {});
    ASSERT_EQ(outcomes.size(), jobs.size());
    for (const auto& [name, state] : scenario.expected) {
        const auto row = RowOf(listing, name);
        ASSERT_NE(row, listing.rows.end()) << name;
        const auto& outcome = outcomes[static_cast<std::size_t>(row - listing.rows.begin())];
        ASSERT_TRUE(outcome) << name;
        const RestoreProblems& problems = outcome->problems;
        switch (state) {
        case RecoveryState::Intact:
            EXPECT_EQ(outcome->status, RestoreStatus::Restored) << name;
            EXPECT_EQ(ReadFileBytes(outcome->written), contents.at(name)) << name;
            break;
        case RecoveryState::Partial:
        case RecoveryState::Overwritten:
            EXPECT_EQ(outcome->status, RestoreStatus::RestoredWithProblems) << name;
            EXPECT_GT(problems.overwrittenClusters, 0u) << name;
            EXPECT_EQ(DescribeProblems(problems),
                      std::to_string(problems.overwrittenClusters) + " of " +
                          std::to_string(contents.at(name).size() / kCluster) +
                          " clusters overwritten")
                << name;
            EXPECT_EQ(problems.overwrittenClusters == problems.clusters,
                      state == RecoveryState::Overwritten)
                << name;
            break;
        case RecoveryState::Unknown:
            EXPECT_EQ(outcome->status, RestoreStatus::RestoredWithProblems) << name;
            EXPECT_TRUE(problems.stateUnknown) << name;
            EXPECT_NE(DescribeProblems(problems).find("cannot tell"), std::string::npos) << name;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reuse, FatVerdictTest, ::testing::ValuesIn(kScenarios));

// A folder's finds judged alone miss a later file deleted in another folder; judged on the
// volume, they lose to it what it took.
TEST_F(FatVerdictTest, FindsLoseClustersToLaterFilesDeletedInOtherFolders) {
    FatImage image(Scratch("vol.img"), FatImageOptions{16, 0, 1, 0});
    Contents contents;
    image.MakeFolder("/OTHER");
    DeleteFirstBehindLive(image, contents, 4);
    Add(image, contents, "OTHER/" + kSecond, 2);
    image.Delete("/OTHER/" + kSecond);
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const BrowseResult listing = BrowseDir("C:\\");
    ASSERT_EQ(listing.rows.size(), 1u);
    const std::vector<FatStoredValue> finds{ToFatStoredValue(listing.rows[0])};

    const auto alone = fat::JudgeFinds(finds);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->front().state, RecoveryState::Intact);
    const auto onVolume = fat::JudgeFindsOnVolume(finds);
    ASSERT_TRUE(onVolume);
    EXPECT_EQ(onVolume->front().state, RecoveryState::Partial);
    EXPECT_EQ(onVolume->front().intactClusters, 2u);
    // A restore judges its files on the volume too.
    const RestoreOutcome restored = fattest::RestoreFound(listing.rows[0], Scratch("out"));
    EXPECT_EQ(DescribeProblems(restored.problems), "2 of 4 clusters overwritten");
}

} // namespace
