// exFAT volumes written and deleted through the exfat-fuse driver: what the search finds (at
// least what fls finds), exact restores, the FAT chain checked against the bitmap, and a wipe
// that fsck.exfat accepts and that leaves every live file as it was.
#include "exfat/ExfatVolume.h"
#include "exfat/ExfatFind.h"
#include "exfat/ExfatLayout.h"
#include "exfat/ExfatPreview.h"
#include "exfat/ExfatRestore.h"
#include "exfat/ExfatVerdict.h"
#include "exfat/ExfatWipe.h"
#include "platform/Drives.h"
#include "tests/support/ExfatFixture.h"
#include "tests/support/FaultyRawDevice.h"
#include "tests/support/TestSupport.h"
#include "volume/Endian.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kClusterBytes = 4096;
const std::string kUnicodeName = "Ünïcödé – 長い名前 that runs past fifteen units.txt";

std::vector<std::uint8_t> Content(std::size_t length, std::uint32_t seed) {
    return PatternBytes(length, seed);
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes,
               std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Part(const std::vector<std::uint8_t>& bytes, std::size_t from,
                               std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// The deleted files of the fixture whose data is intact, by volume path.
std::map<std::string, std::vector<std::uint8_t>> IntactDeleted() {
    return {
        {"C:\\docs\\gone.txt", Content(700, 7)},     {"C:\\one.bin", Content(kClusterBytes, 8)},
        {"C:\\big.bin", Content(5u << 20, 9)},       {"C:\\frag.bin", Content(16384, 10)},
        {"C:\\gapper.bin", Content(8192, 13)},       {"C:\\" + kUnicodeName, Content(300, 14)},
        {"C:\\olddir\\inner1.txt", Content(100, 3)}, {"C:\\olddir\\inner2.bin", Content(9000, 4)},
    };
}

// The live files of the fixture, by host path below the mount.
std::map<std::string, std::vector<std::uint8_t>> LiveFiles() {
    return {
        {"live.txt", Content(10000, 5)},
        {"docs/kept.bin", Content(20000, 6)},
        {"spacer.bin", Content(8192, 11)},
        {"reuse/newcomer.bin", Content(8192, 16)},
    };
}

// Every case the search must handle, written and deleted in an order that makes the driver's
// first-fit allocation reuse exactly the clusters and entries meant to be reused.
std::string BuildFixture(const fs::path& image, const fs::path& mountPoint) {
    if (!MakeExfatImage(image, 32u << 20, kClusterBytes))
        return "mkfs.exfat failed";
    ExfatMount mount(image, mountPoint);
    if (!mount.Problem().empty())
        return mount.Problem();
    const fs::path m = mountPoint;
    for (const char* folder : {"reuse", "dups", "docs"})
        fs::create_directory(m / folder);
    // Empty files hold entries but no clusters: deleted, they give their entry slots to the
    // files written last, so the sets we look for keep theirs.
    WriteFile(m / "reuse/s2.txt", {});
    WriteFile(m / "reuse/victim.bin", Content(3 * kClusterBytes, 1));
    WriteFile(m / "dups/sac.txt", {});
    WriteFile(m / "dups/dup.txt", Content(3000, 2));
    fs::create_directory(m / "olddir");
    WriteFile(m / "olddir/inner1.txt", Content(100, 3));
    WriteFile(m / "olddir/inner2.bin", Content(9000, 4));
    for (const auto& [path, bytes] : LiveFiles()) {
        if (path != "spacer.bin" && path != "reuse/newcomer.bin")
            WriteFile(m / path, bytes);
    }
    WriteFile(m / "docs/gone.txt", Content(700, 7));
    WriteFile(m / "one.bin", Content(kClusterBytes, 8));
    WriteFile(m / "big.bin", Content(5u << 20, 9));
    // Fragmented: a live file between the two halves, and one deleted first (a free gap).
    const auto frag = Content(16384, 10);
    WriteFile(m / "frag.bin", Part(frag, 0, 8192));
    WriteFile(m / "spacer.bin", Content(8192, 11));
    WriteFile(m / "frag.bin", Part(frag, 8192, 8192), std::ios::app);
    const auto fragGap = Content(16384, 12);
    WriteFile(m / "fraggap.bin", Part(fragGap, 0, 8192));
    WriteFile(m / "gapper.bin", Content(8192, 13));
    WriteFile(m / "fraggap.bin", Part(fragGap, 8192, 8192), std::ios::app);
    WriteFile(m / "zero.txt", {});
    WriteFile(m / kUnicodeName, Content(300, 14));
    for (const char* path :
         {"docs/gone.txt", "one.bin", "big.bin", "frag.bin", "gapper.bin", "fraggap.bin",
          "zero.txt", "olddir/inner1.txt", "olddir/inner2.bin", "olddir", "reuse/s2.txt",
          "reuse/victim.bin", "dups/sac.txt", "dups/dup.txt"})
        fs::remove(m / path);
    fs::remove(m / kUnicodeName);
    // A file that takes over the victim's clusters, and a second dup.txt, deleted too.
    WriteFile(m / "reuse/newcomer.bin", Content(8192, 16));
    WriteFile(m / "dups/dup.txt", Content(2000, 15));
    fs::remove(m / "dups/dup.txt");
    return mount.Unmount() ? "" : "the driver would not unmount";
}

// Opens `image` as drive C:.
std::optional<exfat::Volume> AttachCard(const fs::path& image) {
    platform::DriveTable::DetachAll();
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::AttachImage(image.string(), "C:");
    ResetVolumeGeometry();
    Geometry.CurrentDrive = "C:";
    return exfat::Volume::Open();
}

class ExfatVolumeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_problem = ExfatFixtureProblem();
        if (!s_problem.empty())
            return;
        s_dir = std::make_unique<TempDir>();
        s_problem = BuildFixture(*s_dir / "card.img", *s_dir / "mnt");
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        if (!s_problem.empty())
            GTEST_SKIP() << s_problem;
    }

    // A copy of the fixture for a test that writes.
    fs::path Copy(const std::string& name) {
        const fs::path copy = m_dir / name;
        fs::copy_file(s_dir->Path() / "card.img", copy);
        return copy;
    }

    static fs::path Fixture() { return s_dir->Path() / "card.img"; }

    static std::optional<exfat::Volume> Attach(const fs::path& image) { return AttachCard(image); }

    static std::map<std::string, exfat::FoundFile> FindAll(exfat::Volume& volume) {
        const auto result = exfat::FindDeleted(volume, "C:\\", "*");
        EXPECT_EQ(result.status, exfat::SearchStatus::Done);
        EXPECT_FALSE(result.damage.Any());
        std::map<std::string, exfat::FoundFile> finds;
        for (const auto& find : result.finds)
            EXPECT_TRUE(finds.emplace(find.Folder + find.Name, find).second) << find.Name;
        return finds;
    }

    std::vector<std::uint8_t> Restored(exfat::Volume& volume, const exfat::FoundFile& find,
                                       RestoreStatus expected = RestoreStatus::Restored) {
        const auto outcome = exfat::UndeleteFile(volume, {find, 0, m_dir / "out"}, {});
        EXPECT_EQ(outcome.status, expected)
            << find.Name << " " << DescribeProblems(outcome.problems);
        return ReadFileBytes(outcome.written);
    }

    TempDir m_dir;
    static inline std::string s_problem;
    static inline std::unique_ptr<TempDir> s_dir;
};

