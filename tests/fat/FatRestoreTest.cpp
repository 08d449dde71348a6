// Restore, browse listing and preview on FAT volumes made at test time: byte-exact copies by
// chain and by contiguous run, host names, never overwriting, same-named finds, bad sectors,
// the batch with Stop and a full folder, and the listing records.
#include "fat/FatRestore.h"
#include "fat/FatBrowse.h"
#include "fat/FatPreview.h"
#include "fat/FatSearch.h"
#include "fat/FatWipe.h"
#include "tests/fat/FatTestVolume.h"
#include "tests/support/FaultyRawDevice.h"

using namespace testsupport;

namespace {

constexpr std::uint32_t kCluster = 512; // one sector per cluster in these volumes

// Each test gets a fresh FAT image and a save folder path that does not exist yet. Tests skip when
// the mtools or dosfstools commands that build the image are missing.
class FatRestoreTest : public fattest::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        if (!HaveTool("mcopy") || !HaveTool("mkfs.fat"))
            GTEST_SKIP() << "mtools or dosfstools missing";
        // The third option is sectors per cluster; 1 makes clusters 512 bytes, matching kCluster.
        m_image = std::make_unique<FatImage>(Scratch("vol.img"), FatImageOptions{16, 0, 1, 0});
        m_saveDir = Scratch("restored");
    }

    // The listed row called `name` in `folder`.
    std::optional<std::pair<FoundFile, std::int64_t>> Row(const std::string& folder,
                                                          const std::string& name) {
        // Returns the row together with its index, because ParseFoundRecord takes a row index.
        // BrowseDir stores one record per row in row order, so a stale index from an earlier
        // listing would point at the wrong file.
        const auto listing = BrowseDir(folder);
        for (std::size_t i = 0; i < listing.rows.size(); ++i) {
            if (listing.rows[i].Name == name)
                return std::make_pair(listing.rows[i], static_cast<std::int64_t>(i));
        }
        return std::nullopt;
    }

    RestoreOutcome Restore(const std::string& folder, const std::string& name,
                           const StepHooks& hooks = {}) {
        // Uses EXPECT rather than ASSERT because this helper returns a value. A missing row gives
        // a default outcome, which the caller's checks then fail on.
        const auto row = Row(folder, name);
        EXPECT_TRUE(row) << name;
        if (!row)
            return {};
        const FoundFile& file = row->first;
        const auto record = ParseFoundRecord(row->second);
        EXPECT_TRUE(record);
        // The row index goes into the job and is also used for the fallback file name
        // "File<index>" when the listed name cannot be used on the host.
        return UndeleteFile(
            {file.Name, file.Attr, file.Size, *record, static_cast<int>(row->second), m_saveDir},
            hooks);
    }

    std::unique_ptr<FatImage> m_image;
    std::filesystem::path m_saveDir;
};

