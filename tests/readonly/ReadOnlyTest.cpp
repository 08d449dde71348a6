// The read-only guarantee: find, browse, restore and preview leave a volume byte for byte as it
// was; a wipe changes only the bytes of the directory entries or the MFT record it removes.
#include "tests/readonly/CliRun.h"
#include "tests/support/FatFixture.h"
#include "tests/support/NtfsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace testsupport;
using namespace readonlytest;

namespace {

bool IsFat(const std::string& kind) {
    return kind.rfind("FAT", 0) == 0;
}

// Live and deleted files in folders, a deleted folder with its files, a fragmented file whose
// chain stays, a large file; on NTFS also a compressed and a fragmented file and a named stream.
fs::path MakeVolume(const TempDir& dir, const std::string& kind) {
    if (IsFat(kind)) {
        FatImage image(dir / "volume.img",
                       {.fatBits = std::stoi(kind.substr(3)), .sectorsPerCluster = 1});
        image.MakeFolder("/docs");
        image.MakeFolder("/docs/old");
        image.MakeFolder("/gone");
        image.AddFile("/docs/kept.txt", PatternBytes(700, 1));
        image.AddFile("/docs/Quarterly report.doc", PatternBytes(9000, 2));
        image.AddFile("/docs/old/notes.txt", PatternBytes(3000, 3));
        image.AddFile("/gone/lost.bin", PatternBytes(5000, 4));
        image.AddFile("/top.bin", PatternBytes(60000, 5));
        image.AddFile("/FRAG.BIN", PatternBytes(7000, 6));
        image.Delete("/docs/Quarterly report.doc");
        image.Delete("/docs/old/notes.txt");
        image.Delete("/top.bin");
        image.DeleteTree("/gone");
        image.MarkDeletedKeepingChain("FRAG    BIN");
        return image.Path();
    }
    NtfsImage image(dir / "volume.img", {.sizeBytes = 8u << 20});
    image.MakeFolder("/docs");
    image.MakeFolder("/docs/old");
    image.MakeFolder("/packed");
    image.CompressFolder("/packed");
    image.AddFile("/docs/kept.txt", PatternBytes(700, 1));
    image.AddFile("/docs/Quarterly report.doc", PatternBytes(9000, 2));
    image.AddStream("/docs/Quarterly report.doc", "Zone.Identifier", PatternBytes(40, 3));
    image.AddFile("/docs/old/notes.txt", PatternBytes(300, 4));
    image.AddFile("/packed/text.txt", std::vector<std::uint8_t>(70000, 't'));
    image.AddInterleaved("/a.bin", PatternBytes(20000, 5), "/b.bin", PatternBytes(20000, 6), 4096);
    for (const char* path :
         {"/docs/Quarterly report.doc", "/docs/old/notes.txt", "/packed/text.txt", "/a.bin"})
        image.Delete(path);
    image.Apply();
    return image.Path();
}

class ReadOnlyTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!HaveTool("mcopy") || !HaveTool("mkntfs") || !HaveTool("fls"))
            GTEST_SKIP() << "mtools, ntfs-3g or sleuthkit missing";
        m_image = MakeVolume(m_dir, GetParam());
    }

    // Runs a verb that must succeed; a restore may also end with files restored with problems
    // (the FAT volume's deleted file that keeps its chain has an unknown state).
    void RunOk(std::vector<std::string> args) {
        const auto result = Cli(m_image, args);
        std::string command;
        for (const auto& arg : args)
            command += arg + " ";
        const bool restoredWithProblems =
            args.front() == "restore" && result.exitCode == 1 &&
            result.errors.find("restored with problems") != std::string::npos;
        EXPECT_TRUE(result.exitCode == 0 || restoredWithProblems) << command << "\n"
                                                                  << result.errors;
    }

    TempDir m_dir;
    fs::path m_image;
};

TEST_P(ReadOnlyTest, ReadingVerbsLeaveTheVolumeUnchanged) {
    const std::string before = Sha256Of(m_image);
    const auto finds = FindAll(m_image);
    ASSERT_GE(finds.size(), 3u);
    const bool fat = IsFat(GetParam());

    RunOk({"drives"});
    RunOk({"detect", "C:"});
    RunOk({"find", "C:", "--mask", "*"});
    if (fat) {
        RunOk({"find", "C:", "--free-space"});
        std::set<std::string> folders{"C:\\"};
        for (const Find& find : finds)
            folders.insert(find.folder);
        for (const std::string& folder : folders)
            RunOk({"browse", "C:", folder});
    }
    RunOk({"restore", "C:", "--to", (m_dir / "all").string(), "--all"});
    if (fat)
        RunOk({"restore", "C:", "--to", (m_dir / "lost").string(), "--all", "--free-space"});
    const auto file = std::find_if(finds.begin(), finds.end(),
                                   [](const Find& find) { return find.sizeBytes > 0; });
    ASSERT_NE(file, finds.end());
    RunOk({"restore", "C:", "--to", (m_dir / "one").string(), file->folder, file->name});
    for (std::size_t i = 0; i < finds.size() && i < 4; ++i) {
        const Find& find = finds[i];
        std::vector<std::string> args{"preview", "C:", find.folder, find.name};
        if (!fat)
            args.insert(args.end(), {"--temp", (m_dir / "temp").string()});
        // A find of size 0 has nothing to preview; either way the volume is only read.
        const auto result = Cli(m_image, args);
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << find.name << result.errors;
    }

    EXPECT_EQ(Sha256Of(m_image), before);
    EXPECT_FALSE(TreeOf(m_dir / "all").empty());
    EXPECT_EQ(TreeOf(m_dir / "one").size(), 1u);
}