// Whether each cluster of a find's data, as the restore reads it, still holds the file's own
// bytes (`content`) in the image as it is now.
std::vector<bool> OwnClusters(exfat::Volume& volume, const std::vector<std::uint8_t>& image,
                              const exfat::FoundFile& find,
                              const std::vector<std::uint8_t>& content) {
    bool fits = true;
    std::vector<bool> own;
    const std::uint64_t clusterBytes = volume.ClusterBytes();
    for (const exfat::ClusterRun& run : exfat::DataRuns(volume, find, fits)) {
        for (std::uint64_t i = 0; i < run.clusterCount; ++i) {
            const std::uint64_t from = own.size() * clusterBytes;
            const std::uint64_t length =
                std::min<std::uint64_t>(clusterBytes, content.size() - from);
            const auto at = image.begin() +
                            static_cast<std::ptrdiff_t>(volume.ClusterByte(run.firstCluster + i));
            own.push_back(std::equal(content.begin() + static_cast<std::ptrdiff_t>(from),
                                     content.begin() + static_cast<std::ptrdiff_t>(from + length),
                                     at));
        }
    }
    return own;
}

// A verdict agrees with the bytes when exactly the clusters it calls intact hold the file's own
// bytes.
::testing::AssertionResult AgreesWithBytes(const Verdict& verdict, const std::vector<bool>& own) {
    if (verdict.state == RecoveryState::Unknown)
        return ::testing::AssertionFailure() << "unknown";
    std::vector<bool> intact(own.size(), false);
    for (const FileClusterSpan& part : verdict.intactParts) {
        for (std::uint64_t i = 0; i < part.clusterCount; ++i)
            intact.at(part.firstCluster + i) = true;
    }
    if (verdict.clusters != own.size() || intact != own)
        return ::testing::AssertionFailure()
               << StateName(verdict.state) << " " << verdict.intactClusters << "/"
               << verdict.clusters << " but " << std::count(own.begin(), own.end(), true) << "/"
               << own.size() << " clusters hold the file's bytes";
    return ::testing::AssertionSuccess();
}