TEST_F(FatRestoreTest, RestoresIntactFilesByteForByte) {
    // Two files A and B around a live file; once A and B are deleted, the next file written
    // fills their clusters on either side of the live one.
    const auto writeAroundLiveFile = [&](const std::string& suffix, const std::string& name,
                                         const std::vector<std::uint8_t>& bytes) {
        // A and B take two clusters each on either side of the one-cluster live file. Deleting
        // them leaves four free clusters split by the live one, which the next four-cluster file
        // fills. `around` is 100 bytes short of four clusters, so it still needs four.
        m_image->AddFile("/A" + suffix + ".BIN", PatternBytes(2 * kCluster, 10));
        m_image->AddFile("/LIVE" + suffix + ".BIN", PatternBytes(kCluster, 11));
        m_image->AddFile("/B" + suffix + ".BIN", PatternBytes(2 * kCluster, 12));
        m_image->Delete("/A" + suffix + ".BIN");
        m_image->Delete("/B" + suffix + ".BIN");
        m_image->AddFile(name, bytes);
    };
    const auto frag = PatternBytes(4 * kCluster, 1);
    const auto around = PatternBytes(4 * kCluster - 100, 2);
    writeAroundLiveFile("1", "/FRAG.BIN", frag);
    writeAroundLiveFile("2", "/AROUND.BIN", around);
    const auto contiguous = PatternBytes(10000, 3);
    const auto exact = PatternBytes(8 * kCluster, 4);
    const auto small = PatternBytes(100, 5);
    const auto russian = PatternBytes(3000, 6);
    m_image->AddFile("/contig.bin", contiguous);
    m_image->AddFile("/EXACT.BIN", exact);
    m_image->AddFile("/small.txt", small);
    m_image->AddFile("/Отчёт 2005.doc", russian);
    m_image->AddFile("/EMPTY.TXT", {});
    // FRAG's entry is marked deleted while its FAT chain is kept, so it can come back only by that
    // chain.
    m_image->MarkDeletedKeepingChain("FRAG    BIN");
    for (const char* gone : {"/AROUND.BIN", "/contig.bin", "/EXACT.BIN", "/small.txt",
                             "/Отчёт 2005.doc", "/EMPTY.TXT"})
        m_image->Delete(gone);
    ASSERT_TRUE(fattest::AttachAsC(m_image->Path()));
    // The two files really lie around the live ones: their bytes are not one run on disk.
    const auto image = m_image->Bytes();
    for (const char* name : {"хRAG.BIN", "хROUND.BIN"}) {
        const auto row = Row("C:\\", name);
        ASSERT_TRUE(row);
        // ClusterToSector times 512 is a byte offset in the image, since sectors are 512 bytes
        // here. A straight run of Size bytes from the first cluster must differ from the content,
        // which proves the file is split.
        const auto start = image.begin() + static_cast<std::ptrdiff_t>(
                                               ClusterToSector(row->first.StartCluster) * kCluster);
        const std::vector<std::uint8_t> run(start, start + row->first.Size);
        EXPECT_NE(run, std::string(name) == "хRAG.BIN" ? frag : around) << name;
    }

    // The FAT still chains the fragmented two: their bytes come back whole, but whether that
    // chain is theirs or a later file's the volume cannot tell.
    struct Expected {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        bool stateUnknown;
    } const cases[] = {{"хRAG.BIN", frag, true},          {"хROUND.BIN", around, true},
                       {"хontig.bin", contiguous, false}, {"хXACT.BIN", exact, false},
                       {"хmall.txt", small, false},       {"Отчёт 2005.doc", russian, false}};
    for (const auto& c : cases) {
        const RestoreOutcome result = Restore("C:\\", c.name);
        ASSERT_EQ(result.status,
                  c.stateUnknown ? RestoreStatus::RestoredWithProblems : RestoreStatus::Restored)
            << c.name;
        EXPECT_EQ(result.problems.stateUnknown, c.stateUnknown) << c.name;
        // Every file lands in the save folder under its listed name, and the byte count matches
        // its content.
        EXPECT_EQ(result.written, m_saveDir / c.name);
        EXPECT_EQ(ReadFileBytes(result.written), c.bytes) << c.name;
        EXPECT_EQ(result.bytesWritten, c.bytes.size());
    }
    // A zero-length file is not restored.
    const RestoreOutcome empty = Restore("C:\\", "хMPTY.TXT");
    EXPECT_EQ(empty.status, RestoreStatus::Skipped);
    EXPECT_EQ(empty.skipReason, SkipReason::Empty);
    EXPECT_FALSE(std::filesystem::exists(m_saveDir / "хMPTY.TXT"));
}

