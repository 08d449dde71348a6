// The record loop on a synthetic MFT image: candidate rules, path building with the "Unknown
// Deleted Folder" rule, filing, and damaged records passed over without a crash or hang.
#include "ntfs/MftScan.h"
#include "ntfs/MftLocation.h"
#include "ntfs/NtfsFoundFiles.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/Drives.h"
#include "tests/ntfs/MftRecordBuilder.h"
#include "tests/support/TestSupport.h"
#include "volume/FolderTree.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <tuple>

using ntfs_test::Put;
using ntfs_test::RecordBuilder;

namespace {

constexpr std::uint32_t kRecordBytes = 1024;
constexpr std::uint64_t kDocs = 30;   // live folder C:\docs
constexpr std::uint64_t kOld = 31;    // deleted folder that still holds its index
constexpr std::uint64_t kReused = 32; // once a folder, now a live file's record
constexpr std::uint64_t kCycleA = 49; // two deleted folders that name each other as parent
constexpr std::uint64_t kCycleB = 50;
constexpr std::uint64_t kFileTime = 133000000000000000ULL; // 2022

class MftScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVolumeGeometry();
        Geometry.CurrentDrive = "C:";
        Geometry.BytesPerRecordMFT = kRecordBytes;
        ResultStore = std::make_unique<IniTable>();
        NameIndex = std::make_unique<IniTable>();
        DeletedFound = 0;
        FilesScanned = 0;
        m_image.assign(64 * kRecordBytes, 0);
        Place(5, RecordBuilder(3).FileName(5, u".").IndexRoot());
        Place(kDocs, RecordBuilder(3).FileName(5, u"docs").IndexRoot());
        Place(kOld, RecordBuilder(0).FileName(kDocs, u"old").IndexRoot());
        Place(kReused, RecordBuilder(1).FileName(kDocs, u"other.txt").ResidentData({1}));
        Place(kCycleA, RecordBuilder(0).FileName(kCycleB, u"a").IndexRoot());
        Place(kCycleB, RecordBuilder(0).FileName(kCycleA, u"b").IndexRoot());
    }

    void TearDown() override { ResetVolumeGeometry(); }

    void Place(std::uint64_t record, const RecordBuilder& builder) {
        const auto bytes = builder.Build();
        std::copy(bytes.begin(), bytes.end(),
                  m_image.begin() + static_cast<std::ptrdiff_t>(record * kRecordBytes));
    }

    static RecordBuilder DeletedFile(std::uint64_t parent, const std::u16string& name,
                                     std::size_t sizeBytes = 10,
                                     std::uint64_t changed = kFileTime) {
        RecordBuilder builder(0);
        builder.StandardInformation(kFileTime, changed).FileName(parent, name);
        builder.ResidentData(std::vector<std::uint8_t>(sizeBytes, 'x'));
        return builder;
    }

    MftScanResult Scan(const std::string& mask, FolderTree& tree, const StepHooks& hooks = {},
                       const FiledCallback& filed = {}, const MftScanSettings& settings = {}) {
        MemoryMftSource source(m_image);
        return ScanMftRecords(source, mask, tree, hooks, filed, settings);
    }

    // LoadMftFile on record `number` of the image, extension records taken from the image too.
    bool Load(std::uint64_t number) {
        MemoryMftSource source(m_image);
        std::vector<std::uint8_t> record(kRecordBytes);
        std::deque<std::vector<std::uint8_t>> extensions;
        return source.ReadRecord(number, record) &&
               LoadMftFile(record, number, CurrentMftFile, [&](std::uint64_t extension) {
                   auto& copy = extensions.emplace_back(kRecordBytes);
                   if (!source.ReadRecord(extension, copy))
                       copy.clear();
                   return std::span<std::uint8_t>(copy);
               });
    }

    std::vector<std::uint8_t> m_image;

    static std::string Offset(std::uint64_t record) {
        return std::to_string(record * kRecordBytes);
    }
};