TEST_F(ExfatVolumeTest, DetectionNamesExfat) {
    platform::DriveTable::DetachAll();
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::AttachImage(Fixture().string(), "C:");
    EXPECT_EQ(DetectFileSystem("C:"), 128);
}

TEST_F(ExfatVolumeTest, IntactFilesComeBackExactlyWithTheirPaths) {
    auto volume = Attach(Fixture());
    ASSERT_TRUE(volume);
    const auto finds = FindAll(*volume);
    for (const auto& [path, bytes] : IntactDeleted()) {
        const auto find = finds.find(path);
        ASSERT_NE(find, finds.end()) << path;
        // frag.bin's chain is gone: the guess past the live file between its halves gives its
        // bytes back, but the volume cannot vouch for them.
        const RestoreStatus expected =
            path == "C:\\frag.bin" ? RestoreStatus::RestoredWithProblems : RestoreStatus::Restored;
        EXPECT_EQ(Restored(*volume, find->second, expected), bytes) << path;
    }
    EXPECT_TRUE(finds.at("C:\\olddir").IsFolder());
    EXPECT_TRUE(finds.at("C:\\olddir\\inner1.txt").InDeletedFolder);
    // Zero-length: found, nothing to restore.
    const auto& zero = finds.at("C:\\zero.txt");
    EXPECT_EQ(zero.Set.dataLength, 0u);
    EXPECT_EQ(exfat::UndeleteFile(*volume, {zero, 0, m_dir / "out"}, {}).skipReason,
              SkipReason::Empty);
    // Two deleted files of one name: both found, numbered, each with its own data.
    std::set<std::vector<std::uint8_t>> dups{Restored(*volume, finds.at("C:\\dups\\dup.txt")),
                                             Restored(*volume, finds.at("C:\\dups\\dup (2).txt"))};
    EXPECT_EQ(dups, (std::set{Content(3000, 2), Content(2000, 15)}));
    // Live files are never listed.
    EXPECT_FALSE(finds.count("C:\\live.txt"));
    EXPECT_FALSE(finds.count("C:\\docs"));
}

TEST_F(ExfatVolumeTest, FindsAtLeastWhatTheSleuthKitFinds) {
    if (!HaveTool("fls"))
        GTEST_SKIP() << "sleuthkit missing";
    auto volume = Attach(Fixture());
    ASSERT_TRUE(volume);
    const auto finds = FindAll(*volume);
    int compared = 0;
    for (const OracleEntry& entry : FlsDeleted(Fixture())) {
        if (entry.path.rfind("$OrphanFiles", 0) == 0)
            continue;
        std::string path = "C:\\" + entry.path;
        std::replace(path.begin(), path.end(), '/', '\\');
        // fls gives same-named files one name each; ours are numbered.
        const bool found = std::any_of(finds.begin(), finds.end(), [&](const auto& find) {
            const exfat::FoundFile& file = find.second;
            return find.first == path ||
                   (file.Folder + "dup.txt" == path && file.Name.rfind("dup", 0) == 0);
        });
        EXPECT_TRUE(found) << path;
        ++compared;
    }
    EXPECT_GE(compared, 10);
}