// The byte ranges where two images of the same size differ: [first, last] pairs.
std::vector<std::pair<std::uint64_t, std::uint64_t>>
ChangedRanges(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::uint64_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        if (!ranges.empty() && ranges.back().second + 1 == i)
            ranges.back().second = i;
        else
            ranges.push_back({i, i});
    }
    return ranges;
}

// The byte ranges of a folder's directory on a FAT image, from the sectors istat lists for it.
std::vector<std::pair<std::uint64_t, std::uint64_t>> FatDirectoryRanges(const fs::path& image,
                                                                        const std::string& folder) {
    const auto listing = RunCommand({"fls", "-D", "-p", "-r", image.string()}).output;
    std::istringstream lines(listing);
    std::string line;
    std::string inode;
    while (std::getline(lines, line)) {
        const auto tab = line.find(":\t");
        if (line.rfind("d/d ", 0) == 0 && tab != std::string::npos &&
            line.substr(tab + 2) == folder)
            inode = line.substr(4, tab - 4);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    if (inode.empty())
        return ranges;
    const auto layout = ReadFatImageLayout(image);
    std::istringstream stat(RunCommand({"istat", image.string(), inode}).output);
    bool sectors = false;
    while (std::getline(stat, line)) {
        if (line.rfind("Sectors:", 0) == 0) {
            sectors = true;
            continue;
        }
        std::istringstream numbers(line);
        std::uint64_t sector = 0;
        while (sectors && numbers >> sector)
            ranges.push_back(
                {sector * layout.bytesPerSector, (sector + 1) * layout.bytesPerSector - 1});
    }
    return ranges;
}

bool Inside(const std::pair<std::uint64_t, std::uint64_t>& range,
            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const auto& a) {
        return range.first >= a.first && range.second <= a.second;
    });
}

TEST_P(ReadOnlyTest, WipeChangesOnlyTheRemovedEntry) {
    const auto finds = FindAll(m_image);
    // mtools keeps "docs" as a short name with the lower-case flag; FAT lists it as "C:\docs\".
    const auto target = std::find_if(finds.begin(), finds.end(), [](const Find& find) {
        return QString::fromStdString(find.folder).compare("C:\\docs\\", Qt::CaseInsensitive) ==
                   0 &&
               find.name == "Quarterly report.doc";
    });
    ASSERT_NE(target, finds.end());
    const auto before = ReadFileBytes(m_image);
    std::uint64_t record = 0; // NTFS: the file's MFT record, as fls sees it before the wipe
    for (const OracleEntry& entry : FlsDeleted(m_image)) {
        if (entry.path == "docs/Quarterly report.doc")
            record = RecordNumberOf(entry.address);
    }

    RunOk({"wipe", "C:", target->folder, target->name});

    const auto after = ReadFileBytes(m_image);
    ASSERT_EQ(after.size(), before.size());
    const auto changed = ChangedRanges(before, after);
    ASSERT_FALSE(changed.empty());
    if (IsFat(GetParam())) {
        // Only the bytes of the folder's own directory change.
        const auto directory = FatDirectoryRanges(m_image, "docs");
        ASSERT_FALSE(directory.empty());
        for (const auto& range : changed)
            EXPECT_TRUE(Inside(range, directory)) << range.first << "-" << range.second;
    } else {
        // Only the file's own MFT record changes, and it is all zeros now.
        ASSERT_GT(record, 0u);
        const auto layout = ReadNtfsImageLayout(m_image);
        const std::pair<std::uint64_t, std::uint64_t> recordBytes{
            layout.RecordByte(record), layout.RecordByte(record) + layout.recordBytes - 1};
        for (const auto& range : changed)
            EXPECT_TRUE(Inside(range, {recordBytes})) << range.first << "-" << range.second;
        EXPECT_TRUE(std::all_of(after.begin() + recordBytes.first,
                                after.begin() + recordBytes.second + 1,
                                [](std::uint8_t b) { return b == 0; }));
    }
    // Every other find stays.
    const auto left = FindAll(m_image);
    EXPECT_EQ(left.size(), finds.size() - 1);
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const Find& find) {
        return find.folder == target->folder && find.name == target->name;
    }));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ReadOnlyTest,
                         ::testing::Values("FAT12", "FAT16", "FAT32", "NTFS"),
                         [](const auto& test) { return test.param; });

} // namespace
