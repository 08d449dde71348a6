// lazarine-cli on NTFS volumes made with libntfs-3g: find --json against fls, restore --all
// byte for byte, wipe, preview, and the one-line errors.
#include "tests/support/NtfsFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Prepends the built lazarine-cli binary and "--image <image>", so each test passes only the
// global flags and subcommand, for example {"--json", "find", "C:", ...}.
CommandResult Cli(const fs::path& image, std::vector<std::string> args) {
    args.insert(args.begin(), {BuildBinary("lazarine-cli").string(), "--image", image.string()});
    return RunCommand(args);
}

// SetUp builds a fresh NTFS image for each test in m_dir, with five deleted files in m_files and
// one live file, so the tests run in any order.
class NtfsCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both sleuthkit (fls, used as the reference lister) and ntfs-3g (mkntfs, used to build
        // the image) are needed, so the test is skipped if either is absent.
        if (!HaveTool("fls") || !HaveTool("mkntfs"))
            GTEST_SKIP() << "sleuthkit or ntfs-3g missing";
        // 8u << 20 is 8 MiB, the image size.
        NtfsImage image(m_dir / "ntfs.img", {.sizeBytes = 8u << 20});
        image.MakeFolder("/docs");
        image.MakeFolder("/docs/deep");
        image.MakeFolder("/packed");
        // Making /packed compressed before adding files means notes.txt, 80000 copies of 'n', is
        // stored compressed, so restore and preview must decompress it.
        image.CompressFolder("/packed");
        // The five files that are deleted below; the Cyrillic name exercises non-ASCII names in
        // find, restore and the mask.
        m_files = {{"/docs/small.txt", PatternBytes(200, 1)},
                   {"/docs/deep/photo.jpg", PatternBytes(90000, 2)},
                   {"/packed/notes.txt", std::vector<std::uint8_t>(80000, 'n')},
                   {"/top.bin", PatternBytes(5000, 3)},
                   {"/docs/Отчёт.doc", PatternBytes(3000, 4)}};
        for (const auto& [path, bytes] : m_files)
            image.AddFile(path, bytes);
        // kept.txt is added but never deleted and is not in m_files, so it must not count toward
        // deletedFound or the restored files.
        image.AddFile("/docs/kept.txt", PatternBytes(100, 5));
        for (const auto& [path, bytes] : m_files)
            image.Delete(path);
        image.Apply();
        m_image = image.Path();
    }

    // m_dir holds the image and every output folder a test writes.
    TempDir m_dir;
    fs::path m_image;
    // Maps the image path of each deleted file to its exact contents; std::map keeps the paths
    // sorted.
    std::map<std::string, std::vector<std::uint8_t>> m_files;
};

