// exFAT fixture volumes: formatted with mkfs.exfat, then written and deleted through the FUSE
// driver of exfat-fuse mounted over a loop device on the image file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// Empty when exFAT fixtures can be made here, else why not (missing tools, no loop devices,
// no rights to mount).
std::string ExfatFixtureProblem();

// A mount of an exFAT image by the exfat-fuse driver, undone (and its loop device freed) when it
// ends.
class ExfatMount {
public:
    ExfatMount(const std::filesystem::path& image, const std::filesystem::path& mountPoint);
    ~ExfatMount();
    ExfatMount(const ExfatMount&) = delete;
    ExfatMount& operator=(const ExfatMount&) = delete;

    // Empty when mounted, else the driver's complaint.
    const std::string& Problem() const { return m_problem; }
    const std::filesystem::path& Root() const { return m_mountPoint; }
    // Flushes and unmounts now; false when the driver would not let go.
    bool Unmount();

private:
    std::filesystem::path m_mountPoint;
    std::string m_loopDevice;
    std::string m_problem;
    bool m_mounted = false;
};

// Formats `image` as exFAT of `sizeBytes` with clusters of `clusterBytes`; false on failure.
bool MakeExfatImage(const std::filesystem::path& image, std::uint64_t sizeBytes,
                    std::uint32_t clusterBytes);

} // namespace testsupport
