// lazarine-cli on disk image containers made from raw FAT and NTFS fixtures: the same finds and
// the same restored bytes as the raw image, damaged containers reported, never written.
#include "tests/support/FatFixture.h"
#include "tests/support/ImageContainers.h"
#include "tests/support/NtfsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

CommandResult Cli(const fs::path& image, std::vector<std::string> args) {
    // The image argument goes right after the binary, before the verb.
    args.insert(args.begin(), {BuildBinary("lazarine-cli").string(), "--image", image.string()});
    return RunCommand(args);
}

// Every file under `folder`, by its path relative to it.
std::map<std::string, std::vector<std::uint8_t>> FilesUnder(const fs::path& folder) {
    // Keys are paths relative to folder, so a raw and a container restore into different folders
    // compare equal.
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path());
    }
    return files;
}

struct Outcome {
    std::string finds;
    // Both fields are compared whole between the raw image and its container.
    std::map<std::string, std::vector<std::uint8_t>> restored;
};

Outcome FindAndRestore(const fs::path& image, const fs::path& target) {
    // --mask "*" lists every deleted file, so the whole JSON text can be compared between raw and
    // container.
    const auto found = Cli(image, {"--json", "find", "C:", "--mask", "*"});
    EXPECT_EQ(found.exitCode, 0) << found.errors;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    const auto restored = Cli(image, {"restore", "C:", "--to", target.string(), "--all"});
    EXPECT_EQ(restored.exitCode, 0) << restored.output << restored.errors;
    return {found.output, FilesUnder(target)};
}

// One raw FAT16 and one raw NTFS volume with deleted files in folders, made once.
class RawVolumes {
public:
    RawVolumes() {
        // FAT16 with one sector per cluster, so the 70000- and 300000-byte files span many
        // clusters.
        FatImage fat(m_dir / "fat.img", {.fatBits = 16, .sectorsPerCluster = 1});
        fat.MakeFolder("/docs");
        fat.AddFile("/docs/report.doc", PatternBytes(70000, 1));
        fat.AddFile("/photo.jpg", PatternBytes(300000, 2));
        fat.AddFile("/docs/kept.txt", PatternBytes(100, 3));
        fat.Delete("/docs/report.doc");
        fat.Delete("/photo.jpg");
        m_fat = fat.Path();
        // Each NTFS file, the small one too, is deleted, so three finds come from NTFS.
        NtfsImage ntfs(m_dir / "ntfs.img", {.sizeBytes = 8u << 20});
        ntfs.MakeFolder("/docs");
        ntfs.AddFile("/docs/report.doc", PatternBytes(70000, 4));
        ntfs.AddFile("/photo.jpg", PatternBytes(300000, 5));
        ntfs.AddFile("/docs/small.txt", PatternBytes(300, 6));
        ntfs.Delete("/docs/report.doc");
        ntfs.Delete("/photo.jpg");
        ntfs.Delete("/docs/small.txt");
        // Apply is called after the last change and before the path is taken.
        ntfs.Apply();
        m_ntfs = ntfs.Path();
    }
    const fs::path& Fat() const { return m_fat; }
    const fs::path& Ntfs() const { return m_ntfs; }

private:
    TempDir m_dir;
    fs::path m_fat;
    fs::path m_ntfs;
};

class ImageFormatsCliTest : public ::testing::TestWithParam<ContainerKind> {
protected:
    // Builds both volumes once for every container kind. When a tool is missing, s_volumes stays
    // null and each test skips in SetUp.
    static void SetUpTestSuite() {
        if (HaveContainerTools() && HaveTool("mkfs.fat") && HaveTool("mkntfs"))
            s_volumes = new RawVolumes;
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the volumes were never
        // built.
        delete s_volumes;
        s_volumes = nullptr;
    }
    void SetUp() override {
        if (!s_volumes)
            GTEST_SKIP() << "qemu-img, ewf-tools, dosfstools or ntfs-3g missing";
    }

    static RawVolumes* s_volumes;
    TempDir m_dir;
};

