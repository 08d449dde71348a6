// The disk-wide search against The Sleuth Kit on FAT12, FAT16 and FAT32 volumes made at test
// time, the folder walk on damaged volumes, and the free-space analysis.
#include "fat/FatSearch.h"
#include "fat/FatBrowse.h"
#include "fat/FoundRecord.h"
#include "fat/FreeSpaceAnalysis.h"
#include "tests/fat/FatTestVolume.h"

#include <algorithm>
#include <map>

using namespace testsupport;

namespace {

// Our finds, with the folder in fls form ("docs/old").
ComparableListing OurListing() {
    ComparableListing listing;
    for (const auto& section : ResultStore->ReadSections()) {
        std::string folder = section.substr(3); // after "C:\"
        if (!folder.empty())
            folder.pop_back();
        std::replace(folder.begin(), folder.end(), '\\', '/');
        for (const auto& key : ResultStore->ReadSection(section)) {
            const auto find = ParseFatStoredValue(ResultStore->ReadString(section, key));
            if (find)
                listing[ComparableKey(folder, key)] = find->Size;
        }
    }
    return listing;
}

struct VolumeCase {
    const char* name;
    FatImageOptions options;
};

using FatSearchTestBase = fattest::VolumeTest;

void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.name;
}

class FatSearchAgainstFls : public fattest::VolumeTest,
                            public ::testing::WithParamInterface<VolumeCase> {};

// Live and deleted files of every naming kind, a folder with a dot, a directory spanning several
// clusters with deletions in its later clusters, and a deleted folder.
void FillMixedVolume(FatImage& image) {
    image.MakeFolder("/docs");
    image.MakeFolder("/docs/old");
    image.MakeFolder("/Site.Assets");
    image.MakeFolder("/Photos 2005");
    image.MakeFolder("/trash");
    const std::vector<std::string> names = {"/README",
                                            "/Report 2005.doc",
                                            "/Отчёт.txt",
                                            "/日本語の文書.txt",
                                            "/Crème \u00FF.txt",
                                            "/docs/notes.txt",
                                            "/docs/a.b.c.d",
                                            "/Site.Assets/Index File.js",
                                            "/Site.Assets/KEEP.JS",
                                            "/Photos 2005/IMG_0001.JPG",
                                            "/trash/t1.txt",
                                            "/trash/Trash Two.txt"};
    for (std::size_t i = 0; i < names.size(); ++i)
        image.AddFile(names[i], PatternBytes(100 + 700 * i, static_cast<std::uint32_t>(i)));
    for (int i = 0; i < 40; ++i)
        image.AddFile(
            "/docs/old/Letter number " + std::to_string(i) + ".txt",
            PatternBytes(50 + static_cast<std::size_t>(i), 1000 + static_cast<std::uint32_t>(i)));
    image.AddFile("/docs/Readme.txt", PatternBytes(10, 1));
    image.Delete("/docs/Readme.txt");
    image.AddFile("/docs/README.TXT", PatternBytes(20, 2));
    image.Delete("/docs/README.TXT");
    for (const char* gone :
         {"/README", "/Report 2005.doc", "/Отчёт.txt", "/日本語の文書.txt", "/Crème \u00FF.txt",
          "/docs/a.b.c.d", "/Site.Assets/Index File.js", "/Photos 2005/IMG_0001.JPG"})
        image.Delete(gone);
    for (int i : {2, 17, 33, 39})
        image.Delete("/docs/old/Letter number " + std::to_string(i) + ".txt");
    image.DeleteTree("/trash");
}

