// Bad input through lazarine-cli: images that are no volume, truncated volumes, absurd boot
// sectors, a looping FAT, MFT runs past the volume and hostile names. Every verb ends with a
// result or a one-line message, never a crash or hang, and writes nothing outside the folder for
// restored files.
#include "tests/readonly/CliRun.h"
#include "tests/support/FatFixture.h"
#include "tests/support/NtfsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace testsupport;
using namespace readonlytest;

namespace {

// Writes `value` as `width` little-endian bytes, lowest byte first, and drops any higher bits; for
// example, LeBytes(0x1234, 2) gives {0x34, 0x12}.
std::vector<std::uint8_t> LeBytes(std::uint64_t value, int width) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

// Builds the value from the highest byte down, so LeAt on {0x34, 0x12} with width 2 gives 0x1234;
// `at` throws std::out_of_range rather than reading past the end.
std::uint64_t LeAt(const std::vector<std::uint8_t>& bytes, std::uint64_t offset, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes.at(offset + static_cast<std::uint64_t>(i));
    return value;
}

// Rewrites the whole image file with `bytes` at `offset`. When the patch would not fit, ASSERT_LE
// returns from this helper with the file untouched; SetUp's HasFailure check then stops the test.
void Patch(const fs::path& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    auto data = ReadFileBytes(image);
    ASSERT_LE(offset + bytes.size(), data.size());
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
    WriteFileBytes(image, data);
}

// Replaces UTF-16 unit `index` of every occurrence of the ASCII text `text` stored as UTF-16LE
// (a long name, an NTFS name and its index entries).
void PatchName(const fs::path& image, const std::string& text, std::size_t index,
               std::vector<char16_t> replacement) {
    auto data = ReadFileBytes(image);
    std::vector<std::uint8_t> needle;
    for (char c : text)
        needle.insert(needle.end(), {static_cast<std::uint8_t>(c), 0});
    int found = 0;
    // Each search restarts one byte after the previous match, so every occurrence is patched,
    // including the copies in NTFS index entries.
    for (auto it = std::search(data.begin(), data.end(), needle.begin(), needle.end());
         it != data.end(); it = std::search(it + 1, data.end(), needle.begin(), needle.end())) {
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            // Unit `index` starts at byte 2*index of the match, low byte first; for example, index
            // 1 in "evil1" replaces the 'v', giving "e/il1".
            it[2 * (index + i)] = static_cast<std::uint8_t>(replacement[i]);
            it[2 * (index + i) + 1] = static_cast<std::uint8_t>(replacement[i] >> 8);
        }
        ++found;
    }
    // A needle found nowhere means the image holds no such name to patch, so the case would test
    // nothing.
    ASSERT_GT(found, 0) << text;
    WriteFileBytes(image, data);
}

void Truncate(const fs::path& image, std::uint64_t sizeBytes) {
    // Shrinking the file drops everything past `sizeBytes`, as a truncated copy of a volume would.
    fs::resize_file(image, sizeBytes);
}

// Byte position of the run list of the first non-resident unnamed $DATA attribute of the MFT
// record at `recordByte`; 0 when there is none.
std::uint64_t DataRunListByte(const fs::path& image, std::uint64_t recordByte) {
    // Starts at the first-attribute offset stored at 0x14 of the record and follows each
    // attribute's length until the 0xFFFFFFFF end marker or the end of the image.
    const auto data = ReadFileBytes(image);
    std::uint64_t attribute = recordByte + LeAt(data, recordByte + 0x14, 2);
    while (attribute + 0x40 < data.size() && LeAt(data, attribute, 4) != 0xFFFFFFFF) {
        const std::uint64_t length = LeAt(data, attribute + 4, 4);
        // A zero length would never advance, so the walk stops instead of looping.
        if (length == 0)
            break;
        // Type 0x80 is $DATA, byte 8 equal to 1 means non-resident, and byte 9 equal to 0 means no
        // name; the run list offset is the 16-bit field at 0x20 of the attribute.
        if (LeAt(data, attribute, 4) == 0x80 && data[attribute + 8] == 1 &&
            data[attribute + 9] == 0)
            return attribute + LeAt(data, attribute + 0x20, 2);
        attribute += length;
    }
    return 0;
}

