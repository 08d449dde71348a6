// exFAT fixture volumes: formatted with mkfs.exfat, then written and deleted through the FUSE
// driver of exfat-fuse mounted over a loop device on the image file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
    // Flushes and unmounts now, and waits until the driver has let go of the image (its last
    // writes are in the image file then); false when it would not let go.
    bool Unmount();

private:
    std::filesystem::path m_image;
    std::filesystem::path m_mountPoint;
    std::string m_loopDevice;
    std::string m_problem;
    bool m_mounted = false;
};

// Formats `image` as exFAT of `sizeBytes` with clusters of `clusterBytes`; false on failure.
bool MakeExfatImage(const std::filesystem::path& image, std::uint64_t sizeBytes,
                    std::uint32_t clusterBytes);

// A card on which later files took deleted files' clusters (clusters of 4 KiB), as the driver's
// first-fit allocation hands them out: A.bin (4 clusters) deleted, then B.bin (2 clusters, a
// second later) written over A's start and deleted; C.bin (2) deleted, then the live D.bin (3)
// written over A's tail and C's start; E.bin (3) deleted and left alone. Live one-cluster fences
// lie between A, C and E. Empty files deleted just before B and D give those their entry slots,
// so every deleted set stays readable. Empty when made, else why not.
std::string MakeExfatReuseCard(const std::filesystem::path& image,
                               const std::filesystem::path& mountPoint);
// The bytes each file of the reuse card was written with, by name ("A.bin", …, "D.bin").
std::map<std::string, std::vector<std::uint8_t>> ExfatReuseCardFiles();

} // namespace testsupport