TEST_F(ExfatVolumeTest, ChainsAreCheckedAgainstTheBitmap) {
    auto volume = Attach(Fixture());
    ASSERT_TRUE(volume);
    const auto finds = FindAll(*volume);
    // This driver clears the FAT chain of a deleted file: a fragmented file's chain is gone,
    // and the contiguous guess passes over the clusters of the live file between its halves.
    EXPECT_EQ(finds.at("C:\\frag.bin").Chain, exfat::ChainState::ChainGone);
    EXPECT_EQ(finds.at("C:\\fraggap.bin").Chain, exfat::ChainState::ChainGone);
    EXPECT_EQ(finds.at("C:\\one.bin").Chain, exfat::ChainState::NoFatChain);
    // A file whose clusters a later file took: found, and the bitmap says so.
    const auto& victim = finds.at("C:\\reuse\\victim.bin");
    EXPECT_FALSE(volume->IsFree(victim.Set.firstCluster));
    EXPECT_TRUE(volume->IsFree(finds.at("C:\\big.bin").Set.firstCluster));
}

// The cluster holding `bytes` at its start, searched over the data area.
std::uint64_t ClusterHolding(exfat::Volume& volume, const fs::path& image,
                             const std::vector<std::uint8_t>& bytes) {
    const auto all = ReadFileBytes(image);
    for (std::uint64_t cluster = 2; cluster <= volume.LastCluster(); ++cluster) {
        const std::uint64_t at = volume.ClusterByte(cluster);
        if (at + bytes.size() <= all.size() &&
            std::equal(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(at)))
            return cluster;
    }
    return 0;
}

TEST_F(ExfatVolumeTest, SurvivingFatChainRestoresAFragmentedFileAcrossAFreeGap) {
    // A driver that leaves the FAT alone on delete: the chain of fraggap.bin written back.
    const fs::path image = Copy("chain.img");
    auto volume = Attach(image);
    ASSERT_TRUE(volume);
    const auto fragGap = Content(16384, 12);
    const std::uint64_t first = ClusterHolding(*volume, image, Part(fragGap, 0, kClusterBytes));
    const std::uint64_t second = ClusterHolding(*volume, image, Part(fragGap, 8192, kClusterBytes));
    ASSERT_TRUE(first && second && second != first + 2);
    auto bytes = ReadFileBytes(image);
    const std::uint64_t fatByte = std::uint64_t{volume->Boot().fatSector} * 512;
    const std::uint64_t chain[] = {first, first + 1, second, second + 1};
    for (std::size_t i = 0; i < 4; ++i)
        PutLe32(bytes, fatByte + chain[i] * 4,
                i + 1 < 4 ? static_cast<std::uint32_t>(chain[i + 1]) : exfat_layout::kEndOfChain);
    WriteFileBytes(image, bytes);

    volume = Attach(image);
    ASSERT_TRUE(volume);
    const auto finds = FindAll(*volume);
    const auto& find = finds.at("C:\\fraggap.bin");
    EXPECT_EQ(find.Chain, exfat::ChainState::FatChain);
    EXPECT_EQ(Restored(*volume, find), fragGap);
    if (HaveTool("icat")) {
        for (const OracleEntry& entry : FlsDeleted(image)) {
            // The Sleuth Kit reads on into the free gap: the bytes show which of us is right.
            if (entry.path == "fraggap.bin") {
                EXPECT_NE(IcatBytes(image, entry.address), fragGap);
            }
        }
    }
}