// A run list of one run of 16 clusters at cluster 0x7FFFF0, far past any small volume.
const std::vector<std::uint8_t> kRunPastTheVolume{0x31, 0x10, 0xF0, 0xFF, 0x7F, 0x00};

fs::path SmallFat(const TempDir& dir, int fatBits) {
    // One sector per cluster makes the 9000-byte file span many clusters, so its recovery follows
    // a long chain.
    FatImage image(dir / "fat.img", {.fatBits = fatBits, .sectorsPerCluster = 1});
    image.MakeFolder("/docs");
    image.AddFile("/docs/kept.txt", PatternBytes(700, 1));
    image.AddFile("/docs/gone.bin", PatternBytes(9000, 2));
    image.AddFile("/old.txt", PatternBytes(3000, 3));
    // Two deleted files, one in a folder and one in the root, give find and restore something to
    // report.
    image.Delete("/docs/gone.bin");
    image.Delete("/old.txt");
    return image.Path();
}

fs::path SmallNtfs(const TempDir& dir) {
    // A 4 MiB volume.
    NtfsImage image(dir / "ntfs.img", {.sizeBytes = 4u << 20});
    image.MakeFolder("/docs");
    image.AddFile("/docs/kept.txt", PatternBytes(700, 1));
    image.AddFile("/docs/gone.bin", PatternBytes(9000, 2));
    image.AddFile("/old.txt", PatternBytes(300, 3));
    image.Delete("/docs/gone.bin");
    image.Delete("/old.txt");
    image.Apply();
    return image.Path();
}

std::uint64_t NtfsRecordOf(const fs::path& image, const std::string& path) {
    // The path is looked up among the deleted entries FlsDeleted reports; 0 is returned when it is
    // not listed there.
    for (const OracleEntry& entry : FlsDeleted(image)) {
        if (entry.path == path)
            return RecordNumberOf(entry.address);
    }
    return 0;
}

// A live folder whose directory chain loops back to its start, and a deleted file whose kept
// chain points at itself.
fs::path LoopingFat(const TempDir& dir) {
    FatImage image(dir / "fat.img", {.fatBits = 16, .sectorsPerCluster = 1});
    image.MakeFolder("/loop");
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    // Forty entries push the folder past one cluster, which the EXPECT_NE further down confirms.
    for (int i = 0; i < 40; ++i)
        files.push_back({"F" + std::to_string(i) + ".TXT", PatternBytes(100, i)});
    image.AddFiles("/loop", files);
    image.Delete("/loop/F3.TXT");
    image.AddFile("/SELF.BIN", PatternBytes(3000, 50));
    image.MarkDeletedKeepingChain("SELF    BIN");
    const auto layout = ReadFatImageLayout(image.Path());
    const auto data = ReadFileBytes(image.Path());
    // The folder's clusters from its directory entry in the root and its chain.
    const std::uint64_t rootByte = layout.firstFatByte + layout.fatBytes * layout.fatCount;
    std::uint64_t loopStart = 0;
    std::uint64_t selfStart = 0;
    // Root entries are 32 bytes: an 11-byte short name, then the low word of the first cluster at
    // offset 26.
    for (std::uint64_t entry = rootByte; entry < layout.firstDataByte; entry += 32) {
        const std::string name(data.begin() + entry, data.begin() + entry + 11);
        if (name == "LOOP       ")
            loopStart = LeAt(data, entry + 26, 2);
        // The first byte of a deleted entry's name is overwritten by the deletion marker, so only
        // "ELF    BIN" is compared.
        if (name.substr(1) == "ELF    BIN")
            selfStart = LeAt(data, entry + 26, 2);
    }
    // Clusters 0 and 1 are reserved, so any real start cluster is at least 2.
    EXPECT_GT(loopStart, 1u);
    EXPECT_GT(selfStart, 1u);
    std::uint64_t last = loopStart;
    // Follows the 2-byte FAT16 entries until one holds an end-of-chain value of 0xFFF8 or above;
    // `last` is then the folder's final cluster.
    while (LeAt(data, layout.firstFatByte + 2 * last, 2) < 0xFFF8)
        last = LeAt(data, layout.firstFatByte + 2 * last, 2);
    EXPECT_NE(last, loopStart) << "the folder should span several clusters";
    // Every FAT copy is patched, so a reader sees the loop whichever copy it uses. The last folder
    // cluster points back to the first, and SELF.BIN's start cluster points at itself.
    for (std::uint32_t copy = 0; copy < layout.fatCount; ++copy) {
        const std::uint64_t fat = layout.firstFatByte + copy * layout.fatBytes;
        image.Overwrite(fat + 2 * last, LeBytes(loopStart, 2));
        image.Overwrite(fat + 2 * selfStart, LeBytes(selfStart, 2));
    }
    return image.Path();
}

