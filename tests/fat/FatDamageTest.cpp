// The free-space analysis, and volumes that are damaged on purpose: a boot sector that is no FAT
// BPB, a looping FAT, a folder linked to its ancestor, a FAT32 root away from cluster 2, a
// truncated image, a size the volume cannot hold. Each must end with a clear result.
#include "fat/FatBrowse.h"
#include "fat/FatRestore.h"
#include "fat/FatSearch.h"
#include "fat/FatWipe.h"
#include "fat/FreeSpaceAnalysis.h"
#include "tests/fat/FatTestVolume.h"
#include "tests/support/FaultyRawDevice.h"

#include <algorithm>
#include <set>

using namespace testsupport;

namespace {

class FatFreeSpaceTest : public fattest::VolumeTest, public ::testing::WithParamInterface<int> {};

TEST_P(FatFreeSpaceTest, FindsTheFilesOfADeletedFolderUnderQuestionMarks) {
    if (!HaveTool("mcopy"))
        GTEST_SKIP() << "mtools missing";
    FatImage image(Scratch("vol.img"), {GetParam(), 0, 1, 0});
    const auto two = PatternBytes(1700, 2);
    image.MakeFolder("/keep");
    image.AddFile("/keep/live.bin", PatternBytes(600, 9));
    image.MakeFolder("/trash");
    image.AddFile("/trash/T1.TXT", PatternBytes(100, 1));
    image.AddFile("/trash/Trash Two.txt", two);
    image.AddFile("/trash/PHOTO.JPG", PatternBytes(50, 3));
    image.MakeFolder("/trash/inner");
    image.DeleteTree("/trash");
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));

    ASSERT_EQ(SearchDeletedFiles("C:\\", "*.*", m_tree, {}).status, SearchStatus::Done);
    const std::int64_t fromFolders = DeletedFound;
    ASSERT_EQ(CheckFreeSpace("*.*", m_tree, {}), FreeSpaceStatus::Done);
    const std::string section = LostFilesSection();
    EXPECT_EQ(section, "C:\\???\\");
    auto names = ResultStore->ReadSection(section);
    std::sort(names.begin(), names.end());
    // The folder's own files; the deleted subfolder is not recorded.
    EXPECT_EQ(names, (std::vector<std::string>{"Trash Two.txt", "х1.TXT", "хHOTO.JPG"}));
    EXPECT_EQ(DeletedFound, fromFolders + 3);
    EXPECT_EQ(m_tree.Roots().size(), 1u);

    const auto find = ParseFatStoredValue(ResultStore->ReadString(section, "Trash Two.txt"));
    ASSERT_TRUE(find);
    const auto restored = UndeleteFile(
        {"Trash Two.txt", find->Attr, find->Size, find->Record, 0, Scratch("restored")}, {});
    ASSERT_EQ(restored.status, RestoreStatus::Restored);
    EXPECT_EQ(ReadFileBytes(restored.written), two);

    // A mask narrows the analysis as it narrows the search.
    ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
    ASSERT_EQ(CheckFreeSpace("*.jpg", m_tree, {}), FreeSpaceStatus::Done);
    EXPECT_EQ(ResultStore->ReadSection(section), (std::vector<std::string>{"хHOTO.JPG"}));

    // A lost find is wiped within its one cluster, and is gone for the next analysis.
    EXPECT_EQ(WipeStoredFind(section, "хHOTO.JPG").wiped, 1);
    ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
    ASSERT_EQ(CheckFreeSpace("*.*", m_tree, {}), FreeSpaceStatus::Done);
    EXPECT_EQ(ResultStore->ReadSection(section).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Types, FatFreeSpaceTest, ::testing::Values(12, 16, 32),
                         [](const auto& testInfo) {
                             return "fat" + std::to_string(testInfo.param);
                         });

