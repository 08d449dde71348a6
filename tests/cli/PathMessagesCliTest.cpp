// Host paths and drive letters given to lazarine-cli: a folder is used by its exact bytes, and a
// folder, image or letter that cannot be used is named with what is wrong about it.
#include "tests/support/FatFixture.h"
#include "tests/support/NtfsFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

CommandResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), BuildBinary("lazarine-cli").string());
    return RunCommand(args);
}

// lazarine-cli with its arguments passed as bytes: RunCommand goes through QString, which cannot
// carry a name that is not UTF-8. Output is kept in files of `scratch`.
CommandResult CliByBytes(std::vector<std::string> args, const fs::path& scratch) {
    args.insert(args.begin(), BuildBinary("lazarine-cli").string());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const fs::path out = scratch / "cli-stdout";
    const fs::path err = scratch / "cli-stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        const int outFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFile < 0 || errFile < 0 || ::dup2(outFile, 1) < 0 || ::dup2(errFile, 2) < 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CommandResult result;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto outBytes = ReadFileBytes(out);
    const auto errBytes = ReadFileBytes(err);
    result.output.assign(outBytes.begin(), outBytes.end());
    result.errors.assign(errBytes.begin(), errBytes.end());
    return result;
}

fs::path FatVolume(const TempDir& dir) {
    FatImage image(dir / "fat.img", {.fatBits = 16, .sectorsPerCluster = 1});
    image.AddFile("/Gone file.txt", PatternBytes(3000, 1));
    image.Delete("/Gone file.txt");
    return image.Path();
}

fs::path NtfsVolume(const TempDir& dir) {
    NtfsImage image(dir / "ntfs.img", {.sizeBytes = 8u << 20});
    image.AddFile("/Gone file.txt", PatternBytes(3000, 1));
    image.Delete("/Gone file.txt");
    image.Apply();
    return image.Path();
}

// A folder nobody may write into: a read-only file system for root (whom permission bits do not
// stop), the permission bits for anyone else. Empty when this machine cannot make one.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path& path) : m_path(path) {
        fs::create_directory(path);
        if (::geteuid() == 0) {
            m_mounted =
                RunCommand({"mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", path.string()})
                    .exitCode == 0;
            m_reason = m_mounted ? std::strerror(EROFS) : "";
        } else {
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
            m_reason = std::strerror(EACCES);
        }
    }
    ~ReadOnlyFolder() {
        if (m_mounted)
            RunCommand({"umount", m_path.string()});
        else
            fs::permissions(m_path, fs::perms::owner_all);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // The system's text of the refusal a write there gets.
    const std::string& Reason() const { return m_reason; }

private:
    fs::path m_path;
    bool m_mounted = false;
    std::string m_reason;
};

class PathMessagesCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"mkfs.fat", "mcopy", "mkntfs"}) {
            if (!HaveTool(tool))
                GTEST_SKIP() << tool << " missing";
        }
    }
    TempDir m_dir;
};

TEST_F(PathMessagesCliTest, UnusableFoldersImagesAndLettersAreNamed) {
    const fs::path fat = FatVolume(m_dir);
    const fs::path ntfs = NtfsVolume(m_dir);
    CreateSizedFile(m_dir / "plain.txt", 10);
    const ReadOnlyFolder readOnly(m_dir / "read-only");
    ASSERT_NE(readOnly.Reason(), "") << "no read-only folder can be made here";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    std::vector<Case> cases;
    for (const fs::path& image : {fat, ntfs}) {
        const std::vector<std::string> restore{"--image", image.string(), "restore",
                                               "C:",      "--all",        "--to"};
        const auto restoreTo = [&](const fs::path& target) {
            auto args = restore;
            args.push_back(target.string());
            return args;
        };
        cases.push_back({restoreTo(m_dir / "plain.txt"), 1, "plain.txt: not a folder"});
        cases.push_back(
            {restoreTo(m_dir / "read-only"), 1, "read-only: no permission (" + readOnly.Reason()});
        cases.push_back({restoreTo(m_dir / "read-only" / "new"), 1,
                         "new: no permission (" + readOnly.Reason()});
        cases.push_back({restoreTo(m_dir / "missing" / "new"), 1,
                         "Folder to save restored files does not exist !"});
    }
    cases.push_back({{"--image", fat.string() + "=ZZ:", "drives"}, 2, "ZZ: is not a drive letter"});
    cases.push_back({{"--image", fat.string() + "=1", "drives"}, 2, "1 is not a drive letter"});
    cases.push_back({{"--image", fat.string() + "=D:", "--image", ntfs.string() + "=d", "drives"},
                     2,
                     "drive letter D: given twice"});
    cases.push_back({{"--image", (m_dir / "none.img").string(), "drives"}, 1, "cannot open image"});
    for (const auto& c : cases) {
        const auto result = Cli(c.args);
        std::string shown;
        for (const auto& arg : c.args)
            shown += arg + " ";
        EXPECT_EQ(result.exitCode, c.exitCode) << shown << "\n" << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos)
            << shown << "\nwanted: " << c.message << "\ngot: " << result.errors;
    }
}