// Deleted files whose long names hold "/", "\", a control character, and "..", one in a live
// folder whose own name holds "/".
fs::path HostileFat(const TempDir& dir) {
    // FAT12, so these long names are checked on the third FAT width.
    FatImage image(dir / "fat.img", {.fatBits = 12, .sectorsPerCluster = 1});
    image.MakeFolder("/hostile dir");
    for (const char* name : {"/evil1 name.txt", "/evil2 name.txt", "/evil3 name.txt", "/qq x",
                             "/hostile dir/inner file.txt"})
        image.AddFile(name, PatternBytes(600, 7));
    for (const char* name : {"/evil1 name.txt", "/evil2 name.txt", "/evil3 name.txt", "/qq x",
                             "/hostile dir/inner file.txt"})
        image.Delete(name);
    PatchName(image.Path(), "evil1", 1, {u'/'});
    PatchName(image.Path(), "evil2", 1, {u'\\'});
    PatchName(image.Path(), "evil3", 1, {u'\x01'});
    // "qq x" becomes "..", followed by a NUL that ends a long name and the 0xFFFF padding that
    // follows it, so the stored name reads "..".
    PatchName(image.Path(), "qq x", 0, {u'.', u'.', 0, 0xFFFF});
    // A long name is stored in pieces of 13 characters; the first 5 lie together.
    PatchName(image.Path(), "hosti", 2, {u'/'});
    return image.Path();
}

fs::path HostileNtfs(const TempDir& dir) {
    NtfsImage image(dir / "ntfs.img", {.sizeBytes = 4u << 20});
    image.MakeFolder("/hostile dir");
    for (const char* name :
         {"/evil1 name.txt", "/evil2 name.txt", "/evil3 name.txt", "/hostile dir/inner file.txt"})
        image.AddFile(name, PatternBytes(600, 7));
    for (const char* name :
         {"/evil1 name.txt", "/evil2 name.txt", "/evil3 name.txt", "/hostile dir/inner file.txt"})
        image.Delete(name);
    image.Apply();
    PatchName(image.Path(), "evil1", 1, {u'/'});
    PatchName(image.Path(), "evil2", 1, {u'\\'});
    // "evil3" gets the control character 0x07, as the FAT case gets 0x01.
    PatchName(image.Path(), "evil3", 1, {u'\x07'});
    // "hostile" with index 2 likewise gives "ho/tile dir" in the NTFS records.
    PatchName(image.Path(), "hostile", 2, {u'/'});
    return image.Path();
}

// One parameter case: a name for the test, the builder of its image, the text expected from find,
// and whether the restored-name checks apply.
struct BadVolume {
    const char* name;
    std::function<fs::path(const TempDir&)> make;
    const char* findMessage = ""; // expected on stderr of find; "" when any result will do
    // When true, the test also checks that every find was restored, some of them under fallback
    // names.
    bool hostileNames = false;
};

// Lets googletest print a case by its name instead of dumping its bytes.
void PrintTo(const BadVolume& volume, std::ostream* out) {
    *out << volume.name;
}

// The message expected when no FAT or NTFS boot sector is recognised.
const char* const kUnsupported = "The software supports only FAT and NTFS file systems !";