TEST_F(FatRestoreTest, NeverOverwritesAndChecksHostNames) {
    m_image->AddFile("/Two Names.txt", PatternBytes(700, 1));
    m_image->AddFile("/a,b.txt", PatternBytes(300, 2));
    m_image->Delete("/Two Names.txt");
    m_image->Delete("/a,b.txt");
    // A long name holding a path separator, as a damaged or hostile volume may carry.
    auto bytes = m_image->Bytes();
    // The long name is stored as UTF-16LE, so "a,b" appears in the image as a, 0, ',', 0, b, 0.
    // Adding 2 reaches the comma's low byte, and replacing it with '/' turns the long name into
    // "a/b.txt".
    const std::string comma{'a', 0, ',', 0, 'b', 0};
    const auto at = std::search(bytes.begin(), bytes.end(), comma.begin(), comma.end());
    ASSERT_NE(at, bytes.end());
    m_image->Overwrite(static_cast<std::uint64_t>(at - bytes.begin()) + 2, {'/'});
    ASSERT_TRUE(fattest::AttachAsC(m_image->Path()));

    std::filesystem::create_directories(m_saveDir);
    // A file already in the save folder under that name is never replaced. The two restores get
    // "(2)" and then "(3)", since the first restore also takes its name.
    WriteFileBytes(m_saveDir / "Two Names.txt", {'m', 'i', 'n', 'e'});
    const RestoreOutcome first = Restore("C:\\", "Two Names.txt");
    const RestoreOutcome second = Restore("C:\\", "Two Names.txt");
    EXPECT_EQ(first.written, m_saveDir / "Two Names (2).txt");
    EXPECT_EQ(second.written, m_saveDir / "Two Names (3).txt");
    EXPECT_EQ(ReadFileBytes(m_saveDir / "Two Names.txt"),
              (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(ReadFileBytes(second.written), PatternBytes(700, 1));

    const auto row = Row("C:\\", "a/b.txt");
    ASSERT_TRUE(row);
    const RestoreOutcome unusable = Restore("C:\\", "a/b.txt");
    EXPECT_EQ(unusable.status, RestoreStatus::Restored);
    // A listed name holding a path separator is not used. The file is written as "File" followed
    // by its row index.
    EXPECT_EQ(unusable.written, m_saveDir / ("File" + std::to_string(row->second)));
    EXPECT_EQ(ReadFileBytes(unusable.written), PatternBytes(300, 2));
}

TEST_F(FatRestoreTest, SaveFolderStopAndUnusableRecords) {
    m_image->MakeFolder("/docs");
    m_image->AddFile("/big.bin", PatternBytes(40 * kCluster, 1));
    m_image->Delete("/big.bin");
    ASSERT_TRUE(fattest::AttachAsC(m_image->Path()));

    // One missing level is created, more are not; a file is no folder.
    m_saveDir = Scratch("missing") / "deeper";
    const RestoreOutcome missing = Restore("C:\\", "хig.bin");
    EXPECT_EQ(missing.status, RestoreStatus::NotRestored);
    EXPECT_EQ(missing.failure, RestoreFailure::SaveDirMissing);
    WriteFileBytes(Scratch("a file"), {1});
    // The save path names a regular file, which cannot hold restored files.
    m_saveDir = Scratch("a file");
    EXPECT_EQ(Restore("C:\\", "хig.bin").failure, RestoreFailure::SaveDirUnusable);
    // "made" does not exist yet and is only one level deep, so it is created.
    m_saveDir = Scratch("made");
    EXPECT_EQ(Restore("C:\\", "хig.bin").status, RestoreStatus::Restored);

    // Stop during the copy keeps the part written so far, under a name that says it is partial.
    int steps = 0;
    StepHooks stopSoon;
    // keepGoing returns true on its first call only, so the copy ends after one step.
    stopSoon.keepGoing = [&steps] { return ++steps < 2; };
    const RestoreOutcome stopped = Restore("C:\\", "хig.bin", stopSoon);
    EXPECT_EQ(stopped.status, RestoreStatus::Stopped);
    EXPECT_EQ(stopped.written, m_saveDir / "хig (partial).bin");
    EXPECT_EQ(std::filesystem::file_size(stopped.written), stopped.bytesWritten);
    EXPECT_LT(stopped.bytesWritten, 40u * kCluster);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_saveDir))
        ++files;
    // The folder holds the complete "хig.bin" from before plus the partial file.
    EXPECT_EQ(files, 2u) << "no temporary file is left";

    struct Unusable {
        const char* attr;
        std::uint32_t size;
        std::uint64_t firstCluster;
        SkipReason reason;
    } const cases[] = {{"", 100, 0, SkipReason::ImpossibleStart},
                       {"", 100, 1, SkipReason::ImpossibleStart},
                       {"", 100, 1ull << 40, SkipReason::ImpossibleStart},
                       {"", 0, 5, SkipReason::Empty},
                       {"Dir", 100, 5, SkipReason::Folder}};
    for (const auto& c : cases) {
        const ParsedRecord record{c.firstCluster, 0, 0, 0};
        const RestoreOutcome outcome =
            UndeleteFile({"x.bin", c.attr, c.size, record, 0, m_saveDir}, {});
        EXPECT_EQ(outcome.status, RestoreStatus::Skipped) << c.firstCluster;
        EXPECT_EQ(outcome.skipReason, c.reason) << c.firstCluster;
        if (c.reason == SkipReason::ImpossibleStart) {
            // Preview treats the same impossible first clusters as impossible too.
            EXPECT_EQ(PreviewFoundFile("", 100, record).status, PreviewStatus::Impossible);
        }
    }
}