class FatDamageTest : public fattest::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        if (!HaveTool("mcopy"))
            GTEST_SKIP() << "mtools missing";
    }

    // The 16-bit FAT entry of `cluster` set to `value` in both FAT copies.
    void SetFat16Entry(FatImage& image, std::uint64_t cluster, std::uint16_t value) {
        const auto layout = ReadFatImageLayout(image.Path());
        for (std::uint32_t copy = 0; copy < layout.fatCount; ++copy)
            image.Overwrite(
                layout.firstFatByte + copy * layout.fatBytes + cluster * 2,
                {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    }

    std::optional<FoundFile> Listed(const std::string& folder, const std::string& name) {
        for (const auto& row : BrowseDir(folder).rows) {
            if (row.Name == name)
                return row;
        }
        return std::nullopt;
    }
};

TEST_F(FatDamageTest, BootSectorsThatAreNoFatBpbAreRefused) {
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    image.Overwrite(0, std::vector<std::uint8_t>(512, 0));
    EXPECT_FALSE(fattest::AttachAsC(image.Path()));

    // Random bytes, and a drive A: of another size than a 1.44 MB floppy.
    WriteFileBytes(Scratch("noise.img"), PatternBytes(1u << 20, 5));
    EXPECT_FALSE(fattest::AttachAsC(Scratch("noise.img")));
    FolderTree tree;
    EXPECT_EQ(SearchDeletedFiles("C:\\", "*.*", tree, {}).status, SearchStatus::BootSectorError);

    if (HaveTool("mkfs.exfat")) {
        CreateSizedFile(Scratch("exfat.img"), 16u << 20);
        ASSERT_EQ(RunCommand({"mkfs.exfat", Scratch("exfat.img").string()}).exitCode, 0);
        EXPECT_FALSE(fattest::AttachAsC(Scratch("exfat.img")));
    }

    // A floppy without a BPB in A: gets the fixed 1.44 MB geometry.
    WriteFileBytes(Scratch("floppy.img"), std::vector<std::uint8_t>(1474560, 0));
    platform::DriveTable::DetachAll();
    platform::DriveTable::AttachImage(Scratch("floppy.img").string(), "A:");
    Geometry.CurrentDrive = "A:";
    ASSERT_TRUE(ReadFatGeometry());
    EXPECT_EQ(Geometry.FileSystemCode, 12);
    EXPECT_EQ(ClusterToSector(2), 33u);
}

TEST_F(FatDamageTest, GeometryFollowsTheBpb) {
    // 16-bit total sectors, a root directory that is not a whole number of sectors, and a FAT12
    // volume on a letter other than A:.
    FatImage image(Scratch("vol.img"), {12, 2u << 20, 4, 17});
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const auto layout = ReadFatImageLayout(image.Path());
    EXPECT_EQ(Geometry.FileSystemCode, 12);
    EXPECT_EQ(Geometry.SectorCount, 4096u);
    EXPECT_EQ(Geometry.RootDirSectors, 2u); // 17 entries, rounded up (mkfs keeps a multiple of 16)
    EXPECT_EQ(ClusterToSector(2) * 512, layout.firstDataByte);
    EXPECT_EQ(Geometry.BytesPerCluster, 2048);
}

TEST_F(FatDamageTest, Fat32RootAwayFromClusterTwo) {
    FatImage image(Scratch("vol.img"), {32, 0, 1, 0});
    image.AddFile("/gone.txt", PatternBytes(100, 1));
    image.Delete("/gone.txt");
    // Move the root directory to cluster 100 and free cluster 2.
    const auto layout = ReadFatImageLayout(image.Path());
    auto bytes = image.Bytes();
    const std::vector<std::uint8_t> root(
        bytes.begin() + static_cast<std::ptrdiff_t>(layout.ClusterByte(2)),
        bytes.begin() + static_cast<std::ptrdiff_t>(layout.ClusterByte(3)));
    image.Overwrite(layout.ClusterByte(100), root);
    image.Overwrite(44, {100, 0, 0, 0});
    for (std::uint32_t copy = 0; copy < layout.fatCount; ++copy) {
        const std::uint64_t fat = layout.firstFatByte + copy * layout.fatBytes;
        image.Overwrite(fat + 2 * 4, {0, 0, 0, 0});
        image.Overwrite(fat + 100 * 4, {0xFF, 0xFF, 0xFF, 0x0F});
    }
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    EXPECT_EQ(Geometry.RootCluster, 100u);
    EXPECT_TRUE(Listed("C:\\", "хone.txt"));
}

// A short directory entry: an 11-byte name, its attributes and first cluster.
std::vector<std::uint8_t> DirectoryEntry(const std::string& name11, std::uint8_t attributes,
                                         std::uint16_t cluster, std::uint32_t size = 0) {
    std::vector<std::uint8_t> entry(32, 0);
    std::copy(name11.begin(), name11.end(), entry.begin());
    entry[11] = attributes;
    entry[26] = static_cast<std::uint8_t>(cluster);
    entry[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i)
        entry[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return entry;
}

TEST_F(FatDamageTest, FoldersNestedWithoutEndAreWalkedToABoundAndCounted) {
    // 1 100 folders, each the only entry of its parent, one cluster each; a deleted file at the
    // bottom of the bound.
    constexpr std::uint16_t kFirstCluster = 100;
    constexpr std::size_t kLevels = 1100;
    FatImage image(Scratch("vol.img"), {16, 8u << 20, 1, 512});
    const auto layout = ReadFatImageLayout(image.Path());
    const std::uint64_t rootByte = layout.firstDataByte - 512 * 32;
    image.Overwrite(rootByte, DirectoryEntry("NEST0000   ", 0x10, kFirstCluster));
    for (std::size_t level = 0; level < kLevels; ++level) {
        const auto cluster = static_cast<std::uint16_t>(kFirstCluster + level);
        char name[12];
        std::snprintf(name, sizeof name, "NEST%04zu   ", level + 1);
        image.Overwrite(layout.ClusterByte(cluster),
                        DirectoryEntry(name, 0x10, static_cast<std::uint16_t>(cluster + 1)));
    }
    image.Overwrite(layout.ClusterByte(kFirstCluster + kMaxFolderDepth - 1) + 32,
                    DirectoryEntry("\xE5"
                                   "EEP    TXT",
                                   0x20, 5, 10));
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));

    FolderTree tree;
    const SearchResult search = SearchDeletedFiles("C:\\", "*.*", tree, {});
    ASSERT_EQ(search.status, SearchStatus::Done);
    EXPECT_EQ(search.damage.foldersTooDeep, 1u);
    const auto sections = ResultStore->ReadSections();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(std::count(sections[0].begin(), sections[0].end(), '\\'), 1 + kMaxFolderDepth);
}