RawVolumes* ImageFormatsCliTest::s_volumes = nullptr;

TEST_P(ImageFormatsCliTest, FindsAndRestoredBytesMatchTheRawImage) {
    for (const fs::path& raw : {s_volumes->Fat(), s_volumes->Ntfs()}) {
        SCOPED_TRACE(raw.filename().string());
        const std::string stem = raw.stem().string();
        // The raw image's finds and restored files are the reference the container must equal.
        const Outcome expected = FindAndRestore(raw, m_dir / (stem + "-raw"));
        const fs::path container = MakeContainer(raw, GetParam(), m_dir / stem);
        const Outcome actual = FindAndRestore(container, m_dir / (stem + "-container"));
        EXPECT_EQ(actual.finds, expected.finds);
        EXPECT_EQ(actual.restored.size(), expected.restored.size());
        // Compared with EXPECT_TRUE, so a mismatch reports false instead of printing both byte
        // maps.
        EXPECT_TRUE(actual.restored == expected.restored);
        // At least two files must be restored, so that equal but empty outcomes cannot pass.
        EXPECT_GE(expected.restored.size(), 2u);
        // Wiping would leave the container's own tables and checksums wrong: refused, and why.
        if (GetParam() != ContainerKind::SplitRaw) {
            // Saves the container's bytes; after the refused wipe it must be byte-identical.
            const auto before = ReadFileBytes(container);
            // A deleted 8.3 name has lost its first letter on FAT.
            const std::string name = raw == s_volumes->Fat() ? "хhoto.jpg" : "photo.jpg";
            const auto wipe = Cli(container, {"wipe", "C:", "/", name});
            EXPECT_EQ(wipe.exitCode, 1);
            EXPECT_NE((wipe.output + wipe.errors).find("checksums and tables"), std::string::npos)
                << wipe.output << wipe.errors;
            EXPECT_TRUE(ReadFileBytes(container) == before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageFormatsCliTest, ::testing::ValuesIn(AllContainerKinds()),
                         [](const auto& testInfo) { return ContainerName(testInfo.param); });

// A FAT12 volume whose one deleted file fills nearly all of it, so that every segment of the
// container, the last one too, holds some of the file's data.
class DamagedImageCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveContainerTools() || !HaveTool("mkfs.fat"))
            GTEST_SKIP() << "qemu-img, ewf-tools or dosfstools missing";
        // A 4 MiB FAT12 volume holding a 4100000-byte file, so the deleted data reaches every
        // segment.
        FatImage fat(m_dir / "fat.img", {.fatBits = 12, .sizeBytes = 4u << 20});
        m_file = PatternBytes(4100000, 7);
        fat.AddFile("/big.bin", m_file);
        fat.Delete("/big.bin");
        m_raw = fat.Path();
    }

    // Restores the file and checks that whatever could not be read came out as zeros, never as
    // other bytes; returns the restore's messages.
    std::string RestoreExpectingUnreadable(const fs::path& image) {
        const fs::path target = m_dir / "restored";
        const auto result = Cli(image, {"restore", "C:", "--to", target.string(), "--all"});
        const auto files = FilesUnder(target);
        EXPECT_EQ(files.size(), 1u);
        if (files.size() == 1) {
            const auto& restored = files.begin()->second;
            EXPECT_EQ(restored.size(), m_file.size());
            std::size_t zeroed = 0;
            std::size_t wrong = 0;
            // Compares only up to the shorter length, so a wrong size is reported above without
            // reading past either buffer.
            for (std::size_t i = 0; i < std::min(restored.size(), m_file.size()); ++i) {
                // Each differing byte counts as zeroed if the restored byte is 0, otherwise as
                // wrong. A byte that was zero in the original and is zero now is not counted at
                // all.
                if (restored[i] != m_file[i])
                    ++(restored[i] == 0 ? zeroed : wrong);
            }
            // Some bytes must really be unreadable, so the damage did reach the file's data.
            EXPECT_GT(zeroed, 0u);
            EXPECT_EQ(wrong, 0u);
        }
        EXPECT_NE(result.errors.find("bytes unreadable, written as zeros"), std::string::npos)
            << result.output << result.errors;
        // Empties the target, so a later restore in the same test again finds exactly one file.
        fs::remove_all(target);
        return result.errors;
    }

    TempDir m_dir;
    fs::path m_raw;
    std::vector<std::uint8_t> m_file;
};