TEST_F(MftScanTest, FilesDeletedFilesUnderTheirRebuiltPaths) {
    Place(27, DeletedFile(kDocs, u"system.txt")); // a reserved record: never offered
    Place(39, DeletedFile(kDocs, u"same (2).txt"));
    Place(40, DeletedFile(kDocs, u"good.txt", 700));
    Place(41, DeletedFile(kOld, u"old.txt"));
    Place(42, DeletedFile(kReused, u"lost.txt"));
    Place(43, DeletedFile(kDocs, u"$Temp.dat"));
    Place(44, DeletedFile(kDocs, u"README"));
    Place(45, DeletedFile(5, u"root.txt"));
    Place(46, DeletedFile(kDocs, u"same.txt"));
    Place(47, DeletedFile(kDocs, u"SAME.TXT", 20, kFileTime + 1)); // the newer of the two
    Place(48, DeletedFile(kDocs, u"Отчёт.doc"));
    Place(51,
          RecordBuilder(0).FileName(kDocs, u"LONGFI~1.TXT", 2).FileName(kDocs, u"Long file.txt"));
    Place(52, RecordBuilder(0).FileName(kDocs, u"gone").IndexRoot()); // a deleted folder itself
    Place(53, RecordBuilder(1).FileName(kDocs, u"live.txt"));         // a live file
    // "$" names are the file system's own only below $Extend; a user's "$Temp.dat" is listed.
    Place(11, RecordBuilder(3).FileName(5, u"$Extend").IndexRoot());
    Place(54, DeletedFile(11, u"$TxfLog.blf"));

    FolderTree tree;
    EXPECT_EQ(Scan("*", tree).outcome, MftScanOutcome::Finished);
    EXPECT_EQ(FilesScanned, 63);
    EXPECT_EQ(DeletedFound, 11) << "same.txt and SAME.TXT count twice";
    // Each same-named file keeps an entry in its own spelling: the newer the plain name, the
    // other the first numbered name that is free.
    const auto keys = ResultStore->ReadSection("C:\\docs\\");
    EXPECT_EQ(keys,
              (std::vector<std::string>{"same (2).txt", "good.txt", "$Temp.dat", "README",
                                        "SAME.TXT", "same (3).txt", "Отчёт.doc", "Long file.txt"}));
    EXPECT_FALSE(ResultStore->SectionExists("C:\\$Extend\\"));
    EXPECT_EQ(ResultStore->ReadString("C:\\docs\\", "same.txt"),
              Offset(47) + "#" + FormatFileTime(kFileTime).first + "#" +
                  FormatFileTime(kFileTime).second + "#20#1#" + std::to_string(kFileTime));
    EXPECT_EQ(ResultStore->ReadString("C:\\docs\\", "SAME (3).TXT").substr(0, 6), Offset(46) + "#");
    EXPECT_EQ(ResultStore->ReadString("C:\\docs\\", "same (2).txt").substr(0, 6), Offset(39) + "#");
    EXPECT_EQ(ResultStore->ReadString("C:\\docs\\", "good.txt").substr(0, 6), Offset(40) + "#");
    EXPECT_EQ(ResultStore->ReadSection("C:\\docs\\old\\"), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(ResultStore->ReadSection("C:\\docs\\Unknown Deleted Folder\\"),
              std::vector<std::string>{"lost.txt"});
    EXPECT_EQ(ResultStore->ReadSection("C:\\"), std::vector<std::string>{"root.txt"});
    for (const char* name : {"SAME.TXT", "SAME (2).TXT", "SAME (3).TXT"})
        EXPECT_EQ(NameIndex->ReadSection(name), std::vector<std::string>{"C:\\docs\\"}) << name;
    EXPECT_FALSE(FormatFileTime(kFileTime).first.empty());

    // The tree: C: > docs > {old, Unknown Deleted Folder}; only docs exists on the live volume.
    ASSERT_EQ(tree.Roots().size(), 1u);
    const auto docs = tree.FindChild(tree.Roots()[0], "docs");
    ASSERT_NE(docs, FolderTreeSink::kNone);
    EXPECT_EQ(tree.At(docs).imageIndex, 0);
    EXPECT_EQ(tree.At(tree.FindChild(docs, "old")).imageIndex, 1);
    EXPECT_EQ(tree.At(tree.FindChild(docs, "Unknown Deleted Folder")).imageIndex, 1);
}

// Finds of several folders interleaved in record order: each folder's section comes where its
// first find came, its entries in record order, and Find by name meets the names in record order.
TEST_F(MftScanTest, InterleavedFoldersAreFiledInTheOrderOfTheirFinds) {
    Place(40, DeletedFile(kDocs, u"d1.txt"));
    Place(41, DeletedFile(kOld, u"o1.txt"));
    Place(42, DeletedFile(kDocs, u"same.txt"));
    Place(43, DeletedFile(5, u"r1.txt"));
    Place(44, DeletedFile(kOld, u"same.txt"));
    Place(45, DeletedFile(kDocs, u"same.txt"));
    Place(46, DeletedFile(kReused, u"u1.txt"));

    FolderTree tree;
    ASSERT_EQ(Scan("*", tree).outcome, MftScanOutcome::Finished);
    EXPECT_EQ(ResultStore->ReadSections(),
              (std::vector<std::string>{"C:\\docs\\", "C:\\docs\\old\\", "C:\\",
                                        "C:\\docs\\Unknown Deleted Folder\\"}));
    EXPECT_EQ(ResultStore->ReadSection("C:\\docs\\"),
              (std::vector<std::string>{"d1.txt", "same.txt", "same (2).txt"}));
    EXPECT_EQ(ResultStore->ReadSection("C:\\docs\\old\\"),
              (std::vector<std::string>{"o1.txt", "same.txt"}));
    EXPECT_EQ(NameIndex->ReadSections(),
              (std::vector<std::string>{"D1.TXT", "O1.TXT", "SAME.TXT", "R1.TXT", "SAME (2).TXT",
                                        "U1.TXT"}));
    EXPECT_EQ(NameIndex->ReadSection("SAME.TXT"),
              (std::vector<std::string>{"C:\\docs\\", "C:\\docs\\old\\"}));
    EXPECT_EQ(DeletedFound, 7);
}

TEST_F(MftScanTest, FollowsAttributeListsIntoExtensionRecords) {
    // A live folder whose name and index fill an extension record.
    Place(33, RecordBuilder(3).StandardInformation(1).AttributeList(
                  {{0x10, 33}, {0x30, 34}, {0x90, 34}}));
    Place(34, RecordBuilder(1).BaseRecord(33).FileName(kDocs, u"big").IndexRoot());
    Place(40, DeletedFile(33, u"inside.txt"));
    // A deleted folder whose index lies in an extension record is not offered as a file.
    Place(42, RecordBuilder(0)
                  .StandardInformation(1)
                  .AttributeList({{0x30, 42}, {0x90, 43}})
                  .FileName(kDocs, u"gonefolder"));
    Place(43, RecordBuilder(0).BaseRecord(42).IndexRoot());
    // An extension record that now belongs to another file gives nothing.
    Place(44, RecordBuilder(0).StandardInformation(1).AttributeList({{0x30, 45}}));
    Place(45, RecordBuilder(0).BaseRecord(99).FileName(kDocs, u"stolen.txt"));
    // A deleted file whose data is split over two extension records.
    Place(46, RecordBuilder(0)
                  .StandardInformation(1)
                  .AttributeList({{0x30, 46}, {0x80, 47, 0}, {0x80, 48, 3}})
                  .FileName(kDocs, u"split.bin"));
    Place(47, RecordBuilder(0).BaseRecord(46).NonResidentData(5 * 4096, {0x11, 0x03, 0x10, 0x00}));
    Place(48, RecordBuilder(0).BaseRecord(46).NonResidentData(0, {0x11, 0x02, 0x10, 0x00}, {}, 0, 0,
                                                              3));

    FolderTree tree;
    ASSERT_EQ(Scan("*", tree).outcome, MftScanOutcome::Finished);
    EXPECT_EQ(ResultStore->ReadSection("C:\\docs\\big\\"), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(tree.At(tree.FindChild(tree.FindChild(tree.Roots()[0], "docs"), "big")).imageIndex,
              0);
    EXPECT_EQ(ResultStore->ReadSection("C:\\docs\\"), std::vector<std::string>{"split.bin"});
    EXPECT_EQ(ParseNtfsStoredValue(ResultStore->ReadString("C:\\docs\\", "split.bin"))->sizeBytes,
              20480u);

    ASSERT_TRUE(Load(46));
    EXPECT_EQ(CurrentMftFile.Size, 5 * 4096);
    ASSERT_EQ(CurrentMftFile.Runs.size(), 2u);
    EXPECT_EQ(CurrentMftFile.Runs[0].startCluster, 16);
    EXPECT_EQ(CurrentMftFile.Runs[1].startCluster, 16);
    EXPECT_EQ(CurrentMftFile.Runs[1].clusterCount, 2);
    EXPECT_TRUE(CurrentMftFile.RunsComplete);
}

// What a sink riding along the scan is handed: every record in use (live files, live folders,
// extension records), and every find, a damaged record's too.
TEST_F(MftScanTest, SinkSeesEveryRecordInUseAndEveryFind) {
    struct Recorder : MftScanSink {
        std::vector<std::uint64_t> live;
        std::vector<std::pair<std::uint64_t, bool>> found; // record, damaged
        void LiveRecord(std::uint64_t number, std::span<std::uint8_t>) override {
            live.push_back(number);
        }
        void Found(const MftFind& find, const FileAttributes&) override {
            found.emplace_back(find.recordNumber, find.damagedRecord);
        }
    };
    Place(33, RecordBuilder(3).StandardInformation(1).AttributeList({{0x30, 34}, {0x90, 34}}));
    Place(34, RecordBuilder(1).BaseRecord(33).FileName(kDocs, u"big").IndexRoot());
    Place(40, DeletedFile(kDocs, u"good.txt"));
    Place(41, DeletedFile(kDocs, u"torn.txt"));
    Put(m_image, 41 * kRecordBytes + 0x06, 40, 2); // its update sequence no longer fits
    Recorder recorder;
    MemoryMftSource source(m_image);
    FolderTree tree;
    MftScanSettings settings;
    settings.sink = &recorder;
    ASSERT_EQ(ScanMftRecords(source, "*", tree, {}, {}, settings).outcome,
              MftScanOutcome::Finished);
    EXPECT_EQ(recorder.live, (std::vector<std::uint64_t>{5, kDocs, kReused, 33, 34}));
    EXPECT_EQ(recorder.found,
              (std::vector<std::pair<std::uint64_t, bool>>{{40, false}, {41, true}}));
}

TEST_F(MftScanTest, MaskMatchesTheWholeNameIgnoringCase) {
    Place(40, DeletedFile(kDocs, u"README"));
    Place(41, DeletedFile(kDocs, u"report.DOC"));
    Place(42, DeletedFile(kDocs, u"notes.txt"));
    FolderTree tree;
    Scan("*.*", tree); // every name, with a dot or without
    EXPECT_EQ(ResultStore->ReadSection("C:\\docs\\"),
              (std::vector<std::string>{"README", "report.DOC", "notes.txt"}));
    ResultStore = std::make_unique<IniTable>();
    DeletedFound = 0;
    Scan("*.doc", tree);
    EXPECT_EQ(DeletedFound, 1);
    EXPECT_EQ(Scan("[a-", tree).outcome, MftScanOutcome::BadMask);
}

TEST_F(MftScanTest, ListsFilesBehindDamageUnderUnknownDeletedFolderAndWarns) {
    Place(40, DeletedFile(kDocs, u"good.txt"));
    const std::size_t fileName = RecordBuilder(0).StandardInformation(1).NextAttribute();
    struct Damage {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        int width;
    };
    // The first two break the update sequence array: the name still reads, the folder cannot be
    // trusted. The others leave no name to list.
    const Damage damages[] = {{"usa_count_out_of_range", 0x06, 40, 2},
                              {"usa_array_outside", 0x04, 0xFFF0, 2},
                              {"zero_attribute_length", fileName + 4, 0, 4},
                              {"attribute_past_record", fileName + 4, 0x10000, 4},
                              {"first_attribute_past_record", 0x14, 0xFFF8, 2},
                              {"name_length_past_value", fileName + 0x18 + 0x40, 0xFF, 1}};
    std::uint64_t record = 41;
    for (const Damage& damage : damages) {
        ASSERT_LT(record, kCycleA);
        Place(record, DeletedFile(kDocs, u"bad.txt"));
        Put(m_image, record * kRecordBytes + damage.offset, damage.value, damage.width);
        ++record;
    }
    // A deleted folder whose own record is garbage, one that is its own parent, and a file
    // inside each.
    constexpr std::uint64_t kGarbled = 51;
    constexpr std::uint64_t kSelf = 52;
    Place(kGarbled, RecordBuilder(0).FileName(kDocs, u"garbled").IndexRoot());
    Put(m_image, kGarbled * kRecordBytes + 0x06, 0, 2);
    Place(kSelf, RecordBuilder(0).FileName(kSelf, u"self").IndexRoot());
    Place(53, DeletedFile(kGarbled, u"in_garbled.txt"));
    Place(54, DeletedFile(kSelf, u"in_self.txt"));
    Place(55, DeletedFile(kCycleA, u"in_cycle.txt"));
    Place(56, DeletedFile(0xFFFFFFFFFF, u"parent_far_outside.txt"));
    Place(57, DeletedFile(64, u"parent_just_outside.txt"));
    // The path cache starts as (0, ""): a first file with parent 0 is counted but not filed.
    Place(28, DeletedFile(0, u"parent_zero_at_start.txt"));
    FolderTree tree;
    const MftScanResult result = Scan("*", tree);
    EXPECT_EQ(result.outcome, MftScanOutcome::Finished);
    EXPECT_EQ(ResultStore->ReadSection("C:\\docs\\"), std::vector<std::string>{"good.txt"});
    EXPECT_EQ(ResultStore->ReadSection("C:\\Unknown Deleted Folder\\"),
              (std::vector<std::string>{"bad.txt", "bad (2).txt", "in_garbled.txt", "in_self.txt",
                                        "in_cycle.txt", "parent_far_outside.txt",
                                        "parent_just_outside.txt"}));
    EXPECT_EQ(DeletedFound, 9);
    EXPECT_EQ(result.damage.damagedRecord, 2u);
    EXPECT_EQ(result.damage.damagedFolder, 3u);
    EXPECT_EQ(result.damage.parentCycle, 2u);
    EXPECT_EQ(result.damage.unnamedRecords, 4u);
    for (const char* cause : {"folder record is damaged", "name each other", "damaged MFT record",
                              "too damaged to name", "Unknown Deleted Folder"})
        EXPECT_NE(result.warning.find(cause), std::string::npos) << cause << ": " << result.warning;
}

TEST_F(MftScanTest, PathsPastTheDepthLimitGoUnderUnknownDeletedFolder) {
    // A chain of deleted folders deeper than a path may be: the file is listed, not lost.
    const std::uint64_t first = 100;
    const std::uint64_t depth = kMaxFolderDepth + 2;
    m_image.resize((first + depth + 1) * kRecordBytes);
    std::uint64_t parent = kDocs;
    for (std::uint64_t i = 0; i < depth; ++i) {
        Place(first + i, RecordBuilder(0).FileName(parent, u"d").IndexRoot());
        parent = first + i;
    }
    Place(first + depth, DeletedFile(parent, u"deep.txt"));
    FolderTree tree;
    const MftScanResult result = Scan("deep.txt", tree);
    EXPECT_EQ(ResultStore->ReadSection("C:\\Unknown Deleted Folder\\"),
              std::vector<std::string>{"deep.txt"});
    EXPECT_EQ(result.damage.tooDeep, 1u);
    EXPECT_NE(result.warning.find("too deep"), std::string::npos) << result.warning;
}

TEST_F(MftScanTest, StopEndsTheScanKeepingWhatWasFiled) {
    // Enough finds in C:\docs that filing looks at Stop again before their end, then one in C:\.
    constexpr std::uint64_t kLastRecord = 640;
    m_image.resize((kLastRecord + 1) * kRecordBytes);
    for (std::uint64_t record = 40; record < kLastRecord; ++record) {
        if (record != kCycleA && record != kCycleB)
            Place(record, DeletedFile(kDocs, u"f" + std::u16string(1, u'a' + record % 26) +
                                                 std::u16string(1, u'a' + record / 26 % 26)));
    }
    Place(kLastRecord, DeletedFile(5, u"last.txt"));
    int filed = 0;
    StepHooks hooks;
    hooks.keepGoing = [&filed] { return filed == 0; }; // Stop once a file is filed
    FolderTree tree;
    EXPECT_EQ(Scan("*", tree, hooks, [&filed](const std::string&) { ++filed; }).outcome,
              MftScanOutcome::Stopped);
    const auto docs = ResultStore->ReadSection("C:\\docs\\");
    ASSERT_FALSE(docs.empty());
    EXPECT_LT(docs.size(), 598u);
    EXPECT_EQ(docs.front(), "fob") << "filed from the first record on";
    EXPECT_FALSE(ResultStore->SectionExists("C:\\"));
    EXPECT_EQ(DeletedFound, filed) << "the count follows what was filed";
    EXPECT_EQ(static_cast<std::size_t>(filed), docs.size());
}

TEST_F(MftScanTest, ImageOfFewerThanTwoRecordsEndsAtOnce) {
    m_image.resize(kRecordBytes + 100);
    FolderTree tree;
    EXPECT_EQ(Scan("*", tree).outcome, MftScanOutcome::Finished);
    EXPECT_EQ(FilesScanned, 0);
}

TEST_F(MftScanTest, VolumeScanInChunksSmallerThanARunFindsWhatTheWholeImageGives) {
    // An MFT in two runs of 512-byte clusters, the second starting in the middle of a record,
    // with a deleted file whose data lies in an extension record near the end. Read in chunks of
    // three sectors, records cross chunk borders (their second fixup position in the next chunk)
    // and the scan must file exactly what the scan of the whole image files.
    constexpr std::uint64_t kRecords = 600;
    constexpr std::int64_t kFirstRunClusters = 2 * 301 + 1;
    constexpr std::uint64_t kFarExtension = kRecords - 3;
    m_image.resize(kRecords * kRecordBytes);
    Place(40, DeletedFile(kDocs, u"near.txt"));
    Place(46, RecordBuilder(0)
                  .StandardInformation(kFileTime)
                  .AttributeList({{0x30, 46}, {0x80, kFarExtension, 0}})
                  .FileName(kDocs, u"far.bin"));
    Place(kFarExtension,
          RecordBuilder(0).BaseRecord(46).NonResidentData(3 * 4096, {0x11, 0x03, 0x10, 0x00}));
    Place(301, DeletedFile(kOld, u"across_runs.txt"));
    for (std::uint64_t record = 302; record < kRecords - 3; record += 7)
        Place(record, DeletedFile(record % 2 ? kDocs : kOld, u"many.txt"));
    Place(kRecords - 1, DeletedFile(5, u"last.txt"));

    testsupport::TempDir dir;
    WorkingTablesFolder = dir.Path().string();
    Geometry.BytesPerSector = 512;
    Geometry.SectorPerCluster = 1;
    const std::int64_t totalClusters = static_cast<std::int64_t>(kRecords * kRecordBytes / 512);
    Geometry.MftRunList = {{16, kFirstRunClusters}, {2000, totalClusters - kFirstRunClusters}};
    std::vector<std::uint8_t> volume((2000 + totalClusters) * 512, 0);
    std::copy_n(m_image.begin(), kFirstRunClusters * 512, volume.begin() + 16 * 512);
    std::copy(m_image.begin() + kFirstRunClusters * 512, m_image.end(),
              volume.begin() + 2000 * 512);
    const auto image = dir / "volume.img";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(volume.data()),
               static_cast<std::streamsize>(volume.size()));
    platform::DriveTable::DetachAll();
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::AttachImage(image.string(), "C:");

    for (const std::uint64_t number :
         {std::uint64_t{0}, std::uint64_t{300}, std::uint64_t{301}, kFarExtension, kRecords - 1}) {
        std::vector<std::uint8_t> record;
        ASSERT_TRUE(ReadMftRecord(number, record)) << number;
        EXPECT_TRUE(
            std::equal(record.begin(), record.end(),
                       m_image.begin() + static_cast<std::ptrdiff_t>(number * kRecordBytes)))
            << number;
    }
    std::vector<std::uint8_t> past;
    EXPECT_FALSE(ReadMftRecord(kRecords, past));

    const auto scanVolume = [](std::size_t chunkBytes) {
        FolderTree tree;
        MftScanSettings settings;
        settings.chunkBytes = chunkBytes;
        EXPECT_EQ(ScanMft("*", tree, {}, {}, settings).outcome, MftScanOutcome::Finished);
        EXPECT_EQ(FilesScanned, static_cast<std::int64_t>(kRecords) - 1);
        return std::tuple(ResultStore->ToText(), NameIndex->ToText(), tree.Size());
    };
    const auto inSmallChunks = scanVolume(3 * 512);
    const std::string& filed = std::get<0>(inSmallChunks);
    EXPECT_NE(filed.find("far.bin=" + Offset(46) + "#"), std::string::npos);
    EXPECT_NE(filed.find("#12288#"), std::string::npos) << "the far extension's data size";
    EXPECT_NE(filed.find("across_runs.txt="), std::string::npos);
    EXPECT_EQ(inSmallChunks, scanVolume(kDefaultMftChunkBytes));

    ResultStore = std::make_unique<IniTable>();
    NameIndex = std::make_unique<IniTable>();
    FolderTree fromImage;
    ASSERT_EQ(Scan("*", fromImage, {}, {}, {.judge = true}).outcome, MftScanOutcome::Finished);
    EXPECT_EQ(ResultStore->ToText(), filed);
    EXPECT_EQ(NameIndex->ToText(), std::get<1>(inSmallChunks));
    EXPECT_EQ(fromImage.Size(), std::get<2>(inSmallChunks));
    platform::DriveTable::DetachAll();
    WorkingTablesFolder.clear();
}

} // namespace