TEST_F(NtfsCliTest, FindJsonAgreesWithFls) {
    // "--json" comes before the subcommand because it is a global flag.
    const auto result = Cli(m_image, {"--json", "find", "C:", "--mask", "*"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).object();
    // All five deleted files, and only they, must be reported; kept.txt is live.
    EXPECT_EQ(json["deletedFound"].toInt(), static_cast<int>(m_files.size()));
    EXPECT_GT(json["filesScanned"].toInt(), 60);
    std::map<std::string, QJsonObject> listed;
    for (const auto& value : json["files"].toArray()) {
        const QJsonObject file = value.toObject();
        // The key joins folder and name, for example "C:\docs\" + "small.txt" becomes
        // "C:\docs\small.txt", the same form built from fls paths below.
        listed[(file["folder"].toString() + file["name"].toString()).toStdString()] = file;
        // Each reported record offset must fall on a 1024-byte boundary.
        EXPECT_EQ(file["recordOffset"].toInteger() % 1024, 0);
        EXPECT_FALSE(file["date"].toString().isEmpty());
        EXPECT_FALSE(file["time"].toString().isEmpty());
    }
    int compared = 0;
    for (const OracleEntry& entry : FlsDeleted(m_image)) {
        // Only regular files ("-/r") are compared, and entries under $OrphanFiles are skipped
        // because they have no real folder path.
        if (entry.type != "-/r" || entry.path.rfind("$OrphanFiles", 0) == 0)
            continue;
        std::string key = "C:\\" + entry.path;
        // fls gives "docs/deep/photo.jpg", which becomes "C:\docs\deep\photo.jpg" to match the
        // keys in listed.
        std::replace(key.begin(), key.end(), '/', '\\');
        ASSERT_TRUE(listed.count(key)) << key;
        EXPECT_EQ(listed[key]["size"].toInteger(), static_cast<qint64>(entry.size)) << key;
        ++compared;
    }
    // Exactly five fls entries must match, so fls and the tool agree on the full set of deleted
    // files.
    EXPECT_EQ(compared, static_cast<int>(m_files.size()));
}

TEST_F(NtfsCliTest, RestoreAllRecreatesTheFoldersByteForByte) {
    const fs::path out = m_dir / "out";
    auto result = Cli(m_image, {"restore", "C:", "--to", out.string(), "--all"});
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    // substr(1) drops the leading '/', so out / "docs/small.txt" is checked, and the folder tree
    // must be recreated under out.
    for (const auto& [path, bytes] : m_files)
        EXPECT_EQ(ReadFileBytes(out / path.substr(1)), bytes) << path;
    // Again into the same folder: nothing is overwritten, the copies get free names.
    result = Cli(m_image, {"restore", "C:", "--to", out.string(), "--all"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The second copy gets " (2)" before the extension, and the first copy stays intact beside it.
    EXPECT_EQ(ReadFileBytes(out / "docs" / "small (2).txt"), m_files["/docs/small.txt"]);
    EXPECT_EQ(ReadFileBytes(out / "docs" / "small.txt"), m_files["/docs/small.txt"]);

    // The folder name contains a space, so the target path must reach the tool as one argument.
    const fs::path docs = m_dir / "docs only";
    // With "*.doc" only Отчёт.doc is restored, still inside its docs folder, and top.bin is left
    // out.
    result = Cli(m_image, {"restore", "C:", "--to", docs.string(), "--all", "--mask", "*.doc"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(ReadFileBytes(docs / "docs" / "Отчёт.doc"), m_files["/docs/Отчёт.doc"]);
    EXPECT_FALSE(fs::exists(docs / "top.bin"));

    // Restores two named files from one folder; photo.jpg exists in that folder and missing.txt
    // does not.
    result = Cli(m_image, {"restore", "C:", "--to", (m_dir / "some").string(), "C:\\docs\\deep",
                           "photo.jpg", "missing.txt"});
    // Exit status 1 reports the missing name, yet the file that was found is still written.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("not among the deleted files found"), std::string::npos);
    // Files restored by name go straight into the target folder, with no folder tree above them.
    EXPECT_EQ(ReadFileBytes(m_dir / "some" / "photo.jpg"), m_files["/docs/deep/photo.jpg"]);
}

TEST_F(NtfsCliTest, WipeRemovesTheFileFromLaterScans) {
    // The folder is given with a forward slash here, and with backslashes in the preview test.
    auto result = Cli(m_image, {"wipe", "C:", "/docs", "small.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_NE(result.output.find("wiped"), std::string::npos);
    result = Cli(m_image, {"--json", "find", "C:", "--mask", "*"});
    EXPECT_EQ(result.output.find("small.txt"), std::string::npos);
    EXPECT_NE(result.output.find("photo.jpg"), std::string::npos);
    // A second wipe of the same file exits 1 because find no longer reports it.
    result = Cli(m_image, {"wipe", "C:", "/docs", "small.txt"});
    EXPECT_EQ(result.exitCode, 1);
}

TEST_F(NtfsCliTest, PreviewShowsTextOrNamesThePreviewFile) {
    auto result = Cli(m_image, {"preview", "C:", "\\docs", "small.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // rfind with position 0 checks that the output starts with this line; 200 bytes shows as "0
    // kb", so kilobytes are rounded down.
    EXPECT_EQ(result.output.rfind("File small.txt, size 200 b (0 kb).\n", 0), 0u);
    const fs::path temp = m_dir / "temp";
    // "packed" has no leading separator and still names the folder; the file is the compressed
    // one.
    result =
        Cli(m_image, {"--json", "preview", "C:", "packed", "notes.txt", "--temp", temp.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).object();
    EXPECT_EQ(json["kind"].toString(), "file");
    EXPECT_FALSE(json["openFolder"].toBool());
    // The preview file holds the decompressed bytes exactly.
    EXPECT_EQ(ReadFileBytes(temp / "Preview.TXT"), m_files["/packed/notes.txt"]);
}

TEST_F(NtfsCliTest, ErrorsAreOneLineAndNonZero) {
    struct ErrorCase {
        std::vector<std::string> args;
        int exitCode;
    };
    // Each misuse must exit 2, and the error output must be a single line.
    for (const ErrorCase& c :
         {ErrorCase{{"find", "C:", "--mask", "[a-"}, 2},
          ErrorCase{{"find", "C:", "--mask", "  "}, 2},
          ErrorCase{{"find", "C:", "--folder", "\\docs"}, 2},
          ErrorCase{{"restore", "C:", "--all"}, 2}, ErrorCase{{"wipe", "C:", "docs"}, 2},
          ErrorCase{{"browse", "C:", "docs"}, 2}}) {
        const auto result = Cli(m_image, c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << " " << c.args.back();
        // Counting '\n' in stderr makes sure the error fits on one line and has no usage text
        // after it.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
    // An image cut short inside its MFT: what was read is shown, with the reason it is not all.
    fs::resize_file(m_image, ReadNtfsImageLayout(m_image).mftByte + 4096);
    const auto result = Cli(m_image, {"--json", "find", "C:"});
    // A damaged volume still yields JSON with the records that were read, with exit status 1 and a
    // warning on stderr and in the JSON.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("lazarine-cli: warning: the volume is damaged"), std::string::npos)
        << result.errors;
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).object();
    EXPECT_NE(json["warning"].toString().indexOf("past the end of the device"), -1);
}

// Two deleted files of one name in one folder: each row, the numbered one too, acts on its file.
TEST(NtfsCliSameNameTest, EachRowRestoresAndWipesItsOwnFile) {
    if (!HaveTool("mkntfs"))
        GTEST_SKIP() << "ntfs-3g missing";
    TempDir dir;
    NtfsImage image(dir / "ntfs.img", {.sizeBytes = 8u << 20});
    image.MakeFolder("/v");
    const auto older = PatternBytes(3000, 1);
    const auto newer = PatternBytes(4000, 2);
    image.AddFile("/v/a.tx1", older);
    image.AddFile("/v/a.tx2", newer);
    image.Delete("/v/a.tx1");
    image.Delete("/v/a.tx2");
    image.Apply();
    // The two files are created under different names and renamed only after Apply, so two deleted
    // records with the same name "a.txt" sit in one folder.
    image.RenameEverywhere("a.tx1", "a.txt");
    image.RenameEverywhere("a.tx2", "a.txt");

    // The rows are "a (2).txt" and "a.txt"; each must restore its own record, the older 3000 bytes
    // for the numbered row and the newer 4000 bytes for the plain one.
    auto result = Cli(image.Path(), {"restore", "C:", "--to", (dir / "out").string(), "/v",
                                     "a (2).txt", "a.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_EQ(ReadFileBytes(dir / "out" / "a (2).txt"), older);
    EXPECT_EQ(ReadFileBytes(dir / "out" / "a.txt"), newer);

    // Wiping the numbered row must leave only the newer file, which the size check of 4000
    // confirms.
    result = Cli(image.Path(), {"wipe", "C:", "/v", "a (2).txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    result = Cli(image.Path(), {"--json", "find", "C:"});
    const QJsonArray files = QJsonDocument::fromJson(QByteArray::fromStdString(result.output))
                                 .object()["files"]
                                 .toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toObject()["name"].toString(), "a.txt");
    EXPECT_EQ(files[0].toObject()["size"].toInteger(), 4000);
}

// A deleted folder whose record is damaged (its update sequence array broken): its deleted files
// are listed under "Unknown Deleted Folder", the tool warns and ends with status 1.
TEST(NtfsCliDamageTest, FilesOfADamagedFolderRecordAreListedWithAWarning) {
    if (!HaveTool("mkntfs") || !HaveTool("fls"))
        GTEST_SKIP() << "sleuthkit or ntfs-3g missing";
    TempDir dir;
    NtfsImage image(dir / "ntfs.img", {.sizeBytes = 8u << 20});
    image.MakeFolder("/gone");
    image.AddFile("/gone/a.txt", PatternBytes(3000, 1));
    image.AddFile("/gone/b.txt", PatternBytes(3000, 2));
    image.Delete("/gone/a.txt");
    image.Delete("/gone/b.txt");
    image.Delete("/gone");
    image.Apply();
    // fls -d lists deleted entries; in the "gone" line, the text between the last space before the
    // tab and the next colon is passed to RecordNumberOf to get the folder's MFT record number.
    const CommandResult listing = RunCommand({"fls", "-d", image.Path().string()});
    const auto line = listing.output.find("\tgone");
    ASSERT_NE(line, std::string::npos) << listing.output;
    const auto start = listing.output.rfind(' ', line) + 1;
    const std::uint64_t folderRecord =
        RecordNumberOf(listing.output.substr(start, listing.output.find(':', start) - start));
    const auto layout = ReadNtfsImageLayout(image.Path());
    auto bytes = image.Bytes();
    // Changing the header's count makes the update sequence array disagree with the record, so the
    // folder record can no longer be read.
    bytes[layout.RecordByte(folderRecord) + 0x06] = 9; // the array's count
    WriteFileBytes(image.Path(), bytes);

    // The scan must still finish, report exit status 1 and warn about the folder record.
    const auto result = Cli(image.Path(), {"--json", "find", "C:"});
    EXPECT_EQ(result.exitCode, 1) << result.errors;
    EXPECT_NE(result.errors.find("folder record is damaged"), std::string::npos) << result.errors;
    std::vector<std::string> listed;
    for (const auto& file : QJsonDocument::fromJson(QByteArray::fromStdString(result.output))
                                .object()["files"]
                                .toArray())
        listed.push_back(file.toObject()["folder"].toString().toStdString() + "|" +
                         file.toObject()["name"].toString().toStdString());
    // Both files are listed under the placeholder folder, in the order a then b.
    EXPECT_EQ(listed, (std::vector<std::string>{"C:\\Unknown Deleted Folder\\|a.txt",
                                                "C:\\Unknown Deleted Folder\\|b.txt"}));
}

} // namespace
