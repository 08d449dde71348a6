// The FAT verbs of lazarine-cli end to end: find --json against fls on FAT12/16/32, restore --all
// byte for byte, browse, preview, restore, wipe with their errors, damaged volumes and a full
// restore folder.
#include "tests/support/FatFixture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace testsupport;

namespace {

// The image argument always comes before the verb and its own arguments.
CommandResult Cli(const std::filesystem::path& image, std::vector<std::string> args) {
    std::vector<std::string> argv{BuildBinary("lazarine-cli").string(), "--image", image.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

struct IntactFile {
    std::string volumePath;   // as written with mtools
    std::string restoredPath; // where restore --all puts it, below the target folder
    // The contents written before deletion; restore --all must give them back unchanged.
    std::vector<std::uint8_t> bytes;
};

// A small volume with deleted files in the root, a folder and a subfolder.
std::vector<IntactFile> FillVolume(FatImage& image) {
    image.MakeFolder("/docs");
    image.MakeFolder("/docs/old");
    // Each entry pairs the mtools path with the exact path restore --all must produce. README
    // comes back under its deleted short name with its first letter replaced and trailing blanks,
    // as the expected string spells it.
    const std::vector<IntactFile> files = {
        // Folders made in lower case come back in lower case, as the systems show them.
        {"/docs/Report 2005.doc", "docs/Report 2005.doc", PatternBytes(5000, 1)},
        {"/docs/old/Letter to Anna.txt", "docs/old/Letter to Anna.txt", PatternBytes(700, 2)},
        {"/Привет мир.txt", "Привет мир.txt", PatternBytes(1234, 3)},
        {"/README", "хEADME  ", PatternBytes(90, 4)},
    };
    for (const auto& file : files)
        image.AddFile(file.volumePath, file.bytes);
    // keep.txt stays live, so /docs itself is never deleted and its deleted files stay in a live
    // folder.
    image.AddFile("/docs/keep.txt", PatternBytes(300, 5));
    // An empty file is added and deleted. It gets its own report line but is not counted among the
    // four restored files, and no file is created for it.
    image.AddFile("/docs/EMPTY.TXT", {});
    for (const auto& file : files)
        image.Delete(file.volumePath);
    image.Delete("/docs/EMPTY.TXT");
    return files;
}

// The parameter is the FAT width in bits: 12, 16 or 32.
class FatCliAcrossTypes : public ::testing::TestWithParam<int> {};

TEST_P(FatCliAcrossTypes, FindListsWhatFlsListsAndRestoreAllReproducesTheFiles) {
    for (const char* tool : {"mkfs.fat", "mcopy", "fls"}) {
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    }
    TempDir dir;
    FatImage image(dir / "vol.img", {GetParam(), 0, 1, 0});
    const auto files = FillVolume(image);

    const auto found = Cli(image.Path(), {"--json", "find", "C:"});
    ASSERT_EQ(found.exitCode, 0) << found.errors;
    // stdout is parsed as one JSON array; any other shape fails the assert below.
    const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(found.output));
    ASSERT_TRUE(json.isArray()) << found.output;
    ComparableListing ours;
    std::set<std::string> folders;
    for (const auto& value : json.array()) {
        const auto find = value.toObject();
        folders.insert(find["folder"].toString().toStdString());
        // Every find must carry all of these FAT entry fields, whatever the FAT width.
        for (const char* field : {"folder", "name", "attr", "date", "time", "size", "firstCluster",
                                  "dirSector", "entryOffset", "lfnCount"})
            EXPECT_TRUE(find.contains(field)) << field;
        // Nothing was written after the deletions.
        EXPECT_EQ(find["state"].toString(), "intact") << find["name"].toString().toStdString();
        // Turns the folder into fls's form. "C:\docs\old\": substr(3) gives "docs\old\", pop_back
        // gives "docs\old", and the replace gives "docs/old". The root "C:\" becomes "", which is
        // skipped by the empty check.
        std::string folder = find["folder"].toString().toStdString().substr(3);
        if (!folder.empty())
            folder.pop_back();
        std::replace(folder.begin(), folder.end(), '\\', '/');
        ours[ComparableKey(folder, find["name"].toString().toStdString())] =
            static_cast<std::uint64_t>(find["size"].toDouble());
    }
    // The map of folder/name keys to sizes must equal what fls reports for deleted files in live
    // folders: same entries, same sizes.
    EXPECT_EQ(ours, FlsDeletedInLiveFolders(image.Path()));
    // Folders show in the case the systems show them.
    EXPECT_EQ(folders, (std::set<std::string>{"C:\\", "C:\\docs\\", "C:\\docs\\old\\"}));

    // Nothing was written after the deletions, so a filter on overwritten and partial must give an
    // empty array.
    const auto none = Cli(image.Path(), {"--json", "find", "C:", "--state", "overwritten,partial"});
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(none.output)).array().size(), 0);
    // An unknown state name is a usage error, exit 2.
    EXPECT_EQ(Cli(image.Path(), {"find", "C:", "--state", "whole"}).exitCode, 2);