TEST_F(FatDamageTest, Fat32RootClusterOutsideTheDataClustersIsABadBootSector) {
    FatImage image(Scratch("vol.img"), {32, 0, 1, 0});
    const auto lastCluster = [&] {
        EXPECT_TRUE(fattest::AttachAsC(image.Path()));
        return static_cast<std::uint32_t>(LastDataCluster());
    }();
    for (const std::uint32_t root : {0u, 1u, lastCluster + 1, 0x0FFFFFFFu}) {
        image.Overwrite(44, {static_cast<std::uint8_t>(root), static_cast<std::uint8_t>(root >> 8),
                             static_cast<std::uint8_t>(root >> 16),
                             static_cast<std::uint8_t>(root >> 24)});
        EXPECT_FALSE(fattest::AttachAsC(image.Path())) << root;
        FolderTree tree;
        EXPECT_EQ(SearchDeletedFiles("C:\\", "*.*", tree, {}).status, SearchStatus::BootSectorError)
            << root;
    }
}

TEST_F(FatDamageTest, LoopingChainsAndFoldersEnd) {
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    image.MakeFolder("/loop");
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (int i = 0; i < 20; ++i)
        files.emplace_back("F" + std::to_string(10 + i) + ".TXT", PatternBytes(10, i));
    image.AddFiles("/loop", files);
    image.Delete("/loop/F12.TXT");
    image.Delete("/loop/F28.TXT");
    image.MakeFolder("/a");
    image.MakeFolder("/a/b");
    image.MakeFolder("/a/b/c");
    image.AddFile("/CHAIN.BIN", PatternBytes(3 * 512, 7));
    image.MarkDeletedKeepingChain("CHAIN   BIN");
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const auto loop = LocateFolder("C:\\LOOP");
    const auto a = LocateFolder("C:\\A");
    const auto chain = Listed("C:\\", "хHAIN.BIN");
    ASSERT_TRUE(loop && a && chain);
    const std::uint64_t loopCluster = *SectorToCluster(*loop);
    const std::uint64_t aCluster = *SectorToCluster(*a);
    // The directory's second cluster leads back to its first; the file's chain to itself; the
    // folder c is its grandparent a.
    const auto directory = ReadDirectory(*loop);
    ASSERT_TRUE(directory);
    ASSERT_EQ(directory->pieces.size(), 2u);
    SetFat16Entry(image, *SectorToCluster(directory->pieces[1].sector),
                  static_cast<std::uint16_t>(loopCluster));
    SetFat16Entry(image, chain->StartCluster + 1,
                  static_cast<std::uint16_t>(chain->StartCluster + 1));
    const auto bDirectory = ReadDirectory(*LocateFolder("C:\\A\\B"));
    ASSERT_TRUE(bDirectory);
    const auto& cEntry = bDirectory->pieces[0];
    image.Overwrite(cEntry.sector * 512 + 2 * 32 + 26, {static_cast<std::uint8_t>(aCluster),
                                                        static_cast<std::uint8_t>(aCluster >> 8)});

    ASSERT_EQ(SearchDeletedFiles("C:\\", "*.*", m_tree, {}).status, SearchStatus::Done);
    EXPECT_EQ(ResultStore->ReadSection("C:\\LOOP\\").size(), 2u);
    EXPECT_EQ(DeletedFound, 3); // each deleted entry once, although the chain loops

    // Chains that loop in every copy: the FAT cannot be trusted, so the file's plain run comes
    // back, with that said. The chain reader still ends at the loop.
    EXPECT_FALSE(JudgeFatCopies().Trusted());
    const auto restored = fattest::RestoreFound(*chain, Scratch("restored"));
    EXPECT_EQ(restored.status, RestoreStatus::RestoredWithProblems);
    EXPECT_TRUE(restored.problems.allocationUntrusted);
    EXPECT_EQ(restored.bytesWritten, 3 * 512u);
    ReadChain(chain->StartCluster);
    EXPECT_EQ(ChainList,
              (std::vector<std::uint64_t>{chain->StartCluster, chain->StartCluster + 1}));
}