TEST_F(FatRestoreTest, SameNamedDeletedFilesAreEachListedRestoredAndWipedApart) {
    // A1.TXT and B1.TXT both show as "х1.TXT" once deleted.
    const auto first = PatternBytes(700, 1);
    const auto second = PatternBytes(1500, 2);
    m_image->MakeFolder("/docs");
    m_image->AddFile("/docs/A1.TXT", first);
    m_image->AddFile("/docs/B1.TXT", second);
    m_image->Delete("/docs/A1.TXT");
    m_image->Delete("/docs/B1.TXT");
    ASSERT_TRUE(fattest::AttachAsC(m_image->Path()));

    const std::string section = "C:\\DOCS\\";
    // The search stores the second same-named find as "х1 (2).TXT" in the folder's section. The
    // browse listing gives its row the same numbered name.
    ASSERT_EQ(SearchDeletedFiles("C:\\", "*.*", m_tree, {}).status, SearchStatus::Done);
    const std::vector<std::string> names{"х1.TXT", "х1 (2).TXT"};
    EXPECT_EQ(ResultStore->ReadSection(section), names);
    EXPECT_EQ(DeletedFound, 2);
    const auto listing = BrowseDir(section);
    ASSERT_EQ(listing.rows.size(), 2u);
    EXPECT_EQ(listing.rows[1].Name, names[1]);

    std::vector<FatRestoreJob> jobs;
    for (const auto& name : names) {
        // Each job is rebuilt from the stored value alone, so its record must still point at the
        // right entry.
        const auto find = ParseFatStoredValue(ResultStore->ReadString(section, name));
        ASSERT_TRUE(find);
        jobs.push_back({name, find->Attr, find->Size, find->Record, 0, m_saveDir});
    }
    const auto outcomes = UndeleteFiles(jobs, {});
    ASSERT_EQ(outcomes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(outcomes[i]);
        EXPECT_EQ(outcomes[i]->status, RestoreStatus::Restored);
        EXPECT_EQ(outcomes[i]->written, m_saveDir / names[i]);
        EXPECT_EQ(ReadFileBytes(outcomes[i]->written), i == 0 ? first : second);
    }

    // Wiping the second takes exactly that entry: the first is still there, whole.
    EXPECT_EQ(WipeStoredFind(section, names[1]).wiped, 1);
    const auto after = BrowseDir(section);
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0].Size, first.size());
    EXPECT_EQ(ReadFileBytes(fattest::RestoreFound(after.rows[0], Scratch("again")).written), first);
}

