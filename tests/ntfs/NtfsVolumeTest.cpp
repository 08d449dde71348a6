// The NTFS engine on volumes made at test time with libntfs-3g: the scan against fls, restores
// against the original bytes and icat, wipe, preview, damaged records on disk, and a volume with
// 4096-byte sectors and 64 KiB clusters.
#include "ntfs/MftRecord.h"
#include "ntfs/MftScan.h"
#include "ntfs/NtfsFoundFiles.h"
#include "ntfs/NtfsPreview.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/NtfsWipe.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/Drives.h"
#include "tests/ntfs/MftRecordBuilder.h"
#include "tests/ntfs/NtfsTestVolume.h"
#include "tests/support/NtfsFixture.h"
#include "volume/FolderTree.h"
#include "volume/IniTable.h"
#include "volume/PreviewText.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

namespace fs = std::filesystem;
using namespace testsupport;
using ntfs_test::Put;
using ntfstest::UseImage;

namespace {

// Reads the little-endian 16-bit value at `at`: byte `at` is the low half and byte `at + 1` the
// high half, so bytes 0x48 0x00 give 0x48. The span's [] does no bounds check, so `at + 1` must
// lie inside `bytes`.
std::uint32_t Le16Of(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

// The whole image at once (the byte-wise reader is slow for volumes).
std::vector<std::uint8_t> ImageBytes(const fs::path& image) {
    // The vector is sized from the file's size, then filled by one read. The whole image is in
    // memory, so a patch can be made at any absolute image offset.
    std::vector<std::uint8_t> bytes(fs::file_size(image));
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Truncates the image and writes every byte back. Patches made in memory with Put reach the volume
// only through this call.
void WriteImageBytes(const fs::path& image, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> TextBytes(std::size_t length, std::uint32_t seed) {
    std::string text;
    for (std::uint32_t line = 0; text.size() < length; ++line)
        text += "line " + std::to_string(line * seed) + " of a compressible text file\n";
    text.resize(length);
    return {text.begin(), text.end()};
}

std::uint64_t ImageBytesOf(const std::vector<MftExtent>& runs) {
    std::uint64_t bytes = 0;
    for (const MftExtent& run : runs)
        bytes += static_cast<std::uint64_t>(run.clusterCount) * NtfsClusterBytes();
    return bytes;
}

// A fresh FolderTree and default hooks each time; only the outcome is returned. The finds
// themselves are read afterwards from ResultStore, DeletedFound and FilesScanned.
MftScanOutcome ScanAll(const std::string& mask = "*") {
    FolderTree tree;
    return ScanMft(mask, tree, {}).outcome;
}

// "docs/a.txt" as (section, name): ("C:\docs\", "a.txt").
std::pair<std::string, std::string> StoreKey(const std::string& volumePath) {
    std::string path = volumePath;
    // The test's own paths carry a leading slash and fls paths do not (see the "/" + entry.path
    // compare below); stripping it maps both to the same key.
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    const auto slash = path.rfind('/');
    // The folder keeps its trailing separator (slash + 1), so the section ends in a backslash. A
    // path without a slash gives an empty folder and the root section "C:\".
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (char& c : folder) {
        if (c == '/')
            c = '\\';
    }
    return {"C:\\" + folder, slash == std::string::npos ? path : path.substr(slash + 1)};
}

// Returns 0 when the store has no entry or the stored value does not parse, as well as for a real
// size of 0.
std::uint64_t StoreSize(const std::string& section, const std::string& name) {
    const auto value = ParseNtfsStoredValue(ResultStore->ReadString(section, name));
    return value ? value->sizeBytes : 0;
}

// Fixture whose static members share one volume built once per suite, along with the bytes of
// every file deleted on it. Tests that patch or wipe work on CopyOfImage in their own m_work
// folder.
class NtfsVolumeTest : public ::testing::Test {
protected:
    // One volume for the whole suite; tests that write work on a copy.
    static void SetUpTestSuite() {
        // The TempDir is held by pointer so it can be made in SetUpTestSuite and destroyed in
        // TearDownTestSuite, removing the image with it.
        s_dir = std::make_unique<TempDir>();
        s_image = s_dir->Path() / "volume.img";
        // 8u << 20 is 8 MiB.
        NtfsImage image(s_image, {.sizeBytes = 8u << 20});
        // First, so its folder record is the lowest one freed and the last file made takes it.
        image.MakeFolder("/reuse");
        // /reuse is deleted later and its record is taken by taker.txt, so victim.txt loses its
        // parent folder. It is then expected under "Unknown Deleted Folder".
        Add(image, "/reuse/victim.txt", PatternBytes(900, 1));
        image.MakeFolder("/docs");
        image.MakeFolder("/packed");
        image.CompressFolder("/packed");
        image.MakeFolder("/old");
        Add(image, "/docs/resident.txt", PatternBytes(300, 2));
        Add(image, "/docs/contiguous.bin", PatternBytes(100000, 3));
        // Stored directly rather than through Add, because AddInterleaved writes two files.
        // neighbour.bin is never put in s_files, so the loop below does not delete it and it stays
        // live beside the deleted file's data.
        s_files["/docs/fragmented.bin"] = PatternBytes(200000, 4);
        image.AddInterleaved("/docs/fragmented.bin", s_files["/docs/fragmented.bin"],
                             "/docs/neighbour.bin", PatternBytes(150000, 5), 8192);
        // 705000 bytes expected: 5000 pattern bytes at 0, 5000 at 700000, and zeros between. The
        // file is made with the head alone and then written at 700000, so the gap is never
        // written.
        std::vector<std::uint8_t> sparse(700000 + 5000, 0);
        const auto head = PatternBytes(5000, 6);
        const auto tail = PatternBytes(5000, 7);
        std::copy(head.begin(), head.end(), sparse.begin());
        std::copy(tail.begin(), tail.end(), sparse.begin() + 700000);
        image.AddFile("/docs/sparse.bin", head);
        image.WriteAt("/docs/sparse.bin", 700000, tail);
        s_files["/docs/sparse.bin"] = sparse;
        Add(image, "/packed/text.txt", TextBytes(150000, 8));
        Add(image, "/packed/random.bin", PatternBytes(70000, 9));
        Add(image, "/docs/download.exe", PatternBytes(5000, 10));
        // The named stream makes fls list an entry with ':' in its path. The fls comparison skips
        // such entries.
        image.AddStream("/docs/download.exe", "Zone.Identifier", PatternBytes(26, 11));
        Add(image, "/docs/large.txt", TextBytes(300000, 12));
        // A non-ASCII name, checked below through NameIndex under its folded form.
        Add(image, "/docs/Отчёт 2005.doc", PatternBytes(2000, 13));
        // A name without a dot, used to show that "*.*" still matches it.
        Add(image, "/docs/README", TextBytes(100, 14));
        std::string script = "#!/bin/sh\n";
        while (script.size() < 5000)
            script += "echo restored\n";
        // Script text under a picture's name; the preview test expects the folder to be opened
        // rather than the file.
        Add(image, "/docs/holiday.jpg", {script.begin(), script.end()});
        Add(image, "/docs/notes", TextBytes(5000, 17));
        Add(image, "/old/inner.txt", PatternBytes(2000, 15));
        // s_files holds only files meant to be deleted, so this loop deletes every one of them.
        // DeletedFound is then compared with s_files.size(). /docs and /packed stay live; /reuse
        // and /old go next.
        for (const auto& [path, bytes] : s_files)
            image.Delete(path);
        image.Delete("/reuse");
        image.Delete("/old");
        // The deletions are applied first, so the add below happens in a new mount that can hand
        // out the freed record.
        image.Apply();
        // A fresh mount hands out the lowest free record: the deleted folder's.
        image.AddFile("/taker.txt", PatternBytes(10, 16));
        // taker.txt stays live and is not in s_files.
        image.Apply();
    }

    static void TearDownTestSuite() {
        // Drives are detached before the folder holding the image is removed.
        platform::DriveTable::DetachAll();
        s_files.clear();
        s_dir.reset();
    }

    // bytes is taken by value so it can be moved into s_files after the image has its copy.
    static void Add(NtfsImage& image, const std::string& path, std::vector<std::uint8_t> bytes) {
        image.AddFile(path, bytes);
        s_files[path] = std::move(bytes);
    }

    void SetUp() override {
        // Skipping comes before anything else is set up. Each test then writes its tables into its
        // own m_work folder.
        if (!HaveTool("fls") || !HaveTool("mkntfs"))
            GTEST_SKIP() << "sleuthkit or ntfs-3g missing";
        WorkingTablesFolder = m_work.Path().string();
    }

    fs::path CopyOfImage() {
        // Overwrites any earlier copy in this test's folder, so s_image stays as built for every
        // other test.
        const fs::path copy = m_work / "copy.img";
        fs::copy_file(s_image, copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    static std::vector<std::uint8_t> Restored(const std::string& volumePath, const fs::path& to) {
        const auto [section, name] = StoreKey(volumePath);
        // The store key comes from StoreKey. A status other than Restored fails the expectation
        // with DescribeProblems' text, and the bytes are still returned so the caller's compare
        // reports too.
        const auto result = UndeleteFile(section, name, 1, to, {});
        EXPECT_EQ(result.status, RestoreStatus::Restored)
            << volumePath << ": " << DescribeProblems(result.problems);
        return ReadFileBytes(result.written);
    }

    static std::unique_ptr<TempDir> s_dir;
    static fs::path s_image;
    static std::map<std::string, std::vector<std::uint8_t>> s_files;
    TempDir m_work;
};

std::unique_ptr<TempDir> NtfsVolumeTest::s_dir;
fs::path NtfsVolumeTest::s_image;
std::map<std::string, std::vector<std::uint8_t>> NtfsVolumeTest::s_files;

TEST_F(NtfsVolumeTest, FindsWhatFlsReportsUnderTheSamePath) {
    ASSERT_TRUE(UseImage(s_image));
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    // Each deleted file is counted once, no more and no less.
    EXPECT_EQ(DeletedFound, static_cast<std::int64_t>(s_files.size()));
    // The MFT's record count (its bytes over the record size) minus one.
    EXPECT_EQ(FilesScanned, static_cast<std::int64_t>(ImageBytesOf(Geometry.MftRunList) /
                                                      Geometry.BytesPerRecordMFT) -
                                1);

    const auto oracle = FlsDeleted(s_image);
    int compared = 0;
    for (const OracleEntry& entry : oracle) {
        // fls's type field, such as "r/r": a third character of 'r' marks a regular file. Named
        // streams (':' in the path) and $OrphanFiles entries are left out.
        const bool regularFile = entry.type.size() == 3 && entry.type[2] == 'r';
        if (!regularFile || entry.path.find(':') != std::string::npos ||
            entry.path.rfind("$OrphanFiles", 0) == 0)
            continue;
        const auto [section, name] = StoreKey(entry.path);
        ++compared;
        // Missing under the fls path, so it is looked for under every "Unknown Deleted Folder"
        // section. The last matching section decides `found`.
        if (ResultStore->ReadString(section, name).empty()) {
            // The folder record was reused: the file is filed under "Unknown Deleted Folder".
            bool found = false;
            for (const std::string& other : ResultStore->ReadSections()) {
                if (other.find("Unknown Deleted Folder\\") != std::string::npos &&
                    !ResultStore->ReadString(other, name).empty()) {
                    found = StoreSize(other, name) == entry.size;
                }
            }
            EXPECT_TRUE(found) << entry.path;
            continue;
        }
        EXPECT_EQ(StoreSize(section, name), entry.size) << entry.path;
    }
    // Allows the comparison to cover one file fewer than were deleted.
    EXPECT_GE(compared, static_cast<int>(s_files.size()) - 1);
    EXPECT_FALSE(ResultStore->ReadString("C:\\Unknown Deleted Folder\\", "victim.txt").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\old\\", "inner.txt").empty());
    // The name index, keyed by the folded name, lists exactly the one folder holding the file.
    EXPECT_EQ(NameIndex->ReadSection(IniTable::FoldName("Отчёт 2005.doc")),
              std::vector<std::string>{"C:\\docs\\"});

    // "*.*" is every file, the names without a dot too.
    ASSERT_EQ(ScanAll("*.*"), MftScanOutcome::Finished);
    // The same count as with "*", and README (no dot) is among the finds.
    EXPECT_EQ(DeletedFound, static_cast<std::int64_t>(s_files.size()));
    EXPECT_FALSE(ResultStore->ReadString("C:\\docs\\", "README").empty());
}

TEST_F(NtfsVolumeTest, RestoresEveryKindOfFileByteForByte) {
    ASSERT_TRUE(UseImage(s_image));
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    const auto oracle = FlsDeleted(s_image);
    for (const char* path :
         {"/docs/resident.txt", "/docs/contiguous.bin", "/docs/fragmented.bin", "/docs/sparse.bin",
          "/packed/text.txt", "/packed/random.bin", "/docs/download.exe", "/docs/large.txt",
          "/docs/Отчёт 2005.doc", "/old/inner.txt"}) {
        const auto restored = Restored(path, m_work.Path());
        // Each file is compared with its written bytes. Where fls lists it, it is also compared
        // with icat's output for the same MFT address.
        EXPECT_TRUE(restored == s_files.at(path)) << path << ": " << restored.size() << " bytes";
        for (const OracleEntry& entry : oracle) {
            // fls paths lack the leading slash the test's paths carry.
            if ("/" + entry.path == path) {
                EXPECT_TRUE(IcatBytes(s_image, entry.address) == restored) << "icat " << path;
            }
        }
    }
}

TEST_F(NtfsVolumeTest, RestoreNeverOverwritesAndRefusesEncryptedData) {
    ASSERT_TRUE(UseImage(s_image));
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    const auto first = UndeleteFile("C:\\docs\\", "resident.txt", 1, m_work.Path(), {});
    const auto second = UndeleteFile("C:\\docs\\", "resident.txt", 2, m_work.Path(), {});
    // The first restore keeps the name; a second into the same folder gets " (2)" before the
    // extension instead of replacing the first.
    EXPECT_EQ(first.written, m_work / "resident.txt");
    EXPECT_EQ(second.written, m_work / "resident (2).txt");
    EXPECT_EQ(ReadFileBytes(second.written), s_files.at("/docs/resident.txt"));

    const fs::path into = m_work / "new folder";
    // "new folder" is missing but its parent m_work exists, so it is made. m_work/a/b is two
    // levels missing and gives SaveDirMissing.
    EXPECT_EQ(UndeleteFile("C:\\docs\\", "resident.txt", 1, into, {}).status,
              RestoreStatus::Restored)
        << "a missing folder whose parent exists is made";
    EXPECT_EQ(UndeleteFile("C:\\docs\\", "resident.txt", 1, m_work / "a" / "b", {}).failure,
              RestoreFailure::SaveDirMissing);
    // A name the scan never stored is skipped with NoEntry.
    EXPECT_EQ(UndeleteFile("C:\\docs\\", "nothing.txt", 1, m_work.Path(), {}).skipReason,
              SkipReason::NoEntry);

    // The same record marked encrypted on the volume: not restored, nothing written.
    const fs::path image = CopyOfImage();
    ASSERT_TRUE(UseImage(image));
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    // Read from the store of this copy's scan. The record is patched on disk afterwards, so the
    // refusal can only come from what the restore reads from the volume.
    const auto offset = StoreRecordOffset("C:\\docs\\", "contiguous.bin");
    ASSERT_TRUE(offset);
    const auto record = ntfstest::ScannedRecord(*offset);
    const auto attributes = WalkAttributes(record, 0x80);
    ASSERT_TRUE(attributes && attributes->data);
    auto bytes = ImageBytes(image);
    // Image byte = MFT start + record offset + $DATA attribute offset + 0x0C, the attribute
    // header's 2-byte flags. 0x4000 is NTFS's encrypted flag.
    Put(bytes, ReadNtfsImageLayout(image).mftByte + *offset + attributes->data + 0x0C, 0x4000, 2);
    WriteImageBytes(image, bytes);
    const fs::path encryptedInto = m_work / "encrypted";
    fs::create_directory(encryptedInto);
    EXPECT_EQ(UndeleteFile("C:\\docs\\", "contiguous.bin", 1, encryptedInto, {}).failure,
              RestoreFailure::Encrypted);
    // A refused restore leaves nothing in the target folder, not even an empty file.
    EXPECT_TRUE(fs::is_empty(encryptedInto));
}

TEST_F(NtfsVolumeTest, WipeZeroesExactlyOneRecord) {
    const fs::path image = CopyOfImage();
    ASSERT_TRUE(UseImage(image));
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    const auto offset = StoreRecordOffset("C:\\docs\\", "contiguous.bin");
    ASSERT_TRUE(offset);
    const auto before = ImageBytes(image);
    EXPECT_EQ(WipeFoundFile("C:\\docs\\", "contiguous.bin"), NtfsWipeStatus::Wiped);
    const auto after = ImageBytes(image);
    ASSERT_EQ(before.size(), after.size());
    const auto layout = ReadNtfsImageLayout(image);
    // The record's absolute image range is [mftByte + offset, + recordBytes).
    const auto recordAt = static_cast<std::ptrdiff_t>(layout.mftByte + *offset);
    const auto recordEnd = recordAt + static_cast<std::ptrdiff_t>(layout.recordBytes);
    // Bytes before and after the record are unchanged; the record is all zeros, and it was not
    // zeros before.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + recordAt, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + recordEnd, before.end(), after.begin() + recordEnd));
    EXPECT_TRUE(std::all_of(after.begin() + recordAt, after.begin() + recordEnd,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(std::equal(before.begin() + recordAt, before.begin() + recordEnd,
                            after.begin() + recordAt));
    // A rescan no longer finds the wiped file, while its neighbour in the same folder is still
    // found.
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    EXPECT_TRUE(ResultStore->ReadString("C:\\docs\\", "contiguous.bin").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\docs\\", "resident.txt").empty());
}

TEST_F(NtfsVolumeTest, WipeLeavesARecordTakenOverSinceTheScanAlone) {
    const fs::path image = CopyOfImage();
    ASSERT_TRUE(UseImage(image));
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    ASSERT_TRUE(StoreRecordOffset("C:\\Unknown Deleted Folder\\", "victim.txt"));
    // A new file takes the lowest free record (the victim's) and is deleted in turn: the record
    // is again a deleted file's, but not the one the scan found.
    NtfsImage edit(image, {.existing = true});
    // Added and deleted in one applied session. The new file takes the victim's record, which is
    // again a deleted file's record but with other contents.
    edit.AddFile("/newcomer.txt", PatternBytes(50, 20));
    edit.Delete("/newcomer.txt");
    edit.Apply();
    const auto before = ImageBytes(image);
    // The wipe sees that the record no longer matches the find and leaves every image byte as it
    // was.
    EXPECT_EQ(WipeFoundFile("C:\\Unknown Deleted Folder\\", "victim.txt"),
              NtfsWipeStatus::NotTheSameFile);
    EXPECT_EQ(ImageBytes(image), before);
    // Read before the rescan, which rebuilds the store. The rescan then finds newcomer.txt at this
    // same offset, showing the record really was taken.
    const auto victimOffset = StoreRecordOffset("C:\\Unknown Deleted Folder\\", "victim.txt");
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    EXPECT_EQ(StoreRecordOffset("C:\\", "newcomer.txt"), victimOffset);
}

TEST_F(NtfsVolumeTest, PassesOverDamagedRecordsOnDisk) {
    const fs::path image = CopyOfImage();
    ASSERT_TRUE(UseImage(image));
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    const auto layout = ReadNtfsImageLayout(image);
    // Absolute image byte of a find's record: MFT start plus its stored offset. If the store has
    // no entry, the expectation fails and offset 0 is used.
    const auto diskRecord = [&](const char* folder, const char* name) {
        const auto offset = StoreRecordOffset(folder, name);
        EXPECT_TRUE(offset) << name;
        return layout.mftByte + offset.value_or(0);
    };
    // Offset of the $DATA attribute (type 0x80) inside the scanned record, or 0 when there is
    // none.
    const auto dataOf = [&](const char* folder, const char* name) {
        const auto record = ntfstest::ScannedRecord(StoreRecordOffset(folder, name).value_or(1));
        const auto attributes = WalkAttributes(record, 0x80);
        EXPECT_TRUE(attributes && attributes->data) << name;
        return attributes ? attributes->data : 0;
    };
    const auto fileNameOf = [&](const char* folder, const char* name) {
        // The same walk also reports where the file-name attribute starts.
        const auto record = ntfstest::ScannedRecord(StoreRecordOffset(folder, name).value_or(1));
        const auto attributes = WalkAttributes(record, 0x80);
        return attributes ? attributes->fileName : 0;
    };
    // Every patch goes into this in-memory copy; it is written back once, after the last one.
    auto bytes = ImageBytes(image);
    const auto patch = [&](std::uint64_t at, std::uint64_t value, int width) {
        Put(bytes, at, value, width);
    };
    // Zero attribute length; an update-sequence count out of range; a parent cycle.
    patch(diskRecord("C:\\docs\\", "resident.txt") + fileNameOf("C:\\docs\\", "resident.txt") + 4,
          0, 4);
    // The update-sequence count at 0x06 becomes 9, which does not fit the record.
    patch(diskRecord("C:\\docs\\", "contiguous.bin") + 0x06, 9, 2);
    const std::uint64_t exe = diskRecord("C:\\docs\\", "download.exe");
    const std::size_t exeName = fileNameOf("C:\\docs\\", "download.exe");
    // The file-name attribute's parent reference, 6 bytes at +0x18, is set to the record's own
    // number (image offset minus MFT start, over the record size), so the file is its own parent.
    patch(exe + exeName + 0x18, (exe - layout.mftByte) / layout.recordBytes, 6);
    // A record that claims 10 bytes in a run over the whole volume: only the 10 bytes are read.
    const std::uint64_t fragmented = diskRecord("C:\\docs\\", "fragmented.bin");
    const std::size_t fragmentedData = dataOf("C:\\docs\\", "fragmented.bin");
    std::vector<DataRun> runs;
    const auto fragmentedRecord = ntfstest::ScannedRecord(fragmented - layout.mftByte);
    // A non-resident attribute's run-list offset sits at +0x20 of its header.
    DecodeDataRuns(fragmentedRecord,
                   fragmentedData + Le16Of(fragmentedRecord, fragmentedData + 0x20), runs);
    ASSERT_FALSE(runs.empty());
    const std::uint64_t runList =
        fragmented + fragmentedData + Le16Of(fragmentedRecord, fragmentedData + 0x20);
    const std::uint64_t volumeClusters = bytes.size() / layout.clusterBytes;
    // New run header 0x42: 2 length bytes, then 4 offset bytes. It keeps the first run's start,
    // takes a length that reaches the volume's last cluster, and ends with a 0 terminator at +7.
    // For example, 2048 volume clusters and start 300 give length 1748.
    patch(runList, 0x42, 1);
    patch(runList + 1, volumeClusters - static_cast<std::uint64_t>(runs[0].startCluster), 2);
    patch(runList + 3, static_cast<std::uint64_t>(runs[0].startCluster), 4);
    patch(runList + 7, 0, 1);
    // Data size (+0x30) and initialized size (+0x38) both become 10, so only 10 bytes of the huge
    // run count.
    patch(fragmented + fragmentedData + 0x30, 10, 8);
    patch(fragmented + fragmentedData + 0x38, 10, 8);
    // A run list that runs past its attribute; a run that starts outside the volume.
    const std::uint64_t sparse = diskRecord("C:\\docs\\", "sparse.bin");
    const std::size_t sparseData = dataOf("C:\\docs\\", "sparse.bin");
    const std::uint32_t sparseLength =
        Le16Of(ntfstest::ScannedRecord(sparse - layout.mftByte), sparseData + 4);
    // The run list is moved to the attribute's last byte. The 0x44 header there announces 4 length
    // and 4 offset bytes that lie past the attribute's end.
    patch(sparse + sparseData + 0x20, sparseLength - 1, 2);
    patch(sparse + sparseData + sparseLength - 1, 0x44, 1);
    const std::uint64_t large = diskRecord("C:\\docs\\", "large.txt");
    const std::size_t largeData = dataOf("C:\\docs\\", "large.txt");
    std::uint32_t largeRuns =
        Le16Of(ntfstest::ScannedRecord(large - layout.mftByte), largeData + 0x20);
    // Run 0x31: 1 length byte (1 cluster), then 3 offset bytes 00 00 10, which is cluster 0x100000
    // (1048576), far past this small volume. The final 00 ends the list.
    for (std::uint8_t b : {0x31, 0x01, 0x00, 0x00, 0x10, 0x00})
        patch(large + largeData + largeRuns++, b, 1);
    WriteImageBytes(image, bytes);

    // The three records with broken structure are dropped, while an undamaged one (README) is
    // still found.
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    EXPECT_TRUE(ResultStore->ReadString("C:\\docs\\", "resident.txt").empty());
    EXPECT_TRUE(ResultStore->ReadString("C:\\docs\\", "contiguous.bin").empty());
    EXPECT_TRUE(ResultStore->ReadString("C:\\docs\\", "download.exe").empty());
    EXPECT_FALSE(ResultStore->ReadString("C:\\docs\\", "README").empty());

    const auto tiny = UndeleteFile("C:\\docs\\", "fragmented.bin", 1, m_work.Path(), {});
    EXPECT_EQ(tiny.status, RestoreStatus::Restored);
    const auto& original = s_files.at("/docs/fragmented.bin");
    // Exactly the first 10 bytes of the original come back, as the patched data size says.
    EXPECT_EQ(ReadFileBytes(tiny.written),
              std::vector<std::uint8_t>(original.begin(), original.begin() + 10));
    // Neither has a byte of data (the run list ends early; the data lies off the volume): not
    // restored, and no empty file passes for one.
    const auto shortened = UndeleteFile("C:\\docs\\", "sparse.bin", 1, m_work.Path(), {});
    EXPECT_TRUE(shortened.problems.shortened);
    const auto outside = UndeleteFile("C:\\docs\\", "large.txt", 1, m_work.Path(), {});
    EXPECT_TRUE(outside.problems.beyondVolume);
    // Both fail the same way: NotRestored with NoReadableData and no written path.
    for (const auto& outcome : {shortened, outside}) {
        EXPECT_EQ(outcome.status, RestoreStatus::NotRestored);
        EXPECT_EQ(outcome.failure, RestoreFailure::NoReadableData);
        EXPECT_TRUE(outcome.written.empty());
    }
    // No partial output named after sparse.bin was left in the folder.
    for (const auto& entry : fs::directory_iterator(m_work.Path()))
        EXPECT_EQ(entry.path().filename().string().find("sparse.bin"), std::string::npos);
}

TEST_F(NtfsVolumeTest, RefusesAnMftThatDisagreesWithTheBootSectorOrTheVolume) {
    struct Damage {
        const char* name;
        std::size_t bootOffset;
        std::uint8_t value;
    };
    // Boot-sector byte 0x40 gives the MFT record size. A negative value n means 2^-n bytes, so
    // 0xF4 (-12) claims 4096 and 0xF7 (-9) claims 512, each differing from what record 0 actually
    // is.
    for (const Damage& damage : {Damage{"record_size_4096_against_record_0", 0x40, 0xF4},
                                 Damage{"record_size_512_against_record_0", 0x40, 0xF7}}) {
        const fs::path image = CopyOfImage();
        {
            std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(damage.bootOffset));
            file.put(static_cast<char>(damage.value));
        }
        platform::DriveTable::DetachAll();
        platform::DriveTable::AttachImage(image.string(), "C:");
        ASSERT_EQ(DetectFileSystem("C:"), 64) << damage.name;
        // The boot sector still reads as geometry; only the MFT run list is refused, and the
        // refusal leaves it empty.
        ASSERT_TRUE(ReadNtfsGeometry()) << damage.name;
        EXPECT_FALSE(ReadMftRunList()) << damage.name;
        EXPECT_TRUE(Geometry.MftRunList.empty()) << damage.name;
    }
}

TEST_F(NtfsVolumeTest, ScansWhatTheDeviceHoldsOfAnMftPastItsEndAndWarns) {
    // Extra runs placed at the volume's end, partly or wholly past it, stand for a device that
    // cannot hold them; the record loop runs beside the load and must agree with a whole load.
    ASSERT_TRUE(UseImage(s_image));
    const auto clusters = static_cast<std::int64_t>(CurrentVolumeBytes() / NtfsClusterBytes());
    const std::vector<MftExtent> runs = Geometry.MftRunList;
    const std::uint64_t mftBytes = ImageBytesOf(runs);
    const auto recordsIn = [](std::uint64_t clusterCount) {
        return clusterCount * NtfsClusterBytes() / Geometry.BytesPerRecordMFT;
    };
    struct Case {
        const char* name;
        MftExtent extra;
        std::uint64_t loadedClusters;
        std::uint64_t lostClusters;
    };
    // First case: 4 clusters from clusters - 2, so 2 lie on the device and 2 past its end. Second
    // case: 3 clusters starting 8 past the end, none loadable, all 3 lost.
    for (const Case& c : {Case{"half past the end", {clusters - 2, 4}, 2, 2},
                          Case{"wholly past the end", {clusters + 8, 3}, 0, 3}}) {
        // Reset from the saved list each time, so the extra runs of one case do not carry into the
        // next.
        Geometry.MftRunList = runs;
        Geometry.MftRunList.push_back(c.extra);
        FolderTree tree;
        const MftScanResult result = ScanMft("*", tree, {});
        EXPECT_EQ(result.outcome, MftScanOutcome::Finished) << c.name;
        EXPECT_EQ(DeletedFound, static_cast<std::int64_t>(s_files.size())) << c.name;
        // Scanned records are the MFT's records plus those in the loadable extra clusters, minus
        // one. The lost clusters' records are counted as unreadable.
        EXPECT_EQ(FilesScanned, static_cast<std::int64_t>(
                                    (mftBytes + c.loadedClusters * NtfsClusterBytes()) /
                                    static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT)) -
                                    1)
            << c.name;
        EXPECT_EQ(result.unreadableRecords, recordsIn(c.lostClusters)) << c.name;
        EXPECT_NE(result.warning.find("past the end of the device"), std::string::npos) << c.name;
    }

    // Stop at the first step: what was loaded stays usable, nothing past it.
    Geometry.MftRunList = runs;
    FolderTree tree;
    StepHooks stopAtOnce;
    // keepGoing returning false at once gives Stopped with no finds.
    stopAtOnce.keepGoing = [] { return false; };
    EXPECT_EQ(ScanMft("*", tree, stopAtOnce).outcome, MftScanOutcome::Stopped);
    EXPECT_EQ(DeletedFound, 0);

    // An image cut short inside its MFT: the run list stands, and the scan says why it finds
    // nothing instead of a silent "found 0".
    const fs::path cut = CopyOfImage();
    // The image ends 4 records into the MFT. Attaching still succeeds, so the run list comes from
    // the boot sector and record 0.
    fs::resize_file(cut, ReadNtfsImageLayout(cut).mftByte + 4 * Geometry.BytesPerRecordMFT);
    ASSERT_TRUE(UseImage(cut));
    const MftScanResult cutScan = ScanMft("*", tree, {});
    EXPECT_EQ(cutScan.outcome, MftScanOutcome::Finished);
    EXPECT_EQ(DeletedFound, 0);
    EXPECT_GT(cutScan.unreadableRecords, 0u);
    EXPECT_FALSE(cutScan.warning.empty());
}

TEST_F(NtfsVolumeTest, PreviewShowsTextOrWritesAPrivateFile) {
    ASSERT_TRUE(UseImage(s_image));
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    const fs::path temp = m_work / "Temp";

    // A resident file is shown as text, with its size in bytes and whole kilobytes (300 bytes is 0
    // kb).
    const auto resident = PreviewFoundFile("C:\\docs\\", "resident.txt", temp);
    EXPECT_EQ(resident.kind, NtfsPreviewKind::Text);
    EXPECT_EQ(resident.summary, "File resident.txt, size 300 b (0 kb).");

    const auto large = PreviewFoundFile("C:\\docs\\", "large.txt", temp);
    EXPECT_EQ(large.kind, NtfsPreviewKind::Text);
    const auto& largeBytes = s_files.at("/docs/large.txt");
    // Only the first cluster of a large text file is shown.
    EXPECT_EQ(large.text, PreviewBytesText(std::span(largeBytes).first(NtfsClusterBytes()), true));

    const auto small = PreviewFoundFile("C:\\packed\\", "text.txt", temp);
    ASSERT_EQ(small.kind, NtfsPreviewKind::File);
    // Written to Temp as "Preview" plus the upper-cased extension. The folder gets 0700 and the
    // file 0600 permissions.
    EXPECT_EQ(small.file, temp / "Preview.TXT");
    EXPECT_FALSE(small.openFolder);
    EXPECT_EQ(ReadFileBytes(small.file), s_files.at("/packed/text.txt"));
    EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(small.file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const auto program = PreviewFoundFile("C:\\docs\\", "download.exe", temp);
    ASSERT_EQ(program.kind, NtfsPreviewKind::File);
    EXPECT_EQ(program.file, temp / "Preview.EXE");
    // An .exe is written out too, but marked so that its folder is opened instead of the file.
    EXPECT_TRUE(program.openFolder);
    EXPECT_EQ(ReadFileBytes(program.file), s_files.at("/docs/download.exe"));
    // A name with no find cannot be previewed.
    EXPECT_EQ(PreviewFoundFile("C:\\docs\\", "nothing", temp).kind, NtfsPreviewKind::Impossible);

    // A script named like a picture, and a file without extension: the folder opens instead.
    const auto script = PreviewFoundFile("C:\\docs\\", "holiday.jpg", temp);
    ASSERT_EQ(script.kind, NtfsPreviewKind::File);
    EXPECT_TRUE(script.openFolder);
    const auto bare = PreviewFoundFile("C:\\docs\\", "notes", temp);
    ASSERT_EQ(bare.kind, NtfsPreviewKind::File);
    // No extension gives a bare "Preview" name, and the folder is opened.
    EXPECT_EQ(bare.file, temp / "Preview");
    EXPECT_TRUE(bare.openFolder);
    // No file written into Temp has an exec bit or any group or other permission.
    for (const auto& entry : fs::directory_iterator(temp)) {
        const auto permissions = fs::status(entry.path()).permissions();
        EXPECT_EQ(permissions &
                      (fs::perms::owner_exec | fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none)
            << entry.path();
    }
}

// Not part of the fixture: it builds its own volume and detaches it at its end.
TEST(NtfsLargeGeometryTest, WorksWith4096ByteSectorsAnd64KiBClusters) {
    if (!HaveTool("mkntfs"))
        GTEST_SKIP() << "ntfs-3g missing";
    TempDir dir;
    NtfsImage image(dir / "large.img",
                    {.sizeBytes = 64u << 20, .sectorBytes = 4096, .clusterBytes = 65536});
    const auto small = PatternBytes(700, 30);
    const auto big = PatternBytes(300000, 31);
    image.MakeFolder("/d");
    image.AddFile("/d/small.txt", small);
    image.AddFile("/d/big.bin", big);
    image.Delete("/d/small.txt");
    image.Delete("/d/big.bin");
    image.Apply();
    // Set here because this plain test has no SetUp doing it.
    WorkingTablesFolder = dir.Path().string();
    ASSERT_TRUE(UseImage(image.Path()));
    EXPECT_EQ(Geometry.BytesPerSector, 4096);
    EXPECT_EQ(Geometry.SectorPerCluster, 16);
    EXPECT_EQ(Geometry.BytesPerRecordMFT, 4096);
    ASSERT_EQ(ScanAll(), MftScanOutcome::Finished);
    EXPECT_EQ(DeletedFound, 2);
    const auto restoredBig = UndeleteFile("C:\\d\\", "big.bin", 1, dir.Path(), {});
    // ImageBytes reads any file whole, so it serves to read the restored files too.
    EXPECT_EQ(ImageBytes(restoredBig.written), big);
    // The restores use 1 and 2 for this argument, as restores made one after another in this
    // document do.
    const auto restoredSmall = UndeleteFile("C:\\d\\", "small.txt", 2, dir.Path(), {});
    EXPECT_EQ(ImageBytes(restoredSmall.written), small);

    const auto offset = StoreRecordOffset("C:\\d\\", "big.bin");
    ASSERT_TRUE(offset);
    const auto before = ImageBytes(image.Path());
    EXPECT_EQ(WipeFoundFile("C:\\d\\", "big.bin"), NtfsWipeStatus::Wiped);
    const auto after = ImageBytes(image.Path());
    const auto recordAt =
        static_cast<std::ptrdiff_t>(ReadNtfsImageLayout(image.Path()).mftByte + *offset);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + recordAt, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + recordAt + 4096, before.end(),
                           after.begin() + recordAt + 4096));
    // With 4096-byte records, the wipe zeroes exactly those 4096 bytes and leaves every byte
    // around them unchanged.
    EXPECT_TRUE(std::all_of(after.begin() + recordAt, after.begin() + recordAt + 4096,
                            [](std::uint8_t b) { return b == 0; }));
    platform::DriveTable::DetachAll();
}

} // namespace
