// The batch restore on worker threads against the sequential restore and icat: the same files,
// names and results, and a write error ending the batch.
#include "ntfs/MftScan.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/Drives.h"
#include "tests/ntfs/NtfsTestVolume.h"
#include "tests/support/NtfsFixture.h"
#include "volume/FolderTree.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Every test shares one image built once for the suite, whose deleted files and their expected
// bytes sit in the static members. Each test gets its own working folder, and that folder is
// rescanned before the test runs.
class NtfsBatchRestoreTest : public ::testing::Test {
protected:
    // The image is 8 MiB and holds 14 files: one of 300 bytes, larger ones up to 100000 bytes, two
    // interleaved in 4096-byte pieces, and eight of 1500 bytes. All 14 are deleted before Apply,
    // so the scan should find exactly the 14 keys of s_files.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        NtfsImage image(s_dir->Path() / "volume.img", {.sizeBytes = 8u << 20});
        for (const char* folder : {"/a", "/b", "/c"})
            image.MakeFolder(folder);
        Add(image, "/a/same.txt", PatternBytes(300, 1)); // resident
        Add(image, "/b/same.txt", PatternBytes(5000, 2));
        Add(image, "/b/big.bin", PatternBytes(100000, 3));
        Add(image, "/c/report.doc", PatternBytes(2000, 4));
        // These two are stored in s_files directly rather than through Add, because AddInterleaved
        // writes both files at once from these entries.
        s_files["/a/fragmented.bin"] = PatternBytes(40000, 5);
        s_files["/a/neighbour.bin"] = PatternBytes(30000, 6);
        image.AddInterleaved("/a/fragmented.bin", s_files["/a/fragmented.bin"], "/a/neighbour.bin",
                             s_files["/a/neighbour.bin"], 4096);
        for (int i = 0; i < 8; ++i)
            Add(image, "/c/f" + std::to_string(i) + ".txt", PatternBytes(1500, 10 + i));
        // Deleting every key of s_files keeps that map equal to the set of deleted files that
        // SetUp and the icat check expect.
        for (const auto& [path, bytes] : s_files)
            image.Delete(path);
        image.Apply();
        s_image = image.Path();
    }
    // The drives are detached before s_dir is reset, because the temporary folder being removed
    // holds the attached image.
    static void TearDownTestSuite() {
        platform::DriveTable::DetachAll();
        s_files.clear();
        s_dir.reset();
    }
    // The bytes go to AddFile before they are moved into the map, so the image receives them
    // intact.
    static void Add(NtfsImage& image, const std::string& path, std::vector<std::uint8_t> bytes) {
        image.AddFile(path, bytes);
        s_files[path] = std::move(bytes);
    }

    // Each test rescans the whole volume into its own working tables and requires all 14 deletions
    // to be found, so that the job lists built from ResultStore are complete.
    void SetUp() override {
        if (!HaveTool("fls") || !HaveTool("mkntfs"))
            GTEST_SKIP() << "sleuthkit or ntfs-3g missing";
        WorkingTablesFolder = m_work.Path().string();
        ASSERT_TRUE(ntfstest::UseImage(s_image));
        FolderTree tree;
        ASSERT_EQ(ScanMft("*", tree, {}).outcome, MftScanOutcome::Finished);
        ASSERT_EQ(DeletedFound, static_cast<std::int64_t>(s_files.size()));
    }

    // Every find into a folder of its own section under `root`, then every find again into one
    // shared folder (where the two "same.txt" meet), a name not found and a folder two levels
    // below a missing one.
    static std::vector<NtfsRestoreJob> JobsInto(const fs::path& root) {
        // The sections are numbered by their position in ReadSections, so the first section's
        // files land in root/0. The row indexes run from 1 in job order, and both test runs get
        // the same order from the same results.
        std::vector<NtfsRestoreJob> jobs;
        const auto add = [&jobs](const std::string& section, const std::string& name,
                                 const fs::path& saveDir) {
            jobs.push_back({section, name, static_cast<int>(jobs.size() + 1), saveDir});
        };
        const auto sections = ResultStore->ReadSections();
        for (std::size_t i = 0; i < sections.size(); ++i) {
            for (const std::string& name : ResultStore->ReadSection(sections[i]))
                add(sections[i], name, root / std::to_string(i));
        }
        for (const std::string& section : sections) {
            for (const std::string& name : ResultStore->ReadSection(section))
                add(section, name, root / "together");
        }
        // These two jobs must stay last, because the test checks the second-to-last result for
        // NoEntry and the last for SaveDirMissing.
        add("C:\\a\\", "not-there.txt", root / "together");
        add("C:\\a\\", "same.txt", root / "missing" / "deeper");
        return jobs;
    }

    static std::unique_ptr<TempDir> s_dir;
    static fs::path s_image;
    static std::map<std::string, std::vector<std::uint8_t>> s_files;
    TempDir m_work;
};