TEST_F(FatRestoreTest, BadSectorsCostOnlyTheirOwnBytes) {
    // Clusters of two sectors; a filler puts the later files' FAT entries in the FAT's second
    // sector.
    FatImage image(Scratch("bad.img"), {16, 0, 2, 0});
    constexpr std::size_t kBigCluster = 2 * 512;
    image.AddFile("/FILLER.BIN", PatternBytes(300 * kBigCluster, 9));
    const auto data = PatternBytes(10 * kBigCluster, 1);
    image.AddFile("/DATA.BIN", data);
    // FRAG.BIN lies around a live file, so only its chain finds its clusters.
    image.AddFile("/A.BIN", PatternBytes(2 * kBigCluster, 2));
    image.AddFile("/LIVE.BIN", PatternBytes(kBigCluster, 3));
    image.AddFile("/B.BIN", PatternBytes(2 * kBigCluster, 4));
    image.Delete("/A.BIN");
    image.Delete("/B.BIN");
    const auto frag = PatternBytes(4 * kBigCluster, 5);
    image.AddFile("/FRAG.BIN", frag);
    image.Delete("/DATA.BIN");
    image.MarkDeletedKeepingChain("FRAG    BIN");
    ASSERT_TRUE(fattest::AttachAsC(image.Path()));
    const auto dataRow = Row("C:\\", "хATA.BIN");
    const auto fragRow = Row("C:\\", "хRAG.BIN");
    ASSERT_TRUE(dataRow && fragRow);
    const std::uint64_t fragStart = fragRow->first.StartCluster;
    ASSERT_GE(fragStart, 256u); // its FAT entries lie in the FAT's second sector

    // One bad sector inside the file's fifth cluster, and the FAT's first sector.
    const std::uint64_t badDataSector = ClusterToSector(dataRow->first.StartCluster) + 9;
    platform::DeviceFaults faults;
    faults.unreadableUnits = {badDataSector, Geometry.SectorBeforeFat};
    const platform::ScopedFaultyDevices device(faults);

    // The unreadable sector costs only its own 512 bytes, which come back as zeros. The file keeps
    // its full length.
    const RestoreOutcome restored = fattest::RestoreFound(dataRow->first, Scratch("out"));
    ASSERT_EQ(restored.status, RestoreStatus::RestoredWithProblems);
    EXPECT_EQ(restored.problems.unreadableBytes, 512u);
    EXPECT_FALSE(restored.problems.shortened);
    auto expected = data;
    std::fill_n(expected.begin() + 9 * 512, 512, 0);
    EXPECT_EQ(ReadFileBytes(restored.written), expected);

    // The second FAT copy gives the entries of the bad sector; the chain reads either way.
    FatTable fat;
    // Entry 5 lies in the FAT's first sector, which is unreadable, yet it still reads.
    EXPECT_TRUE(fat.Entry(5));
    EXPECT_EQ(fat.Entry(fragStart), fragStart + 1);
    const RestoreOutcome chained = fattest::RestoreFound(fragRow->first, Scratch("out"));
    EXPECT_EQ(chained.status, RestoreStatus::RestoredWithProblems);
    EXPECT_EQ(DescribeProblems(chained.problems),
              "the volume cannot tell whether its clusters still hold its data");
    EXPECT_EQ(ReadFileBytes(chained.written), frag);
}

// A file none of whose data can be read is not restored, and the batch goes on while the drive
// answers; a drive that stops answering ends the batch instead of writing zeros for every file.
TEST_F(FatRestoreTest, UnreadableFilesAndADriveThatStopsAnswering) {
    const auto first = PatternBytes(12 * 512, 1);
    const auto second = PatternBytes(200 * 1024, 2);
    const auto third = PatternBytes(200 * 1024, 3);
    m_image->AddFile("/FIRST.BIN", first);
    m_image->AddFile("/SECOND.BIN", second);
    m_image->AddFile("/THIRD.BIN", third);
    for (const char* name : {"/FIRST.BIN", "/SECOND.BIN", "/THIRD.BIN"})
        m_image->Delete(name);
    ASSERT_TRUE(fattest::AttachAsC(m_image->Path()));
    std::vector<FatRestoreJob> jobs;
    for (const char* name : {"хIRST.BIN", "хECOND.BIN", "хHIRD.BIN"}) {
        const auto row = Row("C:\\", name);
        ASSERT_TRUE(row) << name;
        // Jobs are numbered by their position in the batch.
        jobs.push_back(fattest::JobOf(row->first, m_saveDir, static_cast<int>(jobs.size())));
    }
    platform::DeviceFaults faults;
    const std::uint64_t firstSector = ClusterToSector(jobs[0].record.StartCluster);
    // FIRST.BIN is 12 sectors long and all 12 are made unreadable, so none of its data can be
    // read.
    for (std::uint64_t sector = firstSector; sector < firstSector + 12; ++sector)
        faults.unreadableUnits.insert(sector);
    platform::ScopedFaultyDevices device(faults);

    // A file with no readable data fails on its own, and the batch goes on to the next file.
    auto outcomes = UndeleteFiles(jobs, {});
    ASSERT_TRUE(outcomes[0] && outcomes[1] && outcomes[2]);
    EXPECT_EQ(outcomes[0]->status, RestoreStatus::NotRestored);
    EXPECT_EQ(outcomes[0]->failure, RestoreFailure::NoReadableData);
    EXPECT_EQ(outcomes[1]->status, RestoreStatus::Restored);
    EXPECT_EQ(ReadFileBytes(outcomes[1]->written), second);

    // After the device vanishes, the first job fails as DriveStopped. The second is never started,
    // so its outcome is empty, and the tally counts it as not started.
    device.Vanish();
    outcomes = UndeleteFiles({jobs[1], jobs[2]}, {});
    ASSERT_TRUE(outcomes[0]);
    EXPECT_EQ(outcomes[0]->failure, RestoreFailure::DriveStopped);
    EXPECT_FALSE(outcomes[1]) << "a file was started on a drive that had gone";
    const RestoreTally tally = TallyOutcomes(outcomes);
    EXPECT_TRUE(tally.driveStopped);
    EXPECT_FALSE(tally.stopped);
    EXPECT_EQ(tally.notStarted, 1);
}