TEST_F(ExfatVolumeTest, BadSectorCostsOnlyItsOwnBytesAndStopKeepsThePartialFile) {
    auto volume = Attach(Fixture());
    ASSERT_TRUE(volume);
    const auto finds = FindAll(*volume);
    const exfat::FoundFile& big = finds.at("C:\\big.bin");
    const std::uint64_t badUnit = volume->ClusterByte(big.Set.firstCluster) / 512 + 1000;
    auto expected = Content(5u << 20, 9);
    std::fill_n(expected.begin() + 1000 * 512, 512, 0);
    {
        platform::ScopedFaultyDevices faults({{badUnit}, {}});
        const auto outcome = exfat::UndeleteFile(*volume, {big, 0, m_dir / "bad"}, {});
        EXPECT_EQ(outcome.status, RestoreStatus::RestoredWithProblems);
        EXPECT_EQ(outcome.problems.unreadableBytes, 512u);
        EXPECT_EQ(ReadFileBytes(outcome.written), expected);
    }
    int steps = 0;
    StepHooks stopAtSecond;
    stopAtSecond.keepGoing = [&steps] { return ++steps < 2; };
    const auto stopped = exfat::UndeleteFile(*volume, {big, 0, m_dir / "stopped"}, stopAtSecond);
    EXPECT_EQ(stopped.status, RestoreStatus::Stopped);
    EXPECT_GT(stopped.bytesWritten, 0u);
    EXPECT_LT(stopped.bytesWritten, big.Set.dataLength);
    EXPECT_EQ(fs::file_size(stopped.written), stopped.bytesWritten);
}

TEST_F(ExfatVolumeTest, PreviewShowsTheStartOfTheFile) {
    auto volume = Attach(Fixture());
    ASSERT_TRUE(volume);
    const auto finds = FindAll(*volume);
    const auto preview = exfat::PreviewFoundFile(*volume, finds.at("C:\\olddir\\inner1.txt"));
    ASSERT_EQ(preview.status, exfat::PreviewStatus::Done);
    EXPECT_FALSE(preview.text.empty());
    EXPECT_EQ(exfat::PreviewFoundFile(*volume, finds.at("C:\\olddir")).status,
              exfat::PreviewStatus::Impossible);
    EXPECT_EQ(exfat::PreviewFoundFile(*volume, finds.at("C:\\zero.txt")).status,
              exfat::PreviewStatus::Impossible);
}

TEST_F(ExfatVolumeTest, WipeLeavesACleanVolumeAndEveryLiveFileAsItWas) {
    const fs::path image = Copy("wipe.img");
    auto volume = Attach(image);
    ASSERT_TRUE(volume);
    auto finds = FindAll(*volume);
    const std::vector<std::string> wiped{"C:\\one.bin", "C:\\olddir\\inner1.txt",
                                         "C:\\dups\\dup (2).txt"};
    std::vector<exfat::FoundFile> toWipe;
    for (const auto& path : wiped)
        toWipe.push_back(finds.at(path));
    toWipe.push_back(finds.at("C:\\one.bin")); // a second row of the same set changes nothing
    const auto result = exfat::WipeFinds(*volume, toWipe);
    EXPECT_EQ(result.status, exfat::WipeStatus::Done);
    EXPECT_EQ(result.wiped, 3);
    EXPECT_EQ(result.skipped, 1);

    const auto fsck = RunCommand({"fsck.exfat", "-n", image.string()});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output << fsck.errors;
    volume = Attach(image);
    ASSERT_TRUE(volume);
    const auto after = FindAll(*volume);
    for (const auto& path : wiped)
        EXPECT_FALSE(after.count(path)) << path;
    EXPECT_EQ(after.size(), finds.size() - wiped.size());
    EXPECT_TRUE(after.count("C:\\olddir\\inner2.bin"));
    if (HaveTool("fls")) {
        for (const OracleEntry& entry : FlsDeleted(image))
            EXPECT_NE(entry.path, "one.bin");
    }
    ExfatMount mount(image, m_dir / "mnt");
    ASSERT_EQ(mount.Problem(), "");
    for (const auto& [path, bytes] : LiveFiles())
        EXPECT_EQ(ReadFileBytes(mount.Root() / path), bytes) << path;
}

