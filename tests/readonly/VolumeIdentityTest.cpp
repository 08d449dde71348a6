// The volume being read stays untouched however it is reached: mounts over loop devices made
// through other names, chains of loops, pass-through FUSE file systems, other mount namespaces,
// another user's FUSE server, a mount point below the restore folder and a FUSE server that has
// stopped answering. And one writer at a time: a wipe waits for another, or says the drive is
// busy. Real mounts (fusefat, bindfs, loop devices, unshare); every refused attempt leaves the
// image's SHA-256 as it was.
#include "platform/Drives.h"
#include "tests/readonly/CliRun.h"
#include "tests/readonly/MountScene.h"
#include "tests/support/ExfatFixture.h"
#include "tests/support/FatFixture.h"
#include "volume/SaveFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawnp is given this so each background program starts with the test's own environment.
extern char** environ;

using namespace testsupport;
using namespace readonlytest;

namespace {

// A program started in the background, its output in a file; ended (TERM) when dropped.
class Background {
public:
    // Stdout goes to the output file, created or truncated, and stderr is duplicated onto it, so a
    // log holds both streams in the order they were written. If the spawn fails, m_pid stays -1,
    // and then Wait returns -1 and the destructor sends nothing.
    Background(const std::vector<std::string>& argv, const fs::path& output) {
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        // exec-style argument lists must end with a null pointer; the other pointers point into
        // the caller's strings, which outlive the spawn call.
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // File actions run in the order they are added, so descriptor 1 must already be the log
        // file when it is copied onto 2.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawnp searches PATH for args[0], so bare tool names such as "bindfs" or "flock"
        // work.
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A program already collected by Wait is not signalled again; otherwise it gets TERM and is
    // reaped here, so no zombie outlives the object.
    ~Background() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGTERM);
            Wait();
        }
    }
    // A copy would let two objects signal and reap the same pid.
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t Pid() const { return m_pid; }
    // Blocks until the child ends and returns its exit code. A child that was never started, a
    // failed waitpid and a child ended by a signal (the destructor's TERM, for example) all give
    // -1.
    int Wait() {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        // From here on the destructor leaves the pid alone, since the number may already belong to
        // another process.
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Used to put a background program's log into a failure message.
std::string ReadFileText(const fs::path& path) {
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Polls up to 100 times, 50 ms apart, so it gives up after about 5 s and returns false.
bool WaitFor(const std::function<bool()>& ready) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// How a case reaches the volume: the path the tool is given as image, and the restore folder
// that lies on a mount of the same bytes.
struct Reach {
    // Either the image file or a loop device that carries it.
    std::string imageArgument;
    // A folder on a mount whose bytes are the image's own, so restoring into it must be refused.
    fs::path restoreFolder;
};

struct IdentityCase {
    const char* name;
    // A single tool name checked with HaveTool; an empty string means the case needs nothing more.
    const char* tools; // besides fusefat and losetup
    // Builds the mounts in the scene and reports how the tool should reach the volume.
    std::function<Reach(Scene&, const fs::path& image, const fs::path& dir)> set;
};

const IdentityCase kIdentityCases[] = {
    {"LoopDeviceWhileTheImageIsFuseMounted", "",
     [](Scene& scene, const fs::path& image, const fs::path& dir) {
         // The image itself is mounted, and the tool is handed a separate loop device over the
         // same file.
         scene.Fuse(image.string(), dir / "mnt");
         return Reach{scene.Loop(image), dir / "mnt" / "docs"};
     }},
    {"SecondLoopDeviceCarriesTheMount", "",
     [](Scene& scene, const fs::path& image, const fs::path& dir) {
         // Two loop devices over one file: the mount sits on the second while the tool reads the
         // first.
         const std::string first = scene.Loop(image);
         scene.Fuse(scene.Loop(image), dir / "mnt");
         return Reach{first, dir / "mnt" / "docs"};
     }},
    {"LoopThroughAHardLink", "",
     [](Scene& scene, const fs::path& image, const fs::path& dir) {
         // A hard link is a second name for the same inode, so the loop device shows no path of
         // the image.
         fs::create_hard_link(image, dir / "hard.img");
         scene.Fuse(scene.Loop(dir / "hard.img"), dir / "mnt");
         return Reach{image.string(), dir / "mnt" / "docs"};
     }},
    {"LoopThroughABindMountedPath", "",
     [](Scene& scene, const fs::path& image, const fs::path& dir) {
         // The loop device is made over a bind-mounted copy of the file's path.
         scene.BindFile(image, dir / "other.img");
         scene.Fuse(scene.Loop(dir / "other.img"), dir / "mnt");
         return Reach{image.string(), dir / "mnt" / "docs"};
     }},
    {"LoopOverALoop", "",
     [](Scene& scene, const fs::path& image, const fs::path& dir) {
         // The outer loop device's backing file is the inner loop device, not the image.
         scene.Fuse(scene.Loop(scene.Loop(image)), dir / "mnt");
         return Reach{image.string(), dir / "mnt" / "docs"};
     }},
    {"PassThroughOfTheMount", "bindfs",
     [](Scene& scene, const fs::path& image, const fs::path& dir) {
         // bindfs mirrors the mount, so the restore folder lies on a second FUSE file system.
         scene.Fuse(image.string(), dir / "mnt");
         scene.PassThrough(dir / "mnt", dir / "through");
         return Reach{image.string(), dir / "through" / "docs"};
     }},
    {"MountInAnotherNamespace", "unshare",
     [](Scene& scene, const fs::path& image, const fs::path& dir) {
         // Under `sh -c`, the image becomes $0 and the mount point $1. The trap unmounts on TERM,
         // a failed mount makes the shell exit with 1, and the endless loop keeps the private
         // namespace alive.
         const fs::path mountPoint = dir / "hidden";
         fs::create_directories(mountPoint);
         // Unmounted by the shell itself when it is told to end.
         auto shell = std::make_shared<Background>(
             std::vector<std::string>{"unshare", "-m", "--propagation", "private", "sh", "-c",
                                      "trap 'umount \"$1\"; exit 0' TERM; fusefat -o rw+ \"$0\" "
                                      "\"$1\" || exit 1; while :; do sleep 0.1; done",
                                      image.string(), mountPoint.string()},
             dir / "unshare.log");
         // The empty lambda holds a copy of the shared pointer, so the shell lives as long as the
         // scene keeps the lambda; the Background's TERM, and with it the unmount, comes no
         // earlier.
         scene.Later([shell] {});
         // /proc/<pid>/root shows the files as that process sees them, its private mount included.
         const fs::path root = "/proc/" + std::to_string(shell->Pid()) + "/root";
         // If the mount never appears, the is_directory assertion in the test fails instead.
         WaitFor([&] { return fs::exists(root.string() + (mountPoint / "docs").string()); });
         return Reach{image.string(), root.string() + (mountPoint / "docs").string()};
     }},
};

class VolumeIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting an image needs root";
        for (const char* tool : {"fusefat", "mcopy", "losetup"}) {
            if (!HaveTool(tool))
                GTEST_SKIP() << tool << " missing (scripts/setup.sh installs it)";
        }
        if (!fs::exists("/dev/fuse") || !fs::exists("/dev/loop-control"))
            GTEST_SKIP() << "no FUSE or no loop devices here";
        // Every test starts with no drive attached.
        platform::DriveTable::DetachAll();
        platform::DriveTable::SetImagesOnly(true);
    }
    // Leaves no drive attached for the next test.
    void TearDown() override { platform::DriveTable::DetachAll(); }

    // A FAT volume with a live folder and one deleted file in it.
    fs::path MakeVolume() {
        // FAT16 with one sector per cluster.
        FatImage image(m_dir / "volume.img", {.fatBits = 16, .sectorsPerCluster = 1});
        image.MakeFolder("/docs");
        image.AddFile("/docs/kept.txt", PatternBytes(700, 1));
        image.AddFile("/docs/gone.txt", PatternBytes(5000, 2));
        // The volume's only find.
        image.Delete("/docs/gone.txt");
        return image.Path();
    }

    TempDir m_dir;
};