TEST_F(FatRestoreTest, BatchSkipsStopsAndEndsAtTheFirstFailedWrite) {
    m_image->MakeFolder("/gone");
    m_image->AddFile("/EMPTY.TXT", {});
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::uint32_t i = 0; i < 5; ++i) {
        contents.push_back(PatternBytes(20 * 1024, i));
        m_image->AddFile("/F" + std::to_string(i) + ".BIN", contents.back());
    }
    m_image->AddFile("/HUGE.BIN", PatternBytes(5 << 20, 7));
    m_image->RemoveFolder("/gone");
    m_image->Delete("/EMPTY.TXT");
    for (std::uint32_t i = 0; i < 5; ++i)
        m_image->Delete("/F" + std::to_string(i) + ".BIN");
    m_image->Delete("/HUGE.BIN");
    ASSERT_TRUE(fattest::AttachAsC(m_image->Path()));
    // Eight rows: the removed folder, EMPTY.TXT, F0 to F4, and HUGE.BIN.
    const auto rows = BrowseDir("C:\\").rows;
    ASSERT_EQ(rows.size(), 8u);
    const auto jobsInto = [&](const std::filesystem::path& saveDir) {
        std::vector<FatRestoreJob> jobs;
        for (const auto& row : rows)
            jobs.push_back(fattest::JobOf(row, saveDir, static_cast<int>(jobs.size())));
        return jobs;
    };

    // The folder and the empty file are passed over; Stop pressed once the huge file has data
    // ends it there, shorter and named so, and starts nothing after it.
    const auto writing = m_saveDir / "хUGE.BIN.part";
    const auto huge = m_saveDir / "хUGE (partial).BIN";
    StepHooks stopInHuge;
    // Returns true while the ".part" file is missing (the size read fails) or still empty. Once
    // the huge file has written data, it asks the batch to stop.
    stopInHuge.keepGoing = [&] {
        std::error_code error;
        return std::filesystem::file_size(writing, error) == 0 || error;
    };
    auto jobs = jobsInto(m_saveDir);
    std::swap(jobs[3], jobs[7]); // the huge file fourth, before two small ones
    const auto stopped = UndeleteFiles(jobs, stopInHuge);
    EXPECT_EQ(stopped[0]->skipReason, SkipReason::Folder);
    EXPECT_EQ(stopped[1]->skipReason, SkipReason::Empty);
    EXPECT_EQ(stopped[2]->status, RestoreStatus::Restored);
    ASSERT_TRUE(stopped[3]);
    EXPECT_EQ(stopped[3]->status, RestoreStatus::Stopped);
    EXPECT_EQ(stopped[3]->written, huge);
    // The ".part" file is gone after the stop; its data survives under the "(partial)" name.
    EXPECT_FALSE(std::filesystem::exists(writing));
    EXPECT_LT(std::filesystem::file_size(huge), 5u << 20);
    EXPECT_EQ(stopped[3]->bytesWritten, std::filesystem::file_size(huge));
    // Nothing after the stopped file is started, so those outcomes are empty.
    EXPECT_FALSE(stopped[4]);
    EXPECT_TRUE(TallyOutcomes(stopped).stopped);

    // A folder with room for three of the files: the fourth fails with the system's message
    // and the fifth is not started.
    const SmallTmpfs full(Scratch("full"), 64 * 1024);
    if (!full.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // This batch keeps the rows' order, so F0 to F2 are at positions 2-4 and F3, at 5, is the one
    // that runs out of space.
    const auto filled = UndeleteFiles(jobsInto(Scratch("full")), {});
    for (std::size_t i = 2; i < 5; ++i) {
        ASSERT_TRUE(filled[i]);
        EXPECT_EQ(filled[i]->status, RestoreStatus::Restored);
        EXPECT_EQ(ReadFileBytes(filled[i]->written), contents[i - 2]);
    }
    ASSERT_TRUE(filled[5]);
    EXPECT_EQ(filled[5]->status, RestoreStatus::NotRestored);
    EXPECT_EQ(filled[5]->failure, RestoreFailure::WriteFailed);
    // The text is the system's message for a full device.
    EXPECT_EQ(filled[5]->errorText, "No space left on device");
    EXPECT_TRUE(filled[5]->written.empty()) << "a failed file leaves nothing";
    EXPECT_FALSE(filled[6]);
    EXPECT_FALSE(filled[7]);
    const RestoreTally tally = TallyOutcomes(filled);
    EXPECT_EQ(tally.restored, 3);
    EXPECT_TRUE(tally.writeFailed);
    EXPECT_EQ(tally.notStarted, 2);
}