TEST(MftFindListTest, RowsAndNamesReadBackAcrossTheirBlockBorders) {
    // More finds than one block of rows holds, and names longer than one block of names.
    constexpr std::uint64_t kFinds = (std::uint64_t{1} << 18) + 3;
    const auto nameOf = [](std::uint64_t i) {
        return std::string(1 + i % 251, static_cast<char>('a' + i % 26)) + std::to_string(i);
    };
    MftFindList finds;
    for (std::uint64_t i = 0; i < kFinds; ++i) {
        const std::string name = nameOf(i);
        MftFind find;
        find.recordNumber = 16 + 2 * i;
        find.sequence = static_cast<std::uint16_t>(i);
        find.name = name;
        find.sizeBytes = i;
        if (i % 2 == 0)
            find.creationTime = kFileTime + i;
        finds.Add(find);
    }
    ASSERT_EQ(finds.Size(), kFinds);
    for (const std::uint64_t i :
         {std::uint64_t{0}, std::uint64_t{1} << 17, kFinds - 4, kFinds - 3, kFinds - 1}) {
        const MftFind find = finds.At(i);
        EXPECT_EQ(find.recordNumber, 16 + 2 * i);
        EXPECT_EQ(find.name, nameOf(i));
        EXPECT_EQ(find.sizeBytes, i);
        EXPECT_EQ(find.creationTime.has_value(), i % 2 == 0);
        const auto byRecord = finds.FindRecord(16 + 2 * i);
        ASSERT_TRUE(byRecord);
        EXPECT_EQ(byRecord->name, nameOf(i));
    }
    EXPECT_FALSE(finds.FindRecord(17));
    EXPECT_FALSE(finds.FindRecord(16 + 2 * kFinds));
    finds.Clear();
    EXPECT_EQ(finds.Size(), 0u);
}