// Arguments that cannot work each get a message of their own, never a generic usage line.
TEST_F(PathMessagesCliTest, MisusedArgumentsAreNamed) {
    const fs::path fat = FatVolume(m_dir);
    const fs::path ntfs = NtfsVolume(m_dir);
    const struct {
        const fs::path& image;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {fat,
         {"preview", "C:", "\\", "Gone file.txt", "--temp", m_dir.Path().string()},
         2,
         "--temp is for NTFS drives"},
        {fat, {"find", "C:", "--mask"}, 2, "find: --mask needs a value"},
        {ntfs, {"restore", "C:", "--to", "--all"}, 2, "restore: --to needs a value"},
        {ntfs,
         {"preview", "C:", "\\", "Not there.txt"},
         1,
         "no deleted file named Not there.txt in C:\\"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--image", c.image.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = Cli(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
}

TEST_F(PathMessagesCliTest, ImageWithAnEqualsSignInItsNameIsTakenWhole) {
    const fs::path image = FatVolume(m_dir);
    const fs::path named = m_dir / "disk=D:";
    fs::rename(image, named);
    const auto result = Cli({"--image", named.string(), "drives"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.output.find("C:"), std::string::npos) << result.output;
}

TEST_F(PathMessagesCliTest, FolderWhoseNameIsNotUtf8IsUsedByItsBytes) {
    for (const fs::path& image : {FatVolume(m_dir), NtfsVolume(m_dir)}) {
        const fs::path exact = m_dir / (image.stem().string() + "-out\xFF");
        // What the bytes above become when decoded and encoded again: a different folder.
        const fs::path replaced = m_dir / (image.stem().string() + "-out\xEF\xBF\xBD");
        fs::create_directory(replaced);
        for (const fs::path& target : {exact, exact / "made\xFE"}) {
            const auto result = CliByBytes(
                {"--image", image.string(), "restore", "C:", "--to", target.string(), "--all"},
                m_dir.Path());
            EXPECT_EQ(result.exitCode, 0) << image << "\n" << result.errors;
            EXPECT_EQ(ReadFileBytes(target / "Gone file.txt"), PatternBytes(3000, 1))
                << target << "\n"
                << RunCommand({"ls", "-bR", m_dir.Path().string()}).output;
        }
        EXPECT_TRUE(fs::is_empty(replaced)) << replaced;
    }
}

// A drive that cannot be opened names the device and the system's reason; "no permission" is
// only said for a refusal of rights (shown by running as an unprivileged user).
TEST_F(PathMessagesCliTest, UnreadableDriveSaysWhyWithTheSystemsReason) {
    if (::geteuid() != 0 || !HaveTool("setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    const fs::path image = FatVolume(m_dir);
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
    const auto denied = RunCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    BuildBinary("lazarine-cli").string(), "--image", image.string(),
                                    "detect", "C:"});
    EXPECT_NE(denied.exitCode, 0);
    // It also says which rights it lacks, in the terms of the image's owner, group and mode.
    EXPECT_NE(denied.errors.find("no permission to read " + image.string() +
                                 " (Permission denied; read access needed (owner root, group "
                                 "root, mode 0600))"),
              std::string::npos)
        << denied.errors;
}

} // namespace