TEST_F(FatDamageTest, ATruncatedImageShowsWhatItHoldsAndSaysItIsCutShort) {
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    image.AddFile("/first.bin", PatternBytes(1000, 1));
    const auto big = PatternBytes(200 * 512, 2);
    image.AddFile("/big.bin", big);
    image.AddFile("/last.bin", PatternBytes(5000, 3));
    image.Delete("/big.bin");
    image.Delete("/last.bin");
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const auto bigRow = Listed("C:\\", "хig.bin");
    const auto lastRow = Listed("C:\\", "хast.bin");
    ASSERT_TRUE(bigRow && lastRow);
    // Cut the image in the middle of the deleted file's data.
    std::filesystem::resize_file(image.Path(),
                                 ClusterToSector(bigRow->StartCluster) * 512 + 100 * 512);
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));

    const SearchResult search = SearchDeletedFiles("C:\\", "*.*", m_tree, {});
    ASSERT_EQ(search.status, SearchStatus::Done);
    EXPECT_EQ(search.damage.pastDeviceEnd, FatArea::DataArea);
    EXPECT_EQ(ResultStore->ReadSection("C:\\").size(), 2u);
    EXPECT_EQ(CheckFreeSpace("*.*", m_tree, {}), FreeSpaceStatus::Done);

    // What the device holds comes back, and no invented zeros after it.
    const auto restored = fattest::RestoreFound(*bigRow, Scratch("restored"));
    ASSERT_EQ(restored.status, RestoreStatus::RestoredWithProblems);
    EXPECT_TRUE(restored.problems.shortened);
    EXPECT_EQ(ReadFileBytes(restored.written),
              std::vector<std::uint8_t>(big.begin(), big.begin() + 100 * 512));
    const auto beyond = fattest::RestoreFound(*lastRow, Scratch("restored"));
    EXPECT_EQ(beyond.status, RestoreStatus::Skipped);
    EXPECT_EQ(beyond.skipReason, SkipReason::ImpossibleStart);

    // Cut inside the FATs: nothing can be listed, and the search says why.
    std::filesystem::resize_file(image.Path(), 4 * 512);
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const SearchResult cut = SearchDeletedFiles("C:\\", "*.*", m_tree, {});
    EXPECT_EQ(cut.status, SearchStatus::Done);
    EXPECT_EQ(cut.damage.pastDeviceEnd, FatArea::Fats);
    EXPECT_EQ(cut.damage.unreadableFolders, (std::vector<std::string>{"C:\\"}));
    EXPECT_NE(DescribeDamage(cut.damage).find("C:\\"), std::string::npos);
    EXPECT_EQ(DeletedFound, 0);
}

