// Wipe on FAT volumes made at test time: a directory of several clusters, only its bytes change,
// later clusters keep their live files, records that no longer match are left alone, and the
// search window's one-row wipes keep the other stored offsets right.
#include "fat/FatWipe.h"
#include "fat/FatBrowse.h"
#include "fat/FatSearch.h"
#include "tests/fat/FatTestVolume.h"
#include "tests/support/FaultyRawDevice.h"

using namespace testsupport;

namespace {

constexpr std::size_t kEntriesPerCluster = 16; // 512-byte clusters

std::string FileName(int i) {
    return "/big/F" + std::to_string(10 + i) + ".TXT";
}

class FatWipeTest : public fattest::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        if (!HaveTool("mcopy") || !HaveTool("fls"))
            GTEST_SKIP() << "mtools or sleuthkit missing";
        // "." and ".." and 40 short entries: three clusters of 16 entries.
        m_image = std::make_unique<FatImage>(Scratch("vol.img"), FatImageOptions{16, 0, 1, 0});
        m_image->MakeFolder("/big");
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        for (int i = 0; i < 40; ++i)
            files.emplace_back(FileName(i).substr(5),
                               PatternBytes(100 + static_cast<std::size_t>(i), i));
        m_image->AddFiles("/big", files);
        m_image->AddFile("/big/A long name.txt", PatternBytes(10, 99));
        for (int i : {3, 20, 35})
            m_image->Delete(FileName(i));
        m_image->Delete("/big/A long name.txt");
        ASSERT_TRUE(fattest::AttachAsC(m_image->Path()));
        m_layout = ReadFatImageLayout(m_image->Path());
    }

    std::vector<FoundFile> Listing() { return BrowseDir("C:\\BIG").rows; }

    const FoundFile* Find(const std::vector<FoundFile>& rows, const std::string& name) {
        for (const auto& row : rows) {
            if (row.Name == name)
                return &row;
        }
        return nullptr;
    }

    // The live files of /big as fls lists them, with their contents as mtools reads them.
    std::map<std::string, std::vector<std::uint8_t>> LiveFiles() {
        std::map<std::string, std::vector<std::uint8_t>> files;
        const auto copy = Scratch("live-copy");
        std::filesystem::remove_all(copy);
        std::filesystem::create_directories(copy);
        RunCommand({"mcopy", "-s", "-n", "-i", m_image->Path().string(), "::/big", copy.string()});
        const auto listing = RunCommand({"fls", "-r", "-p", "-u", m_image->Path().string()});
        std::istringstream lines(listing.output);
        std::string line;
        while (std::getline(lines, line)) {
            const auto tab = line.find('\t');
            if (line.rfind("r/r", 0) == 0 && tab != std::string::npos) {
                const std::string path = line.substr(tab + 1);
                files[path] = ReadFileBytes(copy / path);
                EXPECT_FALSE(files[path].empty()) << path;
            }
        }
        return files;
    }

    std::unique_ptr<FatImage> m_image;
    FatImageLayout m_layout;
};

TEST_F(FatWipeTest, WipeInTheFirstClusterKeepsTheLaterClustersLiveFiles) {
    const auto before = m_image->Bytes();
    const auto liveBefore = LiveFiles();
    ASSERT_EQ(liveBefore.size(), 37u);
    auto rows = Listing();
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_TRUE(Find(rows, "х13.TXT") && Find(rows, "х30.TXT"));
    const FoundFile firstRow = *Find(rows, "х13.TXT");
    const FoundFile laterRow = *Find(rows, "х30.TXT");
    const FoundFile* first = &firstRow;
    const FoundFile* later = &laterRow;
    EXPECT_LT(first->EntryOffset, kEntriesPerCluster * 32);
    EXPECT_GE(later->EntryOffset, kEntriesPerCluster * 32); // found in the second cluster

    const WipeResult result =
        WipeEntries(first->DirSector, {ToFatStoredValue(*first).Record}, false);
    EXPECT_EQ(result.status, WipeStatus::Done);
    EXPECT_EQ(result.wiped, 1);

    // Only bytes of the directory's clusters changed.
    const auto after = m_image->Bytes();
    ASSERT_EQ(after.size(), before.size());
    std::set<std::uint64_t> changedClusters;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            ASSERT_GE(i, m_layout.firstDataByte) << "byte " << i << " outside the data area";
            changedClusters.insert((i - m_layout.firstDataByte) / 512 + 2);
        }
    }
    const auto directory = ReadDirectory(first->DirSector);
    ASSERT_TRUE(directory);
    for (const auto cluster : changedClusters) {
        EXPECT_TRUE(std::any_of(
            directory->pieces.begin(), directory->pieces.end(),
            [&](const auto& piece) { return piece.sector == ClusterToSector(cluster); }))
            << "cluster " << cluster << " is not part of the directory";
    }
    // The zero tail lies at the end of the whole directory.
    EXPECT_EQ(std::vector<std::uint8_t>(directory->bytes.end() - 32, directory->bytes.end()),
              std::vector<std::uint8_t>(32, 0));

    EXPECT_EQ(LiveFiles(), liveBefore);
    rows = Listing();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(Find(rows, "х13.TXT"));
    ASSERT_TRUE(Find(rows, "х30.TXT"));
    EXPECT_EQ(Find(rows, "х30.TXT")->EntryOffset, later->EntryOffset - 32);

    // The old record no longer matches what is on disk: nothing is removed.
    const auto unchanged = m_image->Bytes();
    const WipeResult stale =
        WipeEntries(later->DirSector, {ToFatStoredValue(*later).Record}, false);
    EXPECT_EQ(stale.wiped, 0);
    EXPECT_EQ(stale.skipped, 1);
    EXPECT_EQ(m_image->Bytes(), unchanged);
}