std::unique_ptr<TempDir> NtfsBatchRestoreTest::s_dir;
fs::path NtfsBatchRestoreTest::s_image;
std::map<std::string, std::vector<std::uint8_t>> NtfsBatchRestoreTest::s_files;

TEST_F(NtfsBatchRestoreTest, GivesTheFilesNamesAndResultsOfASequentialRestore) {
    const fs::path batchRoot = m_work / "batch";
    const fs::path sequentialRoot = m_work / "sequential";
    fs::create_directories(batchRoot);
    fs::create_directories(sequentialRoot);
    const auto batchJobs = JobsInto(batchRoot);
    // The batch runs first, into its own root. Every job then gets a result slot, including the
    // jobs that fail or are skipped.
    const auto results = UndeleteFiles(batchJobs, {});
    ASSERT_EQ(results.size(), batchJobs.size());

    // The sequential jobs write under a separate root, so comparing relative paths checks that
    // both runs chose the same names, including the numbered " (2)" form.
    const auto sequentialJobs = JobsInto(sequentialRoot);
    for (std::size_t i = 0; i < sequentialJobs.size(); ++i) {
        const NtfsRestoreJob& job = sequentialJobs[i];
        const auto expected = UndeleteFile(job.folder, job.name, job.rowIndex, job.saveDir, {});
        ASSERT_TRUE(results[i]) << job.name;
        EXPECT_EQ(results[i]->status, expected.status) << job.folder << job.name;
        EXPECT_EQ(results[i]->failure, expected.failure) << job.name;
        EXPECT_EQ(results[i]->skipReason, expected.skipReason) << job.name;
        // Only a restored job has a written file to compare.
        if (expected.status != RestoreStatus::Restored)
            continue;
        EXPECT_EQ(fs::relative(results[i]->written, batchRoot),
                  fs::relative(expected.written, sequentialRoot));
        EXPECT_TRUE(ReadFileBytes(results[i]->written) == ReadFileBytes(expected.written))
            << results[i]->written;
    }
    EXPECT_EQ(results[results.size() - 2]->skipReason, SkipReason::NoEntry);
    EXPECT_EQ(results.back()->failure, RestoreFailure::SaveDirMissing);

    // Each file of the shared folder as icat gives it; the two "same.txt" under two names.
    const fs::path together = batchRoot / "together";
    // The /a and /b copies of same.txt both go into "together", so one of them must take the
    // numbered name.
    EXPECT_TRUE(fs::exists(together / "same.txt") && fs::exists(together / "same (2).txt"));
    int compared = 0;
    // Entries outside s_files are skipped, and so are entries whose type does not end in 'r'. The
    // leading "/" makes fls paths match the s_files keys, so "a/same.txt" becomes "/a/same.txt".
    for (const OracleEntry& entry : FlsDeleted(s_image)) {
        const auto original = s_files.find("/" + entry.path);
        if (original == s_files.end() || entry.type.back() != 'r')
            continue;
        const auto icat = IcatBytes(s_image, entry.address);
        EXPECT_TRUE(icat == original->second) << entry.path;
        const std::string name = fs::path(entry.path).filename().string();
        const bool asNamed = ReadFileBytes(together / name) == icat;
        // Which same.txt receives the plain name is left open, so either name is accepted for that
        // file.
        const bool asNumbered =
            name == "same.txt" && ReadFileBytes(together / "same (2).txt") == icat;
        EXPECT_TRUE(asNamed || asNumbered) << entry.path;
        ++compared;
    }
    // fls takes the entry last removed from a folder's index for a live file.
    EXPECT_GE(compared, static_cast<int>(s_files.size()) - 1);
}