TEST_F(DamagedImageCliTest, E01WithoutItsLastSegmentIsReportedAndItsChunksUnreadable) {
    const fs::path first = MakeContainer(m_raw, ContainerKind::E01, m_dir / "e01");
    fs::path last;
    for (const auto& entry : fs::directory_iterator(first.parent_path()))
        last = std::max(last, entry.path());
    // Requires more than one segment, so removing the last does not remove the first.
    ASSERT_NE(last, first);
    fs::remove(last);
    // The drive still attaches and is listed as damaged, with the reason.
    const auto drives = Cli(first, {"drives"});
    EXPECT_NE(drives.output.find("damaged: E01 image: segment files are missing or corrupted"),
              std::string::npos)
        << drives.output;
    const std::string errors = RestoreExpectingUnreadable(first);
    EXPECT_NE(errors.find("drive C: is damaged"), std::string::npos) << errors;
    // find on a damaged drive ends with exit 1.
    EXPECT_EQ(Cli(first, {"find", "C:"}).exitCode, 1);
}

TEST_F(DamagedImageCliTest, SplitRawWithoutAMiddleSegmentIsDamagedNotShorter) {
    const fs::path first = MakeContainer(m_raw, ContainerKind::SplitRaw, m_dir / "split");
    // Removing a middle segment must make the image damaged, not just shorter.
    fs::remove(first.parent_path() / "disk.002");
    const auto drives = Cli(first, {"drives"});
    EXPECT_NE(drives.output.find("damaged: split raw image: segment disk.002 is missing"),
              std::string::npos)
        << drives.output;
    const auto found = Cli(first, {"find", "C:"});
    EXPECT_EQ(found.exitCode, 1);
    EXPECT_NE(found.errors.find("drive C: is damaged"), std::string::npos) << found.errors;
}

TEST_F(DamagedImageCliTest, E01ChunkFailingItsChecksumIsUnreadableNotData) {
    const fs::path first = MakeContainer(m_raw, ContainerKind::E01, m_dir / "e01");
    // Uncompressed chunks hold the file's bytes as they are: flip one in the second segment.
    const fs::path second = first.parent_path() / "disk.E02";
    auto bytes = ReadFileBytes(second);
    // Searches the segment for 64 of the file's bytes starting at offset 1500000. Flipping their
    // first byte's low bit breaks that chunk's checksum.
    const auto at =
        std::search(bytes.begin(), bytes.end(), m_file.begin() + 1500000, m_file.begin() + 1500064);
    ASSERT_NE(at, bytes.end());
    *at ^= 0x01;
    WriteFileBytes(second, bytes);
    RestoreExpectingUnreadable(first);
}

TEST_F(DamagedImageCliTest, E01SectorsUnreadAtAcquisitionAreReportedAndRestoredWithProblems) {
    // 8 KiB in the middle of the deleted file.
    const fs::path image = MakeE01WithUnreadSectors(m_raw, {{4000, 16}}, m_dir / "e01");
    // The drive listing states the 16 sectors that could not be read.
    const auto drives = Cli(image, {"drives"});
    EXPECT_NE(
        drives.output.find("damaged: E01 image: 16 sectors could not be read when it was acquired"),
        std::string::npos)
        << drives.output;
    const std::string errors = RestoreExpectingUnreadable(image);
    EXPECT_NE(errors.find("drive C: is damaged"), std::string::npos) << errors;
    EXPECT_NE(errors.find("restored with problems"), std::string::npos) << errors;
}