// Each case gets a fresh image and folder; the scope below undoes the case's mounts before the
// image is removed.
TEST_F(VolumeIdentityTest, EveryWayToTheSameBytesIsRefusedAndTheImageStaysUnchanged) {
    for (const IdentityCase& identityCase : kIdentityCases) {
        SCOPED_TRACE(identityCase.name);
        // A missing optional tool skips just that case and leaves the others running.
        if (*identityCase.tools && !HaveTool(identityCase.tools)) {
            std::cout << "[ SKIPPED  ] " << identityCase.name << ": " << identityCase.tools
                      << " missing\n";
            continue;
        }
        TempDir dir;
        const fs::path image = MakeVolume();
        const auto gone = FindAll(image);
        ASSERT_EQ(gone.size(), 1u);
        {
            Scene scene;
            const Reach reach = identityCase.set(scene, image, dir.Path());
            // An empty problem means every mount and loop device of the case was made.
            ASSERT_EQ(scene.Problem(), "");
            // Taken once mounted: the FAT server marks the volume in use as it mounts.
            const std::string before = Sha256Of(image);
            ASSERT_TRUE(fs::is_directory(reach.restoreFolder)) << reach.restoreFolder;
            platform::DriveTable::DetachAll();
            // A non-empty result is required; drives attached by earlier cases were removed just
            // before.
            ASSERT_FALSE(platform::DriveTable::AttachImage(reach.imageArgument, "C:").empty());
            std::string reason;
            // Recognises the same bytes reached by another route.
            EXPECT_EQ(CheckSaveFolder(reach.restoreFolder, "C:", reason),
                      SaveFolderCheck::OnVolumeBeingRead)
                << reason;

            const fs::path imageArgument = reach.imageArgument;
            const auto restore =
                Cli(imageArgument, {"restore", "C:", "--to", reach.restoreFolder, "--all"});
            // Both verbs must end with exit code 1 and their own message: restore rejects the
            // folder, and wipe reports the volume as mounted.
            EXPECT_EQ(restore.exitCode, 1);
            EXPECT_NE(restore.errors.find("Select another folder to save restored files !"),
                      std::string::npos)
                << restore.errors;
            const auto wipe = Cli(imageArgument, {"wipe", "C:", gone[0].folder, gone[0].name});
            EXPECT_EQ(wipe.exitCode, 1);
            EXPECT_NE(wipe.errors.find("mounted"), std::string::npos) << wipe.errors;
            EXPECT_EQ(Sha256Of(image), before);
        }
        // The next case builds its image again from scratch.
        fs::remove(image);
    }
}