TEST_P(FatSearchAgainstFls, FindsWhatFlsReportsInLiveFolders) {
    if (!HaveTool("fls") || !HaveTool("mcopy"))
        GTEST_SKIP() << "sleuthkit or mtools missing";
    FatImage image(Scratch("vol.img"), GetParam().options);
    FillMixedVolume(image);
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    EXPECT_EQ(Geometry.FileSystemCode, ReadFatImageLayout(image.Path()).fatBits);

    ASSERT_EQ(SearchDeletedFiles("C:\\", "*.*", m_tree, {}).status, SearchStatus::Done);
    const ComparableListing ours = OurListing();
    ComparableListing oracle = FlsDeletedInLiveFolders(image.Path());
    // fls names the two deleted README.TXT of docs alike; we keep both, the later one numbered.
    oracle[ComparableKey("docs", "хeadme.txt")] = 20;
    oracle[ComparableKey("docs", "хEADME (2).TXT")] = 10;
    EXPECT_EQ(ours, oracle);
    EXPECT_EQ(DeletedFound, static_cast<std::int64_t>(ours.size()));
    // Names come through exactly, whatever their script.
    EXPECT_FALSE(ResultStore->ReadString("C:\\", "日本語の文書.txt").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\", "Отчёт.txt").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\", "Crème \u00FF.txt").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\Site.Assets\\", "Index File.js").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Types, FatSearchAgainstFls,
    ::testing::Values(VolumeCase{"fat12", {12, 0, 1, 0}}, VolumeCase{"fat16", {16, 0, 1, 0}},
                      VolumeCase{"fat32", {32, 0, 1, 0}},
                      VolumeCase{"fat32_big_clusters", {32, 300u << 20, 8, 0}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FatSearchTestBase, StartFolderMaskOrderAndStop) {
    if (!HaveTool("mcopy"))
        GTEST_SKIP() << "mtools missing";
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    for (const char* folder : {"/b", "/a", "/a/z", "/a b", "/B2"})
        image.MakeFolder(folder);
    for (const char* file :
         {"/b/x.jpg", "/a/y.doc", "/a/z/w.jpg", "/a b/v.jpg", "/B2/u.txt", "/t.jpg"}) {
        image.AddFile(file, PatternBytes(10, 1));
        image.Delete(file);
    }
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));

    // Folders are searched in the order of their whole paths, letter case aside, character by
    // character: "C:\\a\\z\\" before "C:\\B2\\", and a blank or a digit before the backslash.
    // Names made in lower case show in lower case, as the systems show them.
    ASSERT_EQ(SearchDeletedFiles("C:\\", "*.*", m_tree, {}).status, SearchStatus::Done);
    EXPECT_EQ(ResultStore->ReadSections(),
              (std::vector<std::string>{"C:\\", "C:\\a b\\", "C:\\a\\", "C:\\a\\z\\", "C:\\B2\\",
                                        "C:\\b\\"}));

    FolderTree below;
    ASSERT_EQ(SearchDeletedFiles("c:\\A", "*.JPG", below, {}).status, SearchStatus::Done);
    EXPECT_EQ(ResultStore->ReadSections(), (std::vector<std::string>{"C:\\A\\z\\"}));
    EXPECT_EQ(DeletedFound, 1);
    EXPECT_EQ(below.Size(), 3u); // C:, A, Z; A holds no find of this mask but leads to Z

    int steps = 0;
    StepHooks stopAtOnce;
    stopAtOnce.keepGoing = [&steps] { return ++steps < 2; };
    FolderTree stopped;
    EXPECT_EQ(SearchDeletedFiles("C:\\", "*.*", stopped, stopAtOnce).status, SearchStatus::Stopped);
    EXPECT_EQ(stopped.Size(), 0u);

    FolderTree unused;
    EXPECT_EQ(SearchDeletedFiles("C:\\", "  ", unused, {}).status, SearchStatus::MaskEmpty);
    EXPECT_EQ(SearchDeletedFiles("C:\\", "[a-", unused, {}).status, SearchStatus::MaskInvalid);
    EXPECT_EQ(SearchDeletedFiles("C:\\nowhere", "*", unused, {}).status,
              SearchStatus::FolderNotFound);
    EXPECT_EQ(SearchDeletedFiles("docs", "*", unused, {}).status, SearchStatus::FolderNotFound);
}

// A mask that leaves out the first of two deleted files of one name: the search still names the
// second as the folder's listing does, so both windows show and restore it as the same file.
TEST_F(FatSearchTestBase, NamesFindsAsTheFolderListingDoesWhenTheMaskLeavesSomeOut) {
    if (!HaveTool("mcopy"))
        GTEST_SKIP() << "mtools missing";
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    image.AddFiles("/", {{"Quarterly report1.doc", PatternBytes(10, 1)},
                         {"Quarterly report2.doc", PatternBytes(20, 2)}});
    // The second long name made the first's (its short name QUARTE~2.DOC stays), then both
    // deleted in place: mtools would reuse the first's entries for the second.
    const std::vector<std::uint8_t> bytes = image.Bytes();
    const std::vector<std::uint8_t> tail = {'o', 0, 'r', 0, 't', 0, '2', 0, '.', 0};
    const auto at = std::search(bytes.begin(), bytes.end(), tail.begin(), tail.end());
    ASSERT_NE(at, bytes.end());
    image.Overwrite(static_cast<std::uint64_t>(at - bytes.begin()) + 6, {'1'});
    image.MarkDeletedKeepingChain("QUARTE~1DOC");
    image.MarkDeletedKeepingChain("QUARTE~2DOC");
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));

    const BrowseResult listing = BrowseDir("C:\\");
    ASSERT_EQ(listing.rows.size(), 2u);
    EXPECT_EQ(listing.rows[0].Name, "Quarterly report1.doc");
    EXPECT_EQ(listing.rows[1].Name, "Quarterly report1 (2).doc");

    ASSERT_EQ(SearchDeletedFiles("C:\\", "*~2.DOC", m_tree, {}).status, SearchStatus::Done);
    EXPECT_EQ(ResultStore->ReadSection("C:\\"),
              std::vector<std::string>{"Quarterly report1 (2).doc"});
    // Finds in the root alone still give a tree: its root node lists them.
    ASSERT_EQ(m_tree.Size(), 1u);
    EXPECT_EQ(m_tree.SectionOf(m_tree.Roots()[0]), "C:\\");
    const auto stored =
        ParseFatStoredValue(ResultStore->ReadString("C:\\", "Quarterly report1 (2).doc"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Size, 20u);
}

} // namespace
