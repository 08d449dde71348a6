// The disk-wide search against The Sleuth Kit on FAT12, FAT16 and FAT32 volumes made at test
// time, the folder walk on damaged volumes, and the free-space analysis.
#include "fat/FatSearch.h"
#include "fat/FatBrowse.h"
#include "fat/FoundRecord.h"
#include "fat/FreeSpaceAnalysis.h"
#include "tests/fat/FatTestVolume.h"

#include <QString>

#include <map>

using namespace testsupport;

namespace {

// Deleted files whose folder is still live, keyed the way both tools can agree on: the folder
// and the name without their first character (the deletion mark of an 8.3 name), letter case
// and padding blanks aside. Value: the size.
using Listing = std::map<std::string, std::uint64_t>;

std::string Folded(const std::string& text) {
    return QString::fromStdString(text).toCaseFolded().toStdString();
}

std::string WithoutFirstCharacter(const std::string& name) {
    std::size_t cut = 1;
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        ++cut;
    return name.substr(std::min(cut, name.size()));
}

std::string Key(const std::string& folder, const std::string& name) {
    std::string trimmed = name;
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
    return Folded(folder) + "|" + Folded(WithoutFirstCharacter(trimmed));
}

// Our finds, with the folder in fls form ("docs/old").
Listing OurListing() {
    Listing listing;
    for (const auto& section : ResultStore->ReadSections()) {
        std::string folder = section.substr(3); // after "C:\"
        if (!folder.empty())
            folder.pop_back();
        std::replace(folder.begin(), folder.end(), '\\', '/');
        for (const auto& key : ResultStore->ReadSection(section)) {
            const auto find = ParseStoredValue(ResultStore->ReadString(section, key));
            if (find)
                listing[Key(folder, key)] = find->Size;
        }
    }
    return listing;
}

// fls's deleted files whose parent folder is a live folder.
Listing OracleListing(const std::filesystem::path& image) {
    const auto live = RunCommand({"fls", "-r", "-p", "-D", "-u", image.string()});
    std::set<std::string> liveFolders{""};
    std::istringstream lines(live.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            liveFolders.insert(Folded(line.substr(tab + 1)));
    }
    Listing listing;
    for (const auto& entry : FlsDeleted(image)) {
        const auto slash = entry.path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : entry.path.substr(0, slash);
        const std::string name = entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (entry.type == "v/v" || entry.type == "V/V" || !liveFolders.count(Folded(folder)))
            continue;
        // fls gives a folder the size of its clusters; its entry holds 0.
        listing[Key(folder, name)] = entry.type[0] == 'd' ? 0 : entry.size;
    }
    return listing;
}

struct VolumeCase {
    const char* name;
    FatImageOptions options;
};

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

    ASSERT_EQ(SearchDeletedFiles("C:\\", "*.*", m_tree, {}), SearchStatus::Done);
    const Listing ours = OurListing();
    const Listing oracle = OracleListing(image.Path());
    EXPECT_EQ(ours, oracle);
    // The same name in two spellings counts twice but is stored once.
    EXPECT_EQ(DeletedFound, static_cast<std::int64_t>(ours.size()) + 1);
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

} // namespace