TEST_F(VolumeIdentityTest, AnotherUsersFuseServerCannotBeToldAndIsRefused) {
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv missing";
    const fs::path image = MakeVolume();
    // Other users may enter the folder and read the image, but only the owner may write it.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    {
        Scene scene;
        // allow_other lets a process of another user see into the mount.
        scene.Fuse(image.string(), m_dir / "mnt", "rw+,allow_other");
        ASSERT_EQ(scene.Problem(), "");
        const std::string before = Sha256Of(image);
        // Runs with uid and gid 65534 and no supplementary groups, so the FUSE server belongs to
        // another user; timeout ends a run that hangs after 30 s.
        const auto restore =
            RunCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "timeout",
                        "30", BuildBinary("lazarine-cli").string(), "--image", image.string(),
                        "restore", "C:", "--to", (m_dir / "mnt" / "docs").string(), "--all"});
        EXPECT_EQ(restore.exitCode, 1);
        EXPECT_NE(restore.errors.find("served by another user's process"), std::string::npos)
            << restore.errors;
        EXPECT_EQ(Sha256Of(image), before);
    }
}

TEST_F(VolumeIdentityTest, AMountPointBelowTheRestoreFolderIsFoundBeforeAnythingIsMade) {
    const fs::path image = MakeVolume();
    const fs::path target = m_dir / "restored";
    {
        Scene scene;
        // The volume mounted where `restore --all` recreates its "docs" folder.
        fs::create_directories(target);
        // The volume now sits where the restore would create docs.
        scene.Fuse(image.string(), target / "docs");
        ASSERT_EQ(scene.Problem(), "");
        const std::string before = Sha256Of(image);
        // The refusal must come before any folder or file is created under target.
        const auto treeBefore = TreeOf(target);
        const auto restore = Cli(image, {"restore", "C:", "--to", target.string(), "--all"});
        EXPECT_EQ(restore.exitCode, 1);
        EXPECT_NE(restore.errors.find("Select another folder"), std::string::npos)
            << restore.errors;
        EXPECT_EQ(TreeOf(target), treeBefore);
        EXPECT_EQ(Sha256Of(image), before);
    }
}