std::vector<BadVolume> BadVolumes() {
    return {
        {"Zeros",
         [](const TempDir& dir) {
             // 1 MiB of zeros holds no boot sector at all.
             CreateSizedFile(dir / "zeros.img", 1u << 20);
             return dir / "zeros.img";
         },
         kUnsupported},
        {"RandomBytes",
         [](const TempDir& dir) {
             WriteFileBytes(dir / "random.img", PatternBytes(1u << 20, 99));
             return dir / "random.img";
         },
         kUnsupported},
        {"TruncatedFat32",
         [](const TempDir& dir) {
             const fs::path image = SmallFat(dir, 32);
             // Keeps the reserved area, the FATs and only 2048 bytes of the data area, so most of
             // the directory and file clusters lie past the end of the file.
             Truncate(image, ReadFatImageLayout(image).firstDataByte + 2048);
             return image;
         }},
        {"TruncatedNtfs",
         [](const TempDir& dir) {
             const fs::path image = SmallNtfs(dir);
             // Cuts the image where record 30 begins, so every MFT record from 30 on is missing.
             Truncate(image, ReadNtfsImageLayout(image).RecordByte(30));
             return image;
         }},
        {"FatZeroSectorsPerCluster",
         [](const TempDir& dir) {
             const fs::path image = SmallFat(dir, 16);
             // Byte 13 of the FAT boot sector is sectors per cluster; 0 would make every cluster
             // size zero.
             Patch(image, 13, {0});
             return image;
         },
         kUnsupported},
        {"FatHugeReservedArea",
         [](const TempDir& dir) {
             const fs::path image = SmallFat(dir, 16);
             // Bytes 14 and 15 hold the reserved sector count; 0xFFFF places the FATs far past the
             // image.
             Patch(image, 14, LeBytes(0xFFFF, 2));
             return image;
         },
         kUnsupported},
        {"FatHugeSectorCount",
         [](const TempDir& dir) {
             // Far more sectors and clusters than the image or its FAT hold.
             const fs::path image = SmallFat(dir, 32);
             // Bytes 32 to 35 hold the 32-bit total sector count.
             Patch(image, 32, LeBytes(0xFFFFFFF0, 4));
             return image;
         }},
        {"FatLoopingChains", LoopingFat},
        {"NtfsZeroRecordSize",
         [](const TempDir& dir) {
             const fs::path image = SmallNtfs(dir);
             // Byte 0x40 of the NTFS boot sector gives the size of an MFT record; 0 is refused at
             // the boot sector.
             Patch(image, 0x40, {0});
             return image;
         },
         "Error reading boot sector (NTFS) !"},
        {"NtfsMftClusterPastTheVolume",
         [](const TempDir& dir) {
             const fs::path image = SmallNtfs(dir);
             // Bytes 0x30 to 0x37 hold the MFT's first cluster.
             Patch(image, 0x30, LeBytes(0x7FFFFFFF, 8));
             return image;
         },
         "MFT list reading error !"},
        {"NtfsMftRunPastTheVolume",
         [](const TempDir& dir) {
             const fs::path image = SmallNtfs(dir);
             // Record 0 describes the MFT itself, so its own run list now points past the volume.
             const auto runs = DataRunListByte(image, ReadNtfsImageLayout(image).RecordByte(0));
             EXPECT_GT(runs, 0u);
             Patch(image, runs, kRunPastTheVolume);
             return image;
         },
         "MFT list reading error !"},
        {"NtfsFileRunPastTheVolume",
         [](const TempDir& dir) {
             const fs::path image = SmallNtfs(dir);
             const auto layout = ReadNtfsImageLayout(image);
             const auto runs =
                 DataRunListByte(image, layout.RecordByte(NtfsRecordOf(image, "docs/gone.bin")));
             EXPECT_GT(runs, 0u);
             Patch(image, runs, kRunPastTheVolume);
             return image;
         }},
        {"FatHostileNames", HostileFat, "", true},
        {"NtfsHostileNames", HostileNtfs, "", true},
    };
}

class BadInputTest : public ::testing::TestWithParam<BadVolume> {
protected:
    // All three tools are needed to build the images and to list deleted NTFS entries.
    void SetUp() override {
        if (!HaveTool("mcopy") || !HaveTool("mkntfs") || !HaveTool("fls"))
            GTEST_SKIP() << "mtools, ntfs-3g or sleuthkit missing";
        m_image = GetParam().make(m_volumeDir);
        // ASSERT failures inside the image builders only return from those helpers, so they are
        // caught here before any verb runs.
        ASSERT_FALSE(HasFailure());
    }