TEST_F(FatWipeTest, SeveralRowsAndLongNamesInOneWrite) {
    const auto liveBefore = LiveFiles();
    const auto rows = Listing();
    std::vector<ParsedRecord> records;
    for (const auto& row : rows)
        records.push_back(ToFatStoredValue(row).Record);
    EXPECT_EQ(Find(rows, "A long name.txt")->LfnCount, 2u);
    const WipeResult result = WipeEntries(rows.front().DirSector, records, false);
    EXPECT_EQ(result.wiped, 4);
    EXPECT_TRUE(Listing().empty());
    EXPECT_EQ(LiveFiles(), liveBefore);
    // No long-name piece of the wiped file is left behind for fls to report.
    EXPECT_TRUE(FlsDeleted(m_image->Path()).empty());
}

TEST_F(FatWipeTest, AWriteFailingHalfWaySaysTheDirectoryMayBeInconsistent) {
    const auto rows = Listing();
    const FoundFile* first = Find(rows, "х13.TXT");
    ASSERT_TRUE(first);
    const ParsedRecord record = ToFatStoredValue(*first).Record;
    const auto directory = ReadDirectory(first->DirSector);
    ASSERT_TRUE(directory);
    ASSERT_EQ(directory->pieces.size(), 3u);
    const auto wipeWithUnwritable = [&](std::uint64_t sector) {
        platform::DeviceFaults faults;
        faults.unwritableUnits = {sector};
        const platform::ScopedFaultyDevices device(faults);
        const WipeResult result = WipeEntries(first->DirSector, {record}, false);
        return std::make_pair(result, device.Log().bytesWritten);
    };

    // A first write that fails changes nothing.
    const auto before = m_image->Bytes();
    const auto [refused, refusedBytes] = wipeWithUnwritable(directory->pieces[0].sector);
    EXPECT_EQ(refused.status, WipeStatus::WriteFailed);
    EXPECT_EQ(refusedBytes, 0u);
    EXPECT_EQ(m_image->Bytes(), before);

    // Removing an entry of the first cluster moves every later entry: all three clusters change,
    // and the second cannot be written.
    const auto [partly, partlyBytes] = wipeWithUnwritable(directory->pieces[1].sector);
    EXPECT_EQ(partly.status, WipeStatus::PartlyWritten);
    EXPECT_EQ(partly.wiped, 0);
    EXPECT_EQ(partly.bytesChanged, 3 * 512u);
    EXPECT_EQ(partly.bytesWritten, 512u);
    EXPECT_EQ(partlyBytes, 512u);
}

TEST_F(FatWipeTest, AnUnreadableDirectoryClusterCostsOnlyItsEntries) {
    const auto directory = ReadDirectory(*LocateFolder("C:\\BIG"));
    ASSERT_TRUE(directory);
    platform::DeviceFaults faults;
    faults.unreadableUnits = {directory->pieces[1].sector};
    const platform::ScopedFaultyDevices device(faults);

    // The finds of the first and third clusters are still listed; the search says which folder
    // it could not read in full.
    const SearchResult search = SearchDeletedFiles("C:\\", "*.*", m_tree, {});
    ASSERT_EQ(search.status, SearchStatus::Done);
    EXPECT_EQ(search.damage.unreadableFolders, (std::vector<std::string>{"C:\\big\\"}));
    const std::string section = "C:\\big\\";
    EXPECT_EQ(ResultStore->ReadSection(section),
              (std::vector<std::string>{"х13.TXT", "х45.TXT", "A long name.txt"}));
    // Entry offsets no longer match the disk there: a wipe is refused.
    const auto before = m_image->Bytes();
    EXPECT_EQ(WipeStoredFind(section, "х13.TXT").status, WipeStatus::ReadFailed);
    EXPECT_EQ(m_image->Bytes(), before);
}

TEST_F(FatWipeTest, SecondStoredWipeInTheSameFolderRemovesTheRightEntry) {
    const auto liveBefore = LiveFiles();
    ASSERT_EQ(SearchDeletedFiles("C:\\", "*.*", m_tree, {}).status, SearchStatus::Done);
    const std::string section = "C:\\big\\";
    ASSERT_EQ(ResultStore->ReadSection(section).size(), 4u);

    EXPECT_EQ(WipeStoredFind(section, "х13.TXT").wiped, 1);
    EXPECT_EQ(ResultStore->ReadString(section, "х13.TXT"), "");
    EXPECT_EQ(WipeStoredFind(section, "х30.TXT").wiped, 1);
    EXPECT_EQ(WipeStoredFind(section, "х30.TXT").status, WipeStatus::Impossible);

    std::vector<std::string> left;
    for (const auto& row : Listing())
        left.push_back(row.Name);
    EXPECT_EQ(left, (std::vector<std::string>{"х45.TXT", "A long name.txt"}));
    EXPECT_EQ(LiveFiles(), liveBefore);
    // The stored records of the finds still there point at their moved entries.
    for (const auto& name : left) {
        const auto stored = ParseStoredRecord(section, name);
        ASSERT_TRUE(stored) << name;
        const auto rows = Listing();
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.Name == name; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(stored->EntryOffset, row->EntryOffset) << name;
    }
}

} // namespace