TEST_F(DamagedImageCliTest, TruncatedVmdkReadsAsUnreadableSectors) {
    const fs::path vmdk = MakeContainer(m_raw, ContainerKind::Vmdk, m_dir / "vmdk");
    // Cutting the file to half its size leaves the rest of the sectors with nothing behind them.
    fs::resize_file(vmdk, fs::file_size(vmdk) / 2);
    RestoreExpectingUnreadable(vmdk);
}

TEST_F(DamagedImageCliTest, QcowOverlayWithoutItsBackingFileNamesTheFile) {
    const fs::path base = MakeContainer(m_raw, ContainerKind::Qcow2, m_dir / "qcow");
    const fs::path overlay = m_dir / "qcow" / "overlay.qcow2";
    const auto made = RunCommand(
        {"qemu-img", "create", "-f", "qcow2", "-b", "disk.qcow2", "-F", "qcow2", overlay.string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // With the base present, the overlay reads as the raw volume does.
    EXPECT_EQ(Cli(overlay, {"find", "C:"}).exitCode, 0);
    fs::remove(base);
    const auto result = Cli(overlay, {"find", "C:"});
    EXPECT_EQ(result.exitCode, 1);
    // The error names the base by its full path, not by the relative name stored in the overlay.
    EXPECT_NE(result.errors.find("backing file " + base.string() + " is missing"),
              std::string::npos)
        << result.errors;
}

// An image named in LAZARINE_IMAGES that cannot be attached is named with its reason, every time;
// the list of drives without it is no success.
TEST_F(DamagedImageCliTest, EnvironmentImageThatCannotBeAttachedIsNamed) {
    const fs::path overlay = m_dir / "overlay.qcow2";
    // -u creates the overlay without opening gone.qcow2, which does not exist, so the size, 4M,
    // must be given.
    const auto made = RunCommand({"qemu-img", "create", "-f", "qcow2", "-u", "-b", "gone.qcow2",
                                  "-F", "qcow2", overlay.string(), "4M"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // The exact warning line: the variable, the overlay's path, and the missing backing file's
    // full path.
    const std::string warning = "lazarine-cli: warning: LAZARINE_IMAGES: cannot attach " +
                                overlay.string() +
                                ": QCOW image cannot be read: its backing file " +
                                (m_dir / "gone.qcow2").string() + " is missing\n";
    const auto run = [&](const std::vector<std::string>& args) {
        // env sets LAZARINE_IMAGES to the raw image and the overlay, joined by a colon, for this
        // one run.
        std::vector<std::string> argv{"env",
                                      "LAZARINE_IMAGES=" + m_raw.string() + ":" + overlay.string(),
                                      BuildBinary("lazarine-cli").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv);
    };
    const auto drives = run({"drives"});
    // The raw image is still listed, but the run ends with exit 1.
    EXPECT_EQ(drives.exitCode, 1);
    EXPECT_NE(drives.output.find(m_raw.string()), std::string::npos) << drives.output;
    EXPECT_NE(drives.errors.find(warning), std::string::npos) << drives.errors;
    const auto detected = run({"detect", "C:"});
    // detect repeats the same warning, so the bad image is named on every run.
    EXPECT_NE(detected.errors.find(warning), std::string::npos) << detected.errors;
}

TEST_F(DamagedImageCliTest, UnsupportedFormatIsNamedNotTakenForAnotherFileSystem) {
    // Starts from the raw FAT image and copies the signature string over its first bytes.
    auto bytes = ReadFileBytes(m_raw);
    const std::string ex01 = "EVF2\r\n\x81";
    std::copy(ex01.begin(), ex01.end() + 1, bytes.begin()); // with its closing NUL
    const fs::path image = m_dir / "evidence.Ex01";
    WriteFileBytes(image, bytes);
    // The error must name Ex01 as unsupported and must never mention FAT, although the rest of the
    // image's bytes are unchanged.
    const auto result = Cli(image, {"find", "C:"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("this image format is not supported (Ex01)"), std::string::npos)
        << result.errors;
    EXPECT_EQ(result.errors.find("FAT"), std::string::npos) << result.errors;
}

} // namespace