    // Runs a verb: it ends by itself with success or a one-line message, never a crash or hang.
    testsupport::CommandResult Run(std::vector<std::string> args) {
        // `timeout` ends the run after 30 s and reports kTimedOut; a crash shows as a status other
        // than 0 or 1.
        auto result = Cli(m_image, args);
        std::string command;
        for (const auto& arg : args)
            command += arg + " ";
        EXPECT_NE(result.exitCode, kTimedOut) << command << "hung";
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1)
            << command << "ended with " << result.exitCode << "\n"
            << result.errors;
        // A failure must come with the tool's own prefixed message, not a bare status.
        if (result.exitCode == 1) {
            EXPECT_NE(result.errors.find("lazarine-cli: "), std::string::npos)
                << command << "failed without a message";
        }
        return result;
    }

    TempDir m_volumeDir;
    TempDir m_work; // nothing but the folder for restored files and the preview folder may appear
    // Set in SetUp from the case's builder.
    fs::path m_image;
};

TEST_P(BadInputTest, EndsCleanlyAndWritesOnlyTheRestoreFolder) {
    // The snapshot lets paths that existed before the verbs ran be told apart from new ones.
    const auto before = TreeOf(m_work.Path());
    // Detect goes through Cli rather than Run, so any outcome is accepted. Output of "16" or "32"
    // marks FAT and "64" marks NTFS; anything else adds no FAT- or NTFS-only options below.
    const auto detect = Cli(m_image, {"detect", "C:"});
    const bool fat = detect.output == "16\n" || detect.output == "32\n";
    const bool ntfs = detect.output == "64\n";

    std::vector<std::string> find{"find", "C:", "--mask", "*"};
    if (fat)
        find.push_back("--free-space");
    const auto found = Run(find);
    // An empty findMessage means any result of find is accepted.
    if (*GetParam().findMessage) {
        EXPECT_NE(found.errors.find(GetParam().findMessage), std::string::npos) << found.errors;
    }

    std::vector<std::string> restore{"restore", "C:", "--to", (m_work / "out").string(), "--all"};
    if (fat)
        restore.push_back("--free-space");
    Run(restore);
    // Browsing the root directly exercises the looping folder chain.
    if (fat)
        Run({"browse", "C:", "\\"});
    // FindAll reruns find with --json; at most the first two finds are previewed and restored one
    // by one.
    const auto finds = FindAll(m_image);
    for (std::size_t i = 0; i < finds.size() && i < 2; ++i) {
        std::vector<std::string> preview{"preview", "C:", finds[i].folder, finds[i].name};
        if (ntfs)
            preview.insert(preview.end(), {"--temp", (m_work / "temp").string()});
        Run(preview);
        Run({"restore", "C:", "--to", (m_work / "one").string(), finds[i].folder, finds[i].name});
    }

    // Nothing appeared outside the folders given to the tool, and what is inside them has
    // usable names: no control character or backslash, no link.
    for (const std::string& path : TreeOf(m_work.Path())) {
        // Paths that existed before the verbs ran are skipped.
        if (before.count(path))
            continue;
        // The first component of the relative path tells which folder given to the tool holds it.
        const std::string top = fs::path(path).begin()->string();
        EXPECT_TRUE(top == "out" || top == "one" || top == "temp") << path;
        // Each component is checked, so a hostile folder name deep in the tree is caught too.
        for (const auto& part : fs::path(path)) {
            const std::string name = part.string();
            EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20;
            })) << path;
            EXPECT_EQ(name.find('\\'), std::string::npos) << path;
            EXPECT_NE(name, "..") << path;
        }
        // No restored path may be a symlink.
        EXPECT_FALSE(fs::is_symlink(m_work / path)) << path;
    }

    if (GetParam().hostileNames) {
        // Every hostile find was restored, the unusable names under the fallback names.
        std::size_t restored = 0;
        bool fallback = false;
        for (const std::string& path : TreeOf(m_work / "out")) {
            // Only regular files count, not the folders made for them.
            restored += fs::is_regular_file(m_work / "out" / path);
            // A fallback shows as a file name beginning with "File" or a path beginning with
            // "Folder".
            fallback = fallback || fs::path(path).filename().string().rfind("File", 0) == 0 ||
                       path.rfind("Folder", 0) == 0;
        }
        // Equal counts mean no hostile find was dropped or written over another with the same
        // cleaned name.
        EXPECT_EQ(restored, finds.size());
        EXPECT_TRUE(fallback);
    }
}

// Each case is named by its BadVolume name, for example
// Volumes/BadInputTest.EndsCleanlyAndWritesOnlyTheRestoreFolder/Zeros.
INSTANTIATE_TEST_SUITE_P(Volumes, BadInputTest, ::testing::ValuesIn(BadVolumes()),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