TEST_F(ExfatVolumeTest, VerdictsTellIntactFilesFromReusedAndFragmentedOnes) {
    auto volume = Attach(Fixture());
    ASSERT_TRUE(volume);
    const auto result = exfat::FindDeleted(*volume, "C:\\", "*");
    const auto verdicts = exfat::JudgeFinds(*volume, result.finds);
    ASSERT_TRUE(verdicts);
    std::map<std::string, Verdict> byPath;
    std::map<std::string, exfat::FoundFile> finds;
    for (std::size_t i = 0; i < result.finds.size(); ++i) {
        const auto& find = result.finds[i];
        byPath[find.Folder + find.Name] = (*verdicts)[i];
        finds[find.Folder + find.Name] = find;
    }
    const auto image = ReadFileBytes(Fixture());
    for (const auto& [path, bytes] : IntactDeleted()) {
        // Fragmented, its chain gone: where its second half lay is a guess.
        const RecoveryState expected =
            path == "C:\\frag.bin" ? RecoveryState::Unknown : RecoveryState::Intact;
        EXPECT_EQ(byPath.at(path).state, expected) << path;
    }
    EXPECT_EQ(byPath.at("C:\\fraggap.bin").state, RecoveryState::Unknown);
    EXPECT_EQ(byPath.at("C:\\zero.txt").state, RecoveryState::Intact);
    // The live newcomer took some of the victim's clusters.
    const std::string victim = "C:\\reuse\\victim.bin";
    EXPECT_NE(byPath.at(victim).state, RecoveryState::Intact);
    EXPECT_TRUE(AgreesWithBytes(byPath.at(victim), OwnClusters(*volume, image, finds.at(victim),
                                                               Content(3 * kClusterBytes, 1))));
}

TEST_F(ExfatVolumeTest, ABatchEndsWhenTheDriveGoesAway) {
    auto volume = Attach(Fixture());
    ASSERT_TRUE(volume);
    const auto finds = FindAll(*volume);
    std::vector<exfat::RestoreJob> jobs;
    for (const char* path : {"C:\\one.bin", "C:\\big.bin", "C:\\docs\\gone.txt"})
        jobs.push_back({finds.at(path), 0, m_dir / "out"});
    platform::ScopedFaultyDevices faults({});
    StepHooks hooks;
    hooks.progress = [&faults](std::uint64_t done, std::uint64_t, const std::string& label) {
        if (label == kRestoreFilesLabel && done == 1)
            faults.Vanish();
    };
    const auto outcomes = exfat::UndeleteFiles(*volume, jobs, hooks);
    ASSERT_EQ(outcomes.size(), 3u);
    ASSERT_TRUE(outcomes[0] && outcomes[1]);
    EXPECT_EQ(outcomes[0]->status, RestoreStatus::Restored);
    EXPECT_EQ(outcomes[1]->failure, RestoreFailure::DriveStopped);
    EXPECT_FALSE(outcomes[2]);
    const RestoreTally tally = TallyOutcomes(outcomes);
    EXPECT_TRUE(tally.driveStopped);
    EXPECT_EQ(tally.notStarted, 1);
    // Zeros from a drive that has gone are no file of the volume: none is left behind.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(m_dir / "out"))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"one.bin"});
}

TEST_F(ExfatVolumeTest, WipeIsRefusedWhileMounted) {
    const fs::path image = Copy("mounted.img");
    auto volume = Attach(image);
    ASSERT_TRUE(volume);
    const auto finds = FindAll(*volume);
    {
        ExfatMount mount(image, m_dir / "mnt");
        ASSERT_EQ(mount.Problem(), "");
        const auto result = exfat::WipeFinds(*volume, {finds.at("C:\\one.bin")});
        EXPECT_EQ(result.status, exfat::WipeStatus::Mounted);
        EXPECT_EQ(result.wiped, 0);
    }
    volume = Attach(image);
    ASSERT_TRUE(volume);
    EXPECT_TRUE(FindAll(*volume).count("C:\\one.bin"));
}

