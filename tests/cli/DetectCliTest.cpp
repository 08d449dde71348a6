// lazarine-cli detect and drives on real volumes and garbage, and its one-line errors.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Puts the built binary's path first, so each case passes only the tool's own arguments. args is
// taken by value, so the caller's vector is not changed.
CommandResult RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), BuildBinary("lazarine-cli").string());
    return RunCommand(args);
}

// True only for non-empty text whose single newline is its last character. "x\n" passes; "" fails;
// "abc" fails; "a\nb\n" fails because the first newline is not at size()-1.
bool IsOneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

struct CliDetectCase {
    const char* name;
    std::vector<std::string> mkfs; // the image path is appended; empty: random bytes
    // Size of the file created before mkfs runs, or the count of pattern bytes written for the
    // garbage case.
    std::uint64_t sizeBytes;
    // The exact stdout expected, without its trailing newline.
    const char* printed;
};

// Gives gtest the case name to print in failure messages, instead of a byte dump of the struct.
void PrintTo(const CliDetectCase& c, std::ostream* os) {
    *os << c.name;
}

class CliDetectTest : public ::testing::TestWithParam<CliDetectCase> {};

TEST_P(CliDetectTest, PrintsTheFileSystemCode) {
    const auto& param = GetParam();
    // Skips only when a formatter is named and missing; the garbage case never skips.
    if (!param.mkfs.empty() && !HaveTool(param.mkfs[0]))
        GTEST_SKIP() << param.mkfs[0] << " missing";
    TempDir dir;
    const auto image = dir / "volume.img";
    if (param.mkfs.empty()) {
        // The garbage case writes pattern bytes with seed 5 instead of formatting. It still
        // expects exit 0 and "0", so an unrecognised volume is a result, not an error.
        WriteFileBytes(image, PatternBytes(param.sizeBytes, 5));
    } else {
        // The file is created at full size first, and the formatter gets its path as its last
        // argument, so it formats that existing file.
        CreateSizedFile(image, param.sizeBytes);
        auto argv = param.mkfs;
        argv.push_back(image.string());
        const auto made = RunCommand(argv);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    }
    const auto result = RunCli({"--image", image.string(), "detect", "C:"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, std::string(param.printed) + "\n");
    // A successful detect must write nothing at all to stderr.
    EXPECT_EQ(result.errors, "");
}

// Sizes: 1474560 bytes is the 1.44 MB floppy size for FAT12; 32u << 20 is 32 MiB; 64u << 20 is 64
// MiB for FAT32; NTFS and exFAT get 16 MiB and the garbage case 1 MiB. FAT12 and FAT16 both expect
// "16". The lambda names each instance after its case, for example
// Volumes/CliDetectTest.PrintsTheFileSystemCode/fat32.
INSTANTIATE_TEST_SUITE_P(
    Volumes, CliDetectTest,
    ::testing::Values(CliDetectCase{"fat12", {"mkfs.fat", "-F", "12"}, 1474560, "16"},
                      CliDetectCase{"fat16", {"mkfs.fat", "-F", "16"}, 32u << 20, "16"},
                      CliDetectCase{"fat32", {"mkfs.fat", "-F", "32"}, 64u << 20, "32"},
                      CliDetectCase{"ntfs", {"mkntfs", "-F", "-q", "-f"}, 16u << 20, "64"},
                      CliDetectCase{"exfat", {"mkfs.exfat"}, 16u << 20, "128"},
                      CliDetectCase{"garbage", {}, 1u << 20, "0"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct BadInputCase {
    const char* name;
    std::vector<std::string> args; // "IMAGE" stands for a valid image
    // Exit status expected. The cases split into 1 for a file or drive that cannot be used and 2
    // for a malformed command line.
    int exitCode;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class CliBadInputTest : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(CliBadInputTest, GivesOneLineErrorAndNonZeroExit) {
    const auto& param = GetParam();
    TempDir dir;
    const auto image = dir / "volume.img";
    // 64 KiB of pattern bytes that exist on disk and attach as C:, so the usage cases fail for
    // their arguments and not for a missing file.
    WriteFileBytes(image, PatternBytes(64 * 1024, 3));
    std::vector<std::string> args;
    for (const auto& arg : param.args)
        args.push_back(arg == "IMAGE" ? image.string() : arg);
    const auto result = RunCli(args);
    EXPECT_EQ(result.exitCode, param.exitCode);
    EXPECT_TRUE(IsOneLine(result.errors)) << result.errors;
    // rfind with position 0 looks only at offset 0, so it returns 0 exactly when stderr starts
    // with "lazarine-cli: ".
    EXPECT_EQ(result.errors.rfind("lazarine-cli: ", 0), 0u) << result.errors;
    EXPECT_EQ(result.output, "");
}

// Exit 1 is expected for a missing file, /dev/null, and the unused drive D:. Exit 2 is expected
// for an unknown verb, "C:stuff", a missing drive argument, and --image without a path.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInputTest,
    ::testing::Values(
        BadInputCase{"missing_image", {"--image", "/nonexistent/disk.img", "detect", "C:"}, 1},
        BadInputCase{"empty_image", {"--image", "/dev/null", "detect", "C:"}, 1},
        BadInputCase{"unknown_command", {"--image", "IMAGE", "undelete", "C:"}, 2},
        BadInputCase{"drive_not_attached", {"--image", "IMAGE", "detect", "D:"}, 1},
        BadInputCase{"not_a_drive", {"--image", "IMAGE", "detect", "C:stuff"}, 2},
        BadInputCase{"missing_drive", {"--image", "IMAGE", "detect"}, 2},
        BadInputCase{"image_without_path", {"--image"}, 2}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CliDrivesTest, ImagesTakeLettersInOrderUnlessGiven) {
    if (!HaveTool("mkfs.fat"))
        GTEST_SKIP() << "mkfs.fat missing";
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"a.img", "b.img", "c.img"}) {
        const auto image = dir / name;
        CreateSizedFile(image, 1474560);
        // Each image is a FAT12 floppy-sized volume. Any of them would attach; only the letters
        // are under test.
        ASSERT_EQ(RunCommand({"mkfs.fat", "-F", "12", image.string()}).exitCode, 0);
        paths.push_back(image.string());
    }
    // The second image asks for F: explicitly. The first and third take C: and D: in order, so the
    // explicit letter does not push the third to E:.
    const auto result = RunCli({"--image", paths[0], "--image", paths[1] + "=F:", "--image",
                                paths[2], "--json", "drives"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // Returns the offset of the text in stdout, or npos when it is absent.
    const auto position = [&](const std::string& text) { return result.output.find(text); };
    const auto c = position("\"drive\":\"C:\",\"type\":\"image\",\"backing\":\"" + paths[0] + "\"");
    const auto d = position("\"drive\":\"D:\",\"type\":\"image\",\"backing\":\"" + paths[2] + "\"");
    const auto f = position("\"drive\":\"F:\",\"type\":\"image\",\"backing\":\"" + paths[1] + "\"");
    ASSERT_NE(c, std::string::npos) << result.output;
    ASSERT_NE(d, std::string::npos) << result.output;
    ASSERT_NE(f, std::string::npos) << result.output;
    // The listing is ordered by drive letter, not by command-line order: b.img was given second
    // but comes last.
    EXPECT_LT(c, d);
    EXPECT_LT(d, f);
    // Counting every '{' in the output requires exactly three objects: no fourth drive, and no
    // nested object in any record.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '{'), 3);
}

} // namespace
