// Scratch image handling for the fuzz targets.
#include "fuzz/FuzzSupport.h"
#include "platform/Drives.h"
#include "volume/Unit0.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fuzzsupport {
namespace {

void RemoveScratchImage() {
    ::unlink(ScratchImagePath().c_str());
}

std::string MakeScratchImagePath() {
    std::string folder = "/dev/shm";
    if (!std::filesystem::is_directory(folder))
        folder = std::filesystem::temp_directory_path().string();
    std::atexit(RemoveScratchImage);
    return folder + "/lazarine-fuzz-" + std::to_string(::getpid()) + ".img";
}

bool WriteWhole(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

const std::string& ScratchImagePath() {
    static const std::string path = MakeScratchImagePath();
    return path;
}

bool AttachAsDriveC(const std::uint8_t* data, std::size_t size, std::uint64_t minimumBytes) {
    const std::string& path = ScratchImagePath();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteWhole(fd, data, size);
    if (ok && minimumBytes > size)
        ok = ::ftruncate(fd, static_cast<off_t>(minimumBytes)) == 0;
    ::close(fd);
    if (!ok)
        return false;
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::DetachAll();
    if (platform::DriveTable::AttachImage(path, "C:").empty())
        return false;
    ResetVolumeGeometry();
    Geometry.CurrentDrive = "C:";
    return true;
}

} // namespace fuzzsupport