    const auto target = dir / "restored";
    const auto report = dir / "report.jsonl";
    const auto restored = Cli(image.Path(), {"restore", "C:", "--to", target.string(), "--report",
                                             report.string(), "--all"});
    EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    EXPECT_NE(restored.output.find("4 file(s) restored !"), std::string::npos) << restored.output;
    for (const auto& file : files)
        EXPECT_EQ(ReadFileBytes(target / file.restoredPath), file.bytes) << file.restoredPath;
    // The report's hashes are those of the files as restored; the totals come last.
    std::ifstream lines(report);
    std::vector<QJsonObject> entries;
    for (std::string line; std::getline(lines, line);)
        entries.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    ASSERT_EQ(entries.size(), 6u); // four files, the empty one, the totals
    int hashed = 0;
    for (const QJsonObject& entry : entries) {
        // Only entries whose outcome is "restored" have a target to hash. The empty file's entry
        // and the totals line are skipped.
        if (entry["outcome"] != "restored")
            continue;
        const auto bytes = ReadFileBytes(entry["target"].toString().toStdString());
        // Hashes the file as it is now on disk. toHex gives lowercase hex, which is compared with
        // the report's string as Latin-1 bytes.
        const auto sha256 =
            QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<qsizetype>(bytes.size())),
                                     QCryptographicHash::Sha256)
                .toHex();
        EXPECT_EQ(entry["sha256"].toString().toLatin1(), sha256);
        ++hashed;
    }
    // Exactly the four non-empty files were hashed, matching the restored total on the last line.
    EXPECT_EQ(hashed, 4);
    EXPECT_EQ(entries.back()["totals"].toObject()["restored"].toInt(), 4);
    // The empty file's deleted name must not appear as a file in the target.
    EXPECT_FALSE(std::filesystem::exists(target / "docs" / "хMPTY.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Types, FatCliAcrossTypes, ::testing::Values(12, 16, 32),
                         [](const auto& testInfo) {
                             return "fat" + std::to_string(testInfo.param);
                         });

TEST(FatCli, BrowsePreviewRestoreAndWipeOneFolder) {
    for (const char* tool : {"mkfs.fat", "mcopy", "fls"}) {
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    }
    TempDir dir;
    FatImage image(dir / "vol.img", {16, 0, 1, 0});
    image.MakeFolder("/docs");
    image.AddFile("/docs/Read me first.txt",
                  {'h', 'e', 'l', 'l', 'o', '\n', 'w', 'o', 'r', 'l', 'd'});
    image.AddFile("/docs/Second one.txt", PatternBytes(2000, 1));
    image.Delete("/docs/Read me first.txt");
    image.Delete("/docs/Second one.txt");

    // The folder was made as /docs but is given as \DOCS, so the lookup must accept a backslash
    // and upper case.
    const auto listed = Cli(image.Path(), {"browse", "C:", "\\DOCS"});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    EXPECT_NE(listed.output.find("Read me first.txt"), std::string::npos);
    const auto missing = Cli(image.Path(), {"browse", "C:", "/nowhere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.errors.find("Folder not found !"), std::string::npos);

    const auto preview = Cli(image.Path(), {"preview", "C:", "/DOCS", "Read me first.txt"});
    EXPECT_EQ(preview.exitCode, 0) << preview.errors;
    // The first line states the name and size. 11 bytes rounds down to 0 kb.
    EXPECT_EQ(preview.output.substr(0, preview.output.find('\n')),
              "File Read me first.txt, Size 11 b (0 kb).");
    // The file holds "hello\nworld", yet the preview must contain "hello world", so the line break
    // shows as a space.
    EXPECT_NE(preview.output.find("hello world"), std::string::npos);

    const auto target = dir / "out";
    // Restoring the same file twice into one folder must not overwrite: the second copy gets "
    // (2)" before its extension.
    for (int i = 0; i < 2; ++i) {
        const auto restored = Cli(
            image.Path(), {"restore", "C:", "--to", target.string(), "/DOCS", "Second one.txt"});
        EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    }
    EXPECT_EQ(ReadFileBytes(target / "Second one.txt"), PatternBytes(2000, 1));
    EXPECT_EQ(ReadFileBytes(target / "Second one (2).txt"), PatternBytes(2000, 1));

    // restore without --to is a usage error, exit 2.
    EXPECT_EQ(Cli(image.Path(), {"restore", "C:", "/DOCS", "Second one.txt"}).exitCode, 2);
    const auto unknown = Cli(image.Path(), {"wipe", "C:", "/DOCS", "nothing.txt"});
    // Wiping a name that is not among the finds fails with exit 1.
    EXPECT_EQ(unknown.exitCode, 1);

    const auto wiped = Cli(image.Path(), {"wipe", "C:", "/DOCS", "Read me first.txt"});
    EXPECT_EQ(wiped.exitCode, 0) << wiped.errors;
    EXPECT_NE(wiped.output.find("1 file(s) wiped !"), std::string::npos);
    const auto after = Cli(image.Path(), {"browse", "C:", "/DOCS"});
    EXPECT_EQ(after.output.find("Read me first.txt"), std::string::npos);
    EXPECT_NE(after.output.find("Second one.txt"), std::string::npos);
    // fls confirms the wipe removed the entry itself: only Second one.txt is still seen as
    // deleted.
    const auto deleted = FlsDeleted(image.Path());
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].path, "docs/Second one.txt");
}

// Total bytes of the files below `folder`.
std::uint64_t BytesBelow(const std::filesystem::path& folder) {
    // Sums the sizes of regular files only, recursively; folders add nothing.
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            total += entry.file_size();
    }
    return total;
}

