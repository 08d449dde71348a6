// exFAT fixture volumes through mkfs.exfat and the exfat-fuse driver.
#include "tests/support/ExfatFixture.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

std::string ExfatFixtureProblem() {
    for (const char* tool : {"mkfs.exfat", "fsck.exfat", "mount.exfat-fuse", "losetup"}) {
        if (!HaveTool(tool))
            return std::string(tool) + " missing";
    }
    // Run as root the driver asks the kernel for a block device, so the image goes through a
    // loop device.
    if (geteuid() != 0 || !std::filesystem::exists("/dev/loop-control") ||
        !std::filesystem::exists("/dev/fuse"))
        return "mounting an exFAT image needs root, loop devices and FUSE";
    return {};
}

bool MakeExfatImage(const std::filesystem::path& image, std::uint64_t sizeBytes,
                    std::uint32_t clusterBytes) {
    CreateSizedFile(image, sizeBytes);
    return RunCommand({"mkfs.exfat", "-c", std::to_string(clusterBytes), image.string()})
               .exitCode == 0;
}

ExfatMount::ExfatMount(const std::filesystem::path& image, const std::filesystem::path& mountPoint)
    : m_image(image), m_mountPoint(mountPoint) {
    std::filesystem::create_directories(mountPoint);
    const auto loop = RunCommand({"losetup", "--find", "--show", image.string()});
    m_loopDevice = Trimmed(loop.output);
    if (loop.exitCode != 0 || m_loopDevice.empty()) {
        m_problem = "losetup: " + loop.errors;
        m_loopDevice.clear();
        return;
    }
    const auto mounted = RunCommand({"mount.exfat-fuse", m_loopDevice, mountPoint.string()});
    if (mounted.exitCode != 0)
        m_problem = "mount.exfat-fuse: " + mounted.output + mounted.errors;
    else
        m_mounted = true;
}

bool ExfatMount::Unmount() {
    if (m_mounted) {
        // A server still answering a request can refuse the first unmount.
        for (int attempt = 0; attempt < 50 && m_mounted; ++attempt) {
            m_mounted = RunCommand({"umount", m_mountPoint.string()}).exitCode != 0;
            if (m_mounted)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!m_mounted && !m_loopDevice.empty()) {
        // umount returns before the driver has ended: until it closes the loop device its last
        // writes may not have reached the image. The device goes once its last user has closed it.
        RunCommand({"losetup", "-d", m_loopDevice});
        m_loopDevice.clear();
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (Trimmed(RunCommand({"losetup", "-j", m_image.string()}).output).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    return !m_mounted;
}

ExfatMount::~ExfatMount() {
    Unmount();
}

std::map<std::string, std::vector<std::uint8_t>> ExfatReuseCardFiles() {
    constexpr std::size_t kCluster = 4096;
    return {
        {"A.bin", PatternBytes(4 * kCluster, 21)}, {"B.bin", PatternBytes(2 * kCluster, 22)},
        {"C.bin", PatternBytes(2 * kCluster, 23)}, {"D.bin", PatternBytes(3 * kCluster, 24)},
        {"E.bin", PatternBytes(3 * kCluster, 25)}, {"fence1", PatternBytes(kCluster, 26)},
        {"fence2", PatternBytes(kCluster, 27)},    {"fence3", PatternBytes(kCluster, 28)},
    };
}

std::string MakeExfatReuseCard(const std::filesystem::path& image,
                               const std::filesystem::path& mountPoint) {
    if (!MakeExfatImage(image, 8u << 20, 4096))
        return "mkfs.exfat failed";
    ExfatMount mount(image, mountPoint);
    if (!mount.Problem().empty())
        return mount.Problem();
    const auto files = ExfatReuseCardFiles();
    const auto write = [&](const std::string& name) {
        const auto& bytes = files.at(name);
        std::ofstream(mountPoint / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    const auto remove = [&](const char* name) { std::filesystem::remove(mountPoint / name); };
    std::ofstream(mountPoint / "s1").close();
    std::ofstream(mountPoint / "s2").close();
    for (const char* name : {"A.bin", "fence1", "C.bin", "fence2", "E.bin", "fence3"})
        write(name);
    for (const char* name : {"A.bin", "C.bin", "E.bin"})
        remove(name);
    // This driver records times to the second: B must be seen as written after A.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    remove("s1");
    write("B.bin");
    remove("s2");
    write("D.bin");
    remove("B.bin");
    return mount.Unmount() ? "" : "the driver would not unmount";
}

} // namespace testsupport
