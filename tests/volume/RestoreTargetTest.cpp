// A restored file appears under its own name only when it is complete: what RestoreTarget leaves
// in the folder for each way a copy ends, and that it never replaces a file that took the name.
#include "volume/RestoreTarget.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Lists the plain names directly inside the folder, so a case can check exactly which files a
// finished target left behind.
std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Writes `bytes` through a target for "report.doc" and ends it as the case says.
RestoreOutcome WriteAndFinish(const fs::path& folder, const std::string& bytes, bool copyFailed,
                              bool stopped, std::uint64_t unreadableBytes = 0,
                              bool shortened = false) {
    RestoreTarget target;
    // The 7 is the number the fallback name uses, as the last test shows with File7.
    EXPECT_TRUE(target.Create(folder, "report.doc", 7));
    // An empty byte string skips the write and passes the check, for the nothing-written case.
    EXPECT_TRUE(bytes.empty() || target.File().Write(bytes.data(), bytes.size()));
    // While the copy runs the real name is still free.
    EXPECT_FALSE(fs::exists(folder / "report.doc"));
    RestoreOutcome outcome;
    outcome.bytesWritten = bytes.size();
    outcome.problems.unreadableBytes = unreadableBytes;
    outcome.problems.shortened = shortened;
    // Finish fills in outcome.status and outcome.written, which each case then checks.
    target.Finish(outcome, copyFailed, stopped);
    return outcome;
}

TEST(RestoreTargetTest, EachEndLeavesTheFileItsNameSays) {
    const struct {
        const char* what;
        std::string bytes;
        bool copyFailed;
        bool stopped;
        std::uint64_t unreadable;
        bool shortened;
        RestoreStatus status;
        std::set<std::string> names;
    } cases[] = {
        {"complete", "12345", false, false, 0, false, RestoreStatus::Restored, {"report.doc"}},
        {"stopped",
         "12345",
         false,
         true,
         0,
         false,
         RestoreStatus::Stopped,
         {"report (partial).doc"}},
        {"write failed", "12345", true, false, 0, false, RestoreStatus::NotRestored, {}},
        {"nothing readable", "12345", false, false, 5, false, RestoreStatus::NotRestored, {}},
        {"nothing written", "", false, false, 0, true, RestoreStatus::NotRestored, {}},
        {"partly readable",
         "12345",
         false,
         false,
         2,
         false,
         RestoreStatus::RestoredWithProblems,
         {"report.doc"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const RestoreOutcome outcome =
            WriteAndFinish(dir.Path(), c.bytes, c.copyFailed, c.stopped, c.unreadable, c.shortened);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(NamesIn(dir.Path()), c.names) << c.what;
        // When no file is left, written must be empty rather than point at a deleted name.
        if (c.names.empty())
            EXPECT_TRUE(outcome.written.empty()) << c.what;
        else
            EXPECT_EQ(outcome.written, dir / *c.names.begin()) << c.what;
    }
}

TEST(RestoreTargetTest, NeverReplacesAFileThatTookTheNameMeanwhile) {
    TempDir dir;
    RestoreTarget target;
    ASSERT_TRUE(target.Create(dir.Path(), "report.doc", 7));
    ASSERT_TRUE(target.File().Write("new", 3));
    // After Create, a plain file takes report.doc and a dangling symlink takes report (2).doc;
    // Finish must skip both and use report (3).doc, without following the link.
    WriteFileBytes(dir / "report.doc", {'o', 'l', 'd'});
    fs::create_symlink(dir / "elsewhere", dir / "report (2).doc");
    RestoreOutcome outcome;
    outcome.bytesWritten = 3;
    target.Finish(outcome, false, false);
    EXPECT_EQ(outcome.status, RestoreStatus::Restored);
    EXPECT_EQ(outcome.written, dir / "report (3).doc");
    EXPECT_EQ(ReadFileBytes(dir / "report.doc"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ReadFileBytes(outcome.written), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(RestoreTargetTest, AnUnusableNameFallsBackToTheRowIndex) {
    TempDir dir;
    RestoreTarget target;
    // The slash makes the name unusable, so the file is expected under File plus the row index
    // given at creation.
    ASSERT_TRUE(target.Create(dir.Path(), "a/b", 7));
    ASSERT_TRUE(target.File().Write("x", 1));
    RestoreOutcome outcome;
    outcome.bytesWritten = 1;
    target.Finish(outcome, false, false);
    EXPECT_EQ(outcome.written, dir / "File7");
}

} // namespace