TEST_F(FatDamageTest, ASizeTheVolumeCannotHoldIsDamageNotOutput) {
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    const auto plain = PatternBytes(3 * 512, 1);
    const auto chained = PatternBytes(3 * 512, 2);
    image.AddFile("/PLAIN.BIN", plain);
    image.AddFile("/CHAINED.BIN", chained);
    image.Delete("/PLAIN.BIN");
    image.MarkDeletedKeepingChain("CHAINED BIN");
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        std::size_t bytesKept; // the chain, or the first cluster when the FAT shows none
    } const cases[] = {{"хLAIN.BIN", plain, 512}, {"хHAINED.BIN", chained, 3 * 512}};
    for (const auto& c : cases) {
        const auto row = Listed("C:\\", c.name);
        ASSERT_TRUE(row);
        image.Overwrite(row->DirSector * 512 + row->EntryOffset + 28, {0xFF, 0xFF, 0xFF, 0xFF});
        const auto damaged = Listed("C:\\", c.name);
        ASSERT_EQ(damaged->Size, 0xFFFFFFFFu);
        const auto restored = fattest::RestoreFound(*damaged, Scratch("restored"));
        ASSERT_EQ(restored.status, RestoreStatus::RestoredWithProblems) << c.name;
        EXPECT_TRUE(restored.problems.beyondVolume);
        EXPECT_EQ(ReadFileBytes(restored.written),
                  std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + c.bytesKept));
    }
}

TEST_F(FatDamageTest, GarbageDirectoriesDoNotCrash) {
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    image.MakeFolder("/noise");
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const auto noise = LocateFolder("C:\\NOISE");
    ASSERT_TRUE(noise);
    image.Overwrite(*noise * 512, PatternBytes(512, 3));
    image.Overwrite(Geometry.StartDataSector * 512 + 64, PatternBytes(512 * 3, 4));
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    EXPECT_EQ(SearchDeletedFiles("C:\\", "*.*", m_tree, {}).status, SearchStatus::Done);
    EXPECT_EQ(CheckFreeSpace("*", m_tree, {}), FreeSpaceStatus::Done);
    for (const auto& section : ResultStore->ReadSections()) {
        for (const auto& key : ResultStore->ReadSection(section)) {
            const auto record = ParseStoredRecord(section, key);
            ASSERT_TRUE(record);
            UndeleteFile({key, "", 700, *record, 0, Scratch("restored")}, {});
        }
    }
}

// A deleted file of 24 clusters right before a live one, and what may have happened to the FAT
// copies: every copy is read, a sound one is used, a sector no copy gives is unknown (never
// free), and with no sound copy the plain run is taken and the FAT is said not to be trusted.
class FatCopiesTest : public FatDamageTest {
protected:
    struct Volume {
        std::vector<std::uint8_t> gone;
        std::vector<std::uint8_t> live;
        FoundFile goneRow;
        FatImageLayout layout;
    };

    std::optional<Volume> MakeVolume(FatImage& image) {
        Volume volume{PatternBytes(12000, 1), PatternBytes(6000, 2), {}, {}};
        image.AddFile("/GONE.BIN", volume.gone);
        image.AddFile("/LIVE.BIN", volume.live);
        image.Delete("/GONE.BIN");
        volume.layout = ReadFatImageLayout(image.Path());
        if (!fattest::AttachAsC(image.Path()))
            return std::nullopt;
        const auto row = Listed("C:\\", "хONE.BIN");
        if (!row)
            return std::nullopt;
        volume.goneRow = *row;
        return volume;
    }