// The reuse card: deleted files whose clusters later files, deleted or live, took.
class ExfatReuseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_problem = ExfatFixtureProblem();
        if (!s_problem.empty())
            return;
        s_dir = std::make_unique<TempDir>();
        s_problem = MakeExfatReuseCard(*s_dir / "reuse.img", *s_dir / "mnt");
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    void SetUp() override {
        if (!s_problem.empty())
            GTEST_SKIP() << s_problem;
    }

    static fs::path Card() { return s_dir->Path() / "reuse.img"; }

    // The deleted files of `image`, by name, each with its verdict judged among all of them.
    static std::map<std::string, std::pair<exfat::FoundFile, Verdict>>
    Judged(exfat::Volume& volume) {
        const auto result = exfat::FindDeleted(volume, "C:\\", "*");
        const auto verdicts = exfat::JudgeFinds(volume, result.finds);
        std::map<std::string, std::pair<exfat::FoundFile, Verdict>> judged;
        for (std::size_t i = 0; verdicts && i < result.finds.size(); ++i)
            judged[result.finds[i].Name] = {result.finds[i], (*verdicts)[i]};
        return judged;
    }

    TempDir m_dir;
    static inline std::string s_problem;
    static inline std::unique_ptr<TempDir> s_dir;
};

TEST_F(ExfatReuseTest, EveryVerdictAgreesWithTheBytesOnDisk) {
    auto volume = AttachCard(Card());
    ASSERT_TRUE(volume);
    const auto judged = Judged(*volume);
    const auto files = ExfatReuseCardFiles();
    const auto image = ReadFileBytes(Card());
    std::set<RecoveryState> seen;
    for (const char* name : {"A.bin", "B.bin", "C.bin", "E.bin"}) {
        ASSERT_TRUE(judged.count(name)) << name;
        const auto& [find, verdict] = judged.at(name);
        EXPECT_TRUE(AgreesWithBytes(verdict, OwnClusters(*volume, image, find, files.at(name))))
            << name;
        seen.insert(verdict.state);
    }
    // A deleted file written later (B), a live one (D) and nothing at all (E) each showed.
    EXPECT_EQ(seen, (std::set{RecoveryState::Intact, RecoveryState::Partial,
                              RecoveryState::Overwritten}));

    // A file whose clusters are no longer its own is never restored "exactly".
    std::vector<exfat::RestoreJob> jobs;
    for (const char* name : {"C.bin", "E.bin"})
        jobs.push_back({judged.at(name).first, 0, m_dir / "out"});
    const auto outcomes = exfat::UndeleteFiles(*volume, jobs, {});
    const Verdict& c = judged.at("C.bin").second;
    ASSERT_TRUE(outcomes[0] && outcomes[1]);
    EXPECT_EQ(outcomes[0]->status, c.state == RecoveryState::Intact
                                       ? RestoreStatus::Restored
                                       : RestoreStatus::RestoredWithProblems);
    EXPECT_EQ(outcomes[0]->problems.overwrittenClusters, c.OverwrittenClusters());
    EXPECT_EQ(outcomes[1]->status, RestoreStatus::Restored);
    EXPECT_EQ(ReadFileBytes(outcomes[1]->written), files.at("E.bin"));
}

TEST_F(ExfatReuseTest, FilesThatCannotBeOrderedAreUnknownWhereTheyOverlap) {
    // B's modified time set to A's: same time, same first cluster, nothing tells which is later.
    const fs::path image = m_dir / "tie.img";
    fs::copy_file(Card(), image);
    auto volume = AttachCard(image);
    ASSERT_TRUE(volume);
    auto judged = Judged(*volume);
    ASSERT_TRUE(judged.count("A.bin") && judged.count("B.bin"));
    ASSERT_EQ(judged.at("A.bin").first.Set.firstCluster, judged.at("B.bin").first.Set.firstCluster);
    auto bytes = ReadFileBytes(image);
    const std::uint64_t a = judged.at("A.bin").first.Positions.front();
    const std::uint64_t b = judged.at("B.bin").first.Positions.front();
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(a + 8), 16,
                bytes.begin() + static_cast<std::ptrdiff_t>(b + 8));
    WriteFileBytes(image, bytes);
    volume = AttachCard(image);
    ASSERT_TRUE(volume);
    judged = Judged(*volume);
    EXPECT_EQ(judged.at("A.bin").second.state, RecoveryState::Unknown);
    EXPECT_EQ(judged.at("B.bin").second.state, RecoveryState::Unknown);
    EXPECT_EQ(judged.at("E.bin").second.state, RecoveryState::Intact);
}

} // namespace