TEST_F(VolumeIdentityTest, AStoppedFuseServerDelaysNoWipeAndLeavesItsFolderRefused) {
    if (!HaveTool("bindfs"))
        GTEST_SKIP() << "bindfs missing";
    const fs::path image = MakeVolume();
    const auto gone = FindAll(image);
    ASSERT_EQ(gone.size(), 1u);
    fs::create_directories(m_dir / "source");
    fs::create_directories(m_dir / "stale");
    // With -f, bindfs stays in the foreground, so the pid is the server's own.
    Background server({"bindfs", "-f", (m_dir / "source").string(), (m_dir / "stale").string()},
                      m_dir / "bindfs.log");
    Scene scene;
    // Runs at the end: the server is continued before the unmount is asked for.
    scene.Later([&] {
        ::kill(server.Pid(), SIGCONT);
        RunCommand({"umount", (m_dir / "stale").string()});
    });
    // The mount must be up before the server is stopped.
    ASSERT_TRUE(WaitFor([&] {
        return RunCommand({"mountpoint", "-q", (m_dir / "stale").string()}).exitCode == 0;
    }));
    // The mount stays in place, but nothing answers requests on it.
    ASSERT_EQ(::kill(server.Pid(), SIGSTOP), 0);

    ASSERT_FALSE(platform::DriveTable::AttachImage(image.string(), "C:").empty());
    std::string reason;
    // Checking a path below the stopped mount gives NoPermission rather than a hang.
    EXPECT_EQ(CheckSaveFolder(m_dir / "stale" / "x", "C:", reason), SaveFolderCheck::NoPermission);
    EXPECT_NE(reason.find("does not answer"), std::string::npos) << reason;
    // Cli ends a run after 30 s: a wait on the stopped server would show as kTimedOut.
    const auto wipe = Cli(image, {"wipe", "C:", gone[0].folder, gone[0].name});
    // Exit code 0 and no finds left: the wipe went ahead despite the stale mount.
    EXPECT_EQ(wipe.exitCode, 0) << wipe.errors;
    EXPECT_TRUE(FindAll(image).empty());
}

TEST_F(VolumeIdentityTest, AWipeWaitsForTheDriveThenSaysItIsBusy) {
    if (!HaveTool("flock"))
        GTEST_SKIP() << "flock missing";
    const fs::path image = MakeVolume();
    const auto gone = FindAll(image);
    ASSERT_EQ(gone.size(), 1u);
    const std::string before = Sha256Of(image);
    // A restore holds the drive shared for as long as it reads.
    Background holder({"flock", "--shared", image.string(), "sleep", "20"}, m_dir / "flock.log");
    // Once an exclusive non-blocking lock fails, the holder has its lock.
    ASSERT_TRUE(WaitFor([&] {
        return RunCommand({"flock", "--exclusive", "--nonblock", image.string(), "true"})
                   .exitCode != 0;
    }));
    const auto started = std::chrono::steady_clock::now();
    const auto wipe = Cli(image, {"wipe", "C:", gone[0].folder, gone[0].name});
    // At least 1 s shows that the wipe waited before it gave up.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(wipe.exitCode, 1);
    EXPECT_NE(wipe.errors.find("the drive is busy"), std::string::npos) << wipe.errors;
    EXPECT_EQ(Sha256Of(image), before);
}