    // The first FAT sector of `copy`: it holds the entries of both files.
    static std::uint64_t FirstFatSector(const Volume& volume, std::uint32_t copy) {
        return (volume.layout.firstFatByte + copy * volume.layout.fatBytes) / 512;
    }
};

TEST_F(FatCopiesTest, ASoundCopyStandsInForAGarbageOrUnreadableFirstCopy) {
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    const auto volume = MakeVolume(image);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->layout.fatCount, 2u);
    // Garbage first: entries past the last cluster.
    image.Overwrite(volume->layout.firstFatByte + 4, std::vector<std::uint8_t>(1024, 0xF0));
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    ASSERT_TRUE(ReadFatGeometry());
    EXPECT_EQ(JudgeFatCopies().sound, std::vector<std::uint32_t>{1});
    auto restored = fattest::RestoreFound(volume->goneRow, Scratch("garbage"));
    EXPECT_EQ(restored.status, RestoreStatus::Restored);
    EXPECT_EQ(ReadFileBytes(restored.written), volume->gone);
    EXPECT_FALSE(SearchDeletedFiles("C:\\", "*.*", m_tree, {}).damage.Any());

    // Unreadable in the first copy only: the second gives the sector.
    FatImage fresh(Scratch("fresh.img"), {16, 0, 1, 0});
    const auto freshVolume = MakeVolume(fresh);
    ASSERT_TRUE(freshVolume && ReadFatGeometry());
    platform::DeviceFaults faults;
    faults.unreadableUnits = {FirstFatSector(*freshVolume, 0)};
    const platform::ScopedFaultyDevices device(faults);
    restored = fattest::RestoreFound(freshVolume->goneRow, Scratch("unreadable"));
    EXPECT_EQ(restored.status, RestoreStatus::Restored);
    EXPECT_EQ(ReadFileBytes(restored.written), freshVolume->gone);
}

TEST_F(FatCopiesTest, EntriesNoCopyGivesAreUnknownNeverFree) {
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    const auto volume = MakeVolume(image);
    ASSERT_TRUE(volume && ReadFatGeometry());
    platform::DeviceFaults faults;
    faults.unreadableUnits = {FirstFatSector(*volume, 0), FirstFatSector(*volume, 1)};
    const platform::ScopedFaultyDevices device(faults);
    // The deleted file is too short for a chain: its clusters are found by the skip-allocated
    // rule, which must not walk into the live file's clusters.
    const auto restored = fattest::RestoreFound(volume->goneRow, Scratch("out"));
    ASSERT_EQ(restored.status, RestoreStatus::RestoredWithProblems);
    EXPECT_TRUE(restored.problems.allocationUnknown);
    const auto bytes = ReadFileBytes(restored.written);
    EXPECT_EQ(
        std::search(bytes.begin(), bytes.end(), volume->live.begin(), volume->live.begin() + 512),
        bytes.end())
        << "the live file's data went into the restore";
}

TEST_F(FatCopiesTest, NoSoundCopyTakesThePlainRunAndSaysTheFatCannotBeTrusted) {
    FatImage image(Scratch("vol.img"), {16, 0, 1, 0});
    const auto volume = MakeVolume(image);
    ASSERT_TRUE(volume);
    for (std::uint32_t copy = 0; copy < volume->layout.fatCount; ++copy)
        image.Overwrite(volume->layout.firstFatByte + copy * volume->layout.fatBytes + 4,
                        std::vector<std::uint8_t>(1024, 0xF0));
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const SearchResult search = SearchDeletedFiles("C:\\", "*.*", m_tree, {});
    ASSERT_EQ(search.status, SearchStatus::Done);
    EXPECT_TRUE(search.damage.fatUntrusted);
    EXPECT_NE(DescribeDamage(search.damage).find("could not be trusted"), std::string::npos);
    const auto restored = fattest::RestoreFound(volume->goneRow, Scratch("out"));
    ASSERT_EQ(restored.status, RestoreStatus::RestoredWithProblems);
    EXPECT_TRUE(restored.problems.allocationUntrusted);
    EXPECT_EQ(ReadFileBytes(restored.written), volume->gone);
}