// The three jobs before the failure go to two folders, and the last two jobs go to the folder
// where the failing write happens. This shows that the batch stops there and does not just skip
// that one job.
TEST_F(NtfsBatchRestoreTest, WriteErrorEndsTheBatch) {
    const fs::path first = m_work / "first";
    const fs::path second = m_work / "second";
    const std::vector<NtfsRestoreJob> jobs{{"C:\\c\\", "f0.txt", 1, first},
                                           {"C:\\c\\", "f1.txt", 2, first},
                                           {"C:\\b\\", "big.bin", 3, second},
                                           {"C:\\c\\", "f2.txt", 4, second},
                                           {"C:\\c\\", "f3.txt", 5, second}};
    // A file size limit below big.bin's size fails its write the way a full disk does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored because its default action ends the process. With it ignored, the
    // oversized write fails with EFBIG, whose text is "File too large".
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The limit is 65536 bytes: above each 1500-byte f file, but below big.bin's 100000 bytes.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto results = UndeleteFiles(jobs, {});
    // The limit and the handler are restored before any result is checked, so a failing assertion
    // cannot leave them in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(results.size(), jobs.size());
    for (std::size_t i : {0, 1}) {
        ASSERT_TRUE(results[i]) << "listed before the failure: restored";
        EXPECT_EQ(results[i]->status, RestoreStatus::Restored);
        EXPECT_EQ(ReadFileBytes(results[i]->written),
                  s_files.at("/c/f" + std::to_string(i) + ".txt"));
    }
    ASSERT_TRUE(results[2]);
    EXPECT_EQ(results[2]->status, RestoreStatus::NotRestored);
    EXPECT_EQ(results[2]->failure, RestoreFailure::WriteFailed);
    EXPECT_EQ(results[2]->errorText, "File too large");
    // An empty result slot means the job was never started.
    EXPECT_FALSE(results[3] || results[4]) << "nothing after the failure is started";
    EXPECT_FALSE(fs::exists(second / "f2.txt"));
}

} // namespace

// Each s_files path becomes a job. For example, "/c/f0.txt" has its last slash at index 2, which
// gives section "C:\\c\\" and name "f0.txt". The expected total is 189300 bytes, the sum of all 14
// sizes.
TEST_F(NtfsBatchRestoreTest, ReportsProgressByBytesCopied) {
    std::vector<NtfsRestoreJob> jobs;
    std::uint64_t totalBytes = 0;
    for (const auto& [path, bytes] : s_files) {
        const auto slash = path.rfind('/');
        jobs.push_back({"C:\\" + path.substr(1, slash - 1) + "\\", path.substr(slash + 1),
                        static_cast<int>(jobs.size()), m_work / "bytes"});
        totalBytes += bytes.size();
    }
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    bool backwards = false;
    StepHooks hooks;
    hooks.progress = [&](std::uint64_t done, std::uint64_t total, const std::string& label) {
        // Progress calls with any other label are ignored, so only the byte count is checked for
        // running backwards.
        if (label != kRestoreBytesLabel)
            return;
        backwards = backwards || done < lastDone;
        lastDone = done;
        lastTotal = total;
    };
    UndeleteFiles(jobs, hooks);
    EXPECT_FALSE(backwards);
    // Both the last reported total and the last done count must equal the summed file sizes.
    EXPECT_EQ(lastTotal, totalBytes);
    EXPECT_EQ(lastDone, totalBytes);
}
