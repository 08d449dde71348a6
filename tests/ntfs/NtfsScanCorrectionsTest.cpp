// The scan on ntfs-3g volumes that need more than the plain record rules: an MFT so fragmented
// that its run list continues in extension records, a deleted folder's record taken by a new
// folder, "$" names of a user's files, and finds that all lie in the drive root.
#include "ntfs/MftScan.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/Drives.h"
#include "tests/ntfs/NtfsTestVolume.h"
#include "tests/support/NtfsFixture.h"
#include "volume/FolderTree.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class NtfsScanCorrectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("fls") || !HaveTool("mkntfs"))
            GTEST_SKIP() << "sleuthkit or ntfs-3g missing";
        WorkingTablesFolder = m_work.Path().string();
    }
    void TearDown() override { platform::DriveTable::DetachAll(); }

    // Binds `image` to C:, reads its MFT run list and scans it with `mask`.
    MftScanResult Scan(const fs::path& image, const std::string& mask = "*") {
        EXPECT_TRUE(ntfstest::UseImage(image));
        m_tree.Clear();
        return ScanMft(mask, m_tree, {});
    }

    TempDir m_work;
    FolderTree m_tree;
};

TEST_F(NtfsScanCorrectionsTest, FragmentedMftIsReadThroughItsAttributeList) {
    // With the data area full, the MFT grows in the clusters the small files leave between
    // them, until its run list no longer fits record 0.
    NtfsImage image(m_work / "fragmented.img", {.sizeBytes = 256u << 20});
    image.Bulk("/fill", 1, 214, 0, 1000000);
    image.Bulk("/many", 1, 8000, 400, 1500);
    image.Apply();

    const MftScanResult result = Scan(image.Path());
    ASSERT_EQ(result.outcome, MftScanOutcome::Finished);
    EXPECT_GT(Geometry.MftRunList.size(), 160u) << "the fixture no longer fragments the MFT";
    EXPECT_EQ(Geometry.MftRunListShortBytes, 0u);
    EXPECT_TRUE(result.warning.empty()) << result.warning;
    int listed = 0;
    for (const OracleEntry& entry : FlsDeleted(image.Path())) {
        if (entry.type.back() != 'r' || entry.path.rfind("many/", 0) != 0)
            continue;
        ++listed;
        const auto slash = entry.path.rfind('/');
        const std::string name = entry.path.substr(slash + 1);
        EXPECT_FALSE(ResultStore->ReadString("C:\\many\\d00000\\", name).empty()) << entry.path;
    }
    EXPECT_EQ(listed, 20);
    EXPECT_EQ(DeletedFound, 20);
}

TEST_F(NtfsScanCorrectionsTest, ReusedParentRecordAndDollarNames) {
    NtfsImage image(m_work / "reuse.img");
    // First, so its record is the lowest one freed and the next folder made takes it.
    image.MakeFolder("/reuse");
    image.AddFile("/reuse/victim.txt", PatternBytes(900, 1));
    image.MakeFolder("/kept");
    image.AddFile("/kept/inner.txt", PatternBytes(900, 2));
    // Files emptied from the recycle bin, and a user's own "$" name.
    image.MakeFolder("/$RECYCLE.BIN");
    image.AddFile("/$RECYCLE.BIN/$RA1B2C3.txt", PatternBytes(900, 3));
    image.AddFile("/$RECYCLE.BIN/$IA1B2C3.txt", PatternBytes(544, 4));
    image.AddFile("/$Temp.dat", PatternBytes(900, 5));
    for (const char* path :
         {"/reuse/victim.txt", "/reuse", "/kept/inner.txt", "/kept", "/$RECYCLE.BIN/$RA1B2C3.txt",
          "/$RECYCLE.BIN/$IA1B2C3.txt", "/$Temp.dat"})
        image.Delete(path);
    image.Apply();
    image.MakeFolder("/newdir");
    image.Apply();

    ASSERT_EQ(Scan(image.Path()).outcome, MftScanOutcome::Finished);
    EXPECT_EQ(DeletedFound, 5);
    // The new folder has the old one's record, but not its sequence number.
    EXPECT_FALSE(ResultStore->SectionExists("C:\\newdir\\"));
    EXPECT_FALSE(ResultStore->ReadString("C:\\Unknown Deleted Folder\\", "victim.txt").empty());
    // A deleted folder whose record was only freed keeps its name.
    EXPECT_FALSE(ResultStore->ReadString("C:\\kept\\", "inner.txt").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\$RECYCLE.BIN\\", "$RA1B2C3.txt").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\$RECYCLE.BIN\\", "$IA1B2C3.txt").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\", "$Temp.dat").empty());
    // fls knows the victim only as an orphan: no folder of its own either.
    for (const OracleEntry& entry : FlsDeleted(image.Path()))
        EXPECT_EQ(entry.path.find("newdir"), std::string::npos) << entry.path;
}

TEST_F(NtfsScanCorrectionsTest, FindsOnlyInTheRootGiveTheRootNode) {
    NtfsImage image(m_work / "root.img");
    image.MakeFolder("/live");
    image.AddFile("/only.txt", PatternBytes(900, 1));
    image.Delete("/only.txt");
    image.Apply();

    ASSERT_EQ(Scan(image.Path()).outcome, MftScanOutcome::Finished);
    EXPECT_EQ(DeletedFound, 1);
    ASSERT_EQ(m_tree.Roots().size(), 1u);
    EXPECT_EQ(m_tree.At(m_tree.Roots()[0]).text, "C:");
    EXPECT_EQ(m_tree.SectionOf(m_tree.Roots()[0]), "C:\\");
    EXPECT_FALSE(ResultStore->ReadString("C:\\", "only.txt").empty());
}

} // namespace