// The FAT read a block at a time, and the clusters in use the judgement of the copies hands
// over, give each entry as the FAT read entry by entry: across block and sector ends (a FAT12
// entry straddles one), where only the second copy holds a sector, and where no copy does.
TEST_F(FatDamageTest, EntriesInBulkAreTheEntriesOneByOne) {
    const struct {
        int fatBits;
        std::size_t bigFileBytes; // FAT32: its chain runs past the first 64 KiB of the FAT
    } cases[] = {{12, 500 * 1024}, {16, 2 * 1024 * 1024}, {32, 9 * 1024 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fatBits);
        FatImage image(Scratch("bulk" + std::to_string(c.fatBits) + ".img"), {c.fatBits, 0, 1, 0});
        image.AddFile("/SMALL.BIN", PatternBytes(1500, 1));
        image.AddFile("/BIG.BIN", PatternBytes(c.bigFileBytes, 2));
        image.AddFile("/AFTER.BIN", PatternBytes(700, 3));
        image.Delete("/SMALL.BIN");
        const FatImageLayout layout = ReadFatImageLayout(image.Path());
        ASSERT_TRUE(fattest::AttachAsC(image.Path()));
        const std::uint64_t fatSectors = layout.fatBytes / 512;
        const std::uint64_t firstCopy = layout.firstFatByte / 512;
        const std::uint64_t secondCopy = firstCopy + fatSectors;
        // In the first copy: its second sector, and one in its second 64 KiB block (FAT32) or
        // its last sector.
        const std::set<std::uint64_t> faults[] = {
            {},
            {firstCopy + 1, firstCopy + std::min<std::uint64_t>(130, fatSectors - 1)},
            {firstCopy + 2, secondCopy + 2}};
        for (const auto& unreadable : faults) {
            SCOPED_TRACE(unreadable.size());
            platform::DeviceFaults deviceFaults;
            deviceFaults.unreadableUnits = unreadable;
            const platform::ScopedFaultyDevices device(deviceFaults);
            ASSERT_TRUE(ReadFatGeometry());
            const std::uint64_t end = LastDataCluster() + 3;
            std::vector<std::optional<std::uint32_t>> oneByOne;
            FatTable single;
            for (std::uint64_t cluster = 3; cluster < end; ++cluster)
                oneByOne.push_back(single.Entry(cluster));
            std::vector<std::optional<std::uint32_t>> inBulk(oneByOne.size());
            FatTable bulk;
            constexpr std::size_t kChunk = 5000; // ends inside blocks and sectors
            for (std::size_t at = 0; at < inBulk.size(); at += kChunk)
                bulk.Entries(3 + at,
                             std::span(inBulk).subspan(at, std::min(kChunk, inBulk.size() - at)));
            EXPECT_EQ(inBulk, oneByOne);
            // Handed over once, and only when the first copy was read whole.
            const auto judged = TakeJudgedAllocation();
            EXPECT_FALSE(TakeJudgedAllocation());
            ASSERT_EQ(judged.has_value(), unreadable.empty());
            for (std::uint64_t cluster = 3; judged && cluster < end; ++cluster) {
                const bool inUse = cluster / 8 >= judged->size() ||
                                   ((*judged)[cluster / 8] >> (cluster % 8) & 1u) != 0;
                ASSERT_EQ(inUse, oneByOne[cluster - 3] != 0u) << cluster;
            }
            // Unknown: the two past the last cluster, and a sector no copy holds.
            const auto unknown = std::count(oneByOne.begin(), oneByOne.end(), std::nullopt);
            if (unreadable.contains(secondCopy + 2))
                EXPECT_GT(unknown, 2);
            else
                EXPECT_EQ(unknown, 2);
        }
    }
}

// The judge of a copy, on FATs built in code: what makes a copy unsound.
TEST(FatCopyJudge, ValuesPastTheLastClusterAreImplausible) {
    const struct {
        std::uint32_t value;
        bool plausible;
    } cases[] = {{0, true},    {1, false},      {2, true},      {100, true},
                 {101, false}, {0xFFF6, false}, {0xFFF7, true}, {0xFFFF, true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPlausibleFatValue(c.value, 16, 100), c.plausible) << c.value;
}

} // namespace