TEST_F(FatRestoreTest, BrowseListsRowsWithRecordsAndPreviewShowsTheStart) {
    m_image->MakeFolder("/docs");
    m_image->AddFile("/docs/notes.txt",
                     {'l', 'i', 'n', 'e', ' ', '1', '\r', '\n', 'l', 'i', 'n', 'e'});
    m_image->MakeFolder("/docs/gone");
    m_image->MakeFolder("/docs/sub");
    m_image->Delete("/docs/notes.txt");
    m_image->RemoveFolder("/docs/gone");
    ASSERT_TRUE(fattest::AttachAsC(m_image->Path()));

    EXPECT_EQ(BrowseDir("C:\\nowhere").status, BrowseStatus::FolderNotFound);
    // A path with no drive part is refused before any folder is looked up.
    EXPECT_EQ(BrowseDir("docs").status, BrowseStatus::NoDrivePart);
    EXPECT_EQ(BrowseDir("C:\\DOCS").status, BrowseStatus::Done); // letter case aside
    const auto listing = BrowseDir("C:\\docs");
    ASSERT_EQ(listing.status, BrowseStatus::Done);
    // Only the deleted file and the removed folder are listed. The live folder "sub" is not.
    ASSERT_EQ(listing.rows.size(), 2u);
    ASSERT_EQ(FoundRecords.size(), 2u);
    EXPECT_EQ(listing.rows[0].Name, "хotes.txt");
    EXPECT_EQ(listing.rows[1].Attr, "Dir");
    const auto record = ParseFoundRecord(0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->StartCluster, listing.rows[0].StartCluster);
    EXPECT_EQ(record->EntryOffset, listing.rows[0].EntryOffset);
    // There are only two records, so index 2 has none.
    EXPECT_FALSE(ParseFoundRecord(2));

    const PreviewResult preview = PreviewFoundFile("", 12, record);
    ASSERT_EQ(preview.status, PreviewStatus::Ok);
    // CR and LF each became a space.
    EXPECT_EQ(preview.text.substr(0, 12), "line 1  line");
    // The preview reads the whole first sector, also past the file's 12 bytes.
    EXPECT_EQ(preview.text.size(), 512u); // the whole sector, also past the file's end
    // A folder cannot be previewed, and neither can a file of size 0.
    EXPECT_EQ(PreviewFoundFile("Dir", 12, ParseFoundRecord(1)).status, PreviewStatus::Impossible);
    EXPECT_EQ(PreviewFoundFile("", 0, record).status, PreviewStatus::Impossible);
}

} // namespace