// Two wipes of the same folder at once, again and again: each waits for the other, and the
// folder ends with exactly the wiped entries gone and nothing shared or lost.
TEST_F(VolumeIdentityTest, TwoWipesOfOneFolderAtOnceLeaveItConsistent) {
    if (!HaveTool("fsck.fat"))
        GTEST_SKIP() << "fsck.fat missing";
    FatImage pristine(m_dir / "pristine.img", {.fatBits = 16, .sectorsPerCluster = 1});
    pristine.MakeFolder("/docs");
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    // 18 files of 600 bytes: GA0 to GA5, GB0 to GB5 and LIVE0 to LIVE5.
    for (int i = 0; i < 6; ++i) {
        for (const char* group : {"GA", "GB", "LIVE"})
            files.emplace_back(group + std::to_string(i) + ".TXT", PatternBytes(600, i));
    }
    pristine.AddFiles("/docs", files);
    // The GA and GB files are deleted, which leaves 12 finds.
    for (int i = 0; i < 6; ++i) {
        pristine.Delete("/docs/GA" + std::to_string(i) + ".TXT");
        pristine.Delete("/docs/GB" + std::to_string(i) + ".TXT");
    }
    std::vector<std::string> wipeA{"wipe", "C:", "docs"};
    std::vector<std::string> wipeB = wipeA;
    for (const Find& find : FindAll(pristine.Path()))
        (find.name.find('A') != std::string::npos ? wipeA : wipeB).push_back(find.name);
    ASSERT_EQ(wipeA.size(), 9u);
    ASSERT_EQ(wipeB.size(), 9u);

    const fs::path image = m_dir / "volume.img";
    const auto command = [&](const std::vector<std::string>& verb) {
        std::vector<std::string> argv{BuildBinary("lazarine-cli").string(), "--image",
                                      image.string()};
        argv.insert(argv.end(), verb.begin(), verb.end());
        return argv;
    };
    // Twelve runs from the same pristine copy make an overlap of the two writers likely.
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fs::copy_file(pristine.Path(), image, fs::copy_options::overwrite_existing);
        // Both processes start back to back, so their work overlaps.
        Background first(command(wipeA), m_dir / "a.log");
        Background second(command(wipeB), m_dir / "b.log");
        EXPECT_EQ(first.Wait(), 0) << ReadFileText(m_dir / "a.log");
        EXPECT_EQ(second.Wait(), 0) << ReadFileText(m_dir / "b.log");
        // -n checks without repairing; exit code 0 means no cross-linked or lost clusters.
        const auto fsck = RunCommand({"fsck.fat", "-n", image.string()});
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        EXPECT_TRUE(FindAll(image).empty());
        // -b gives a bare listing; all six live files must survive both wipes.
        const auto live = RunCommand({"mdir", "-b", "-i", image.string(), "::/docs"});
        for (int i = 0; i < 6; ++i)
            EXPECT_NE(live.output.find("LIVE" + std::to_string(i) + ".TXT"), std::string::npos);
    }
}

TEST_F(VolumeIdentityTest, TwoExfatWipesOfOneDirectorySectorAtOnceLoseNeither) {
    if (const std::string problem = ExfatFixtureProblem(); !problem.empty())
        GTEST_SKIP() << problem;
    const fs::path pristine = m_dir / "card.img";
    // An empty string means the card was built.
    ASSERT_EQ(MakeExfatReuseCard(pristine, m_dir / "mnt"), "");
    // The four deleted sets share the root's first directory sector: a wipe that wrote back a
    // sector read before the other's write would bring that one's set back.
    const fs::path image = m_dir / "volume.img";
    const auto command = [&](std::vector<std::string> verb) {
        // The verb is taken by value, so the prefix goes into a copy and each call gets a full
        // argv.
        verb.insert(verb.begin(), {BuildBinary("lazarine-cli").string(), "--image", image.string(),
                                   "wipe", "C:", "/"});
        return verb;
    };
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fs::copy_file(pristine, image, fs::copy_options::overwrite_existing);
        // A and B against C and E: the two sets split the card's deleted files between the
        // processes.
        Background first(command({"A.bin", "B.bin"}), m_dir / "a.log");
        Background second(command({"C.bin", "E.bin"}), m_dir / "b.log");
        EXPECT_EQ(first.Wait(), 0) << ReadFileText(m_dir / "a.log");
        EXPECT_EQ(second.Wait(), 0) << ReadFileText(m_dir / "b.log");
        const auto fsck = RunCommand({"fsck.exfat", "-n", image.string()});
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        // Both wipes took effect, so neither one wrote back a stale sector over the other's
        // change.
        EXPECT_TRUE(FindAll(image).empty());
    }
}

} // namespace