TEST(FatCli, DamagedVolumesSayWhatIsWrongAndNeverEndAsSuccess) {
    for (const char* tool : {"mkfs.fat", "mcopy"}) {
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    }
    TempDir dir;
    FatImage image(dir / "vol.img", {16, 0, 1, 0});
    for (int i = 0; i < 8; ++i)
        image.AddFile("/F" + std::to_string(i) + ".BIN", PatternBytes(3000, i));
    for (int i = 0; i < 8; ++i)
        image.Delete("/F" + std::to_string(i) + ".BIN");
    // The layout is read after the deletions, but before any bytes are overwritten or the file is
    // cut.
    const auto layout = ReadFatImageLayout(image.Path());

    // Every deleted root entry claims 4 GiB: each is damage, and the output stays small.
    const std::uint64_t rootByte = layout.firstFatByte + layout.fatCount * layout.fatBytes;
    // The FAT16 root directory starts after the FATs: first FAT byte plus FAT count times bytes
    // per FAT. Entries are 32 bytes, and offset 28 is the 4-byte size field, so entry i gets
    // 0xFFFFFFFF as its size.
    for (int i = 0; i < 8; ++i)
        image.Overwrite(rootByte + 32 * i + 28, {0xFF, 0xFF, 0xFF, 0xFF});
    const auto huge =
        Cli(image.Path(), {"restore", "C:", "--to", (dir / "huge").string(), "--all"});
    // Every file is damage: exit 1 with none restored.
    EXPECT_EQ(huge.exitCode, 1);
    EXPECT_NE(huge.output.find("0 file(s) restored !"), std::string::npos) << huge.output;
    EXPECT_NE(huge.errors.find("its size or a part of its data lies beyond the volume"),
              std::string::npos);
    // Restore must not try to write 4 GiB per file; at most 512 bytes per file, 4096 bytes in
    // total, may reach disk.
    EXPECT_LE(BytesBelow(dir / "huge"), 8u * 512);

    // Cut short inside the FATs: nothing can be listed, and the tool says why.
    std::filesystem::resize_file(image.Path(), layout.firstFatByte + 512);
    const auto found = Cli(image.Path(), {"find", "C:"});
    EXPECT_EQ(found.exitCode, 1);
    EXPECT_NE(found.errors.find("FATs lie past the end of the device"), std::string::npos)
        << found.errors;
    // The summary line is still printed, with a count of 0.
    EXPECT_NE(found.errors.find("Deleted file(s) found 0"), std::string::npos);
}

TEST(FatCli, ARestoreIntoAFullFolderEndsAtTheFirstFailureWithTheSystemsMessage) {
    for (const char* tool : {"mkfs.fat", "mcopy"}) {
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    }
    TempDir dir;
    // A 64 KiB tmpfs. Six 20 KiB files need 120 KiB, so the first three fit, using 60 KiB, and the
    // fourth runs out of space.
    const SmallTmpfs full(dir / "full", 64 * 1024);
    if (!full.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    FatImage image(dir / "vol.img", {16, 0, 1, 0});
    for (int i = 0; i < 6; ++i)
        image.AddFile("/F" + std::to_string(i) + ".BIN", PatternBytes(20 * 1024, i));
    for (int i = 0; i < 6; ++i)
        image.Delete("/F" + std::to_string(i) + ".BIN");

    const auto restored =
        Cli(image.Path(), {"restore", "C:", "--to", (dir / "full").string(), "--all"});
    EXPECT_EQ(restored.exitCode, 1);
    EXPECT_NE(restored.errors.find("No space left on device"), std::string::npos)
        << restored.errors;
    EXPECT_NE(restored.output.find("3 file(s) restored !"), std::string::npos) << restored.output;
    // 6 files, 3 restored, 1 failed, so 2 are never started.
    EXPECT_NE(restored.errors.find("2 file(s) not started"), std::string::npos);
    // Three whole files; the one that failed leaves nothing, under its name or any other.
    std::size_t files = 0;
    // Every file left must be whole, and there must be exactly three: the one that failed leaves
    // no partial file behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "full")) {
        ++files;
        EXPECT_EQ(entry.file_size(), 20u * 1024) << entry.path();
    }
    EXPECT_EQ(files, 3u);
}

} // namespace
