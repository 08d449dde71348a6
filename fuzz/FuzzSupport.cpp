// Scratch image and folder handling for the fuzz targets.
#include "fuzz/FuzzSupport.h"
#include "platform/Drives.h"
#include "volume/BootSector.h"
#include "volume/Endian.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace fuzzsupport {
namespace {

// Prefers /dev/shm when it exists, which is memory-backed on Linux, and falls back to the temp
// directory. The process id in the name keeps fuzz processes running side by side from sharing an
// image or folder.
std::string ScratchBase() {
    std::string folder = "/dev/shm";
    if (!std::filesystem::is_directory(folder))
        folder = std::filesystem::temp_directory_path().string();
    return folder + "/lazarine-fuzz-" + std::to_string(::getpid());
}

void RemoveScratchImage() {
    ::unlink(ScratchImagePath().c_str());
}

void RemoveScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(ScratchFolder(), error);
}

// Loops because write may take fewer bytes than asked. A zero or negative result ends the loop
// with false.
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

constexpr std::size_t kSectorNumberBytes = 4;
constexpr std::size_t kNtfsBytesPerSectorOffset = 0x0B;
constexpr std::size_t kNtfsTotalSectorsOffset = 0x28;

// The size a boot sector declares for its volume: the FAT BPB's, or NTFS's total sectors plus
// the backup boot sector after them. 0 when sector 0 holds neither.
std::uint64_t DeclaredVolumeBytes(std::span<const std::uint8_t> bootSector) {
    // NTFS counts one sector past its total sectors, for the backup boot sector. For example,
    // 512-byte sectors and 1000 total sectors give 1001 × 512 = 512 512 bytes. Values whose
    // product would reach kMaxVolumeBytes are capped at it, which also keeps the multiplication
    // from overflowing.
    if (ClassifyBootSector(bootSector) == 64) {
        const std::uint64_t bytesPerSector = Le16(bootSector, kNtfsBytesPerSectorOffset);
        const std::uint64_t totalSectors = Le64(bootSector, kNtfsTotalSectorsOffset);
        if (bytesPerSector == 0 || totalSectors >= kMaxVolumeBytes / bytesPerSector)
            return kMaxVolumeBytes;
        return (totalSectors + 1) * bytesPerSector;
    }
    if (const auto bpb = DecodeFatBpb(bootSector)) {
        // Capped in the same way, so a mutated sector count cannot ask for an image larger than
        // kMaxVolumeBytes.
        if (bpb->totalSectors >= kMaxVolumeBytes / bpb->bytesPerSector)
            return kMaxVolumeBytes;
        return bpb->totalSectors * bpb->bytesPerSector;
    }
    return 0;
}

// Attaches the scratch image as the only drive "C:" and makes it current with a fresh geometry.
bool AttachScratchImage() {
    // Hides every other drive, so "C:" and the image are the only volume the code under test can
    // reach.
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::DetachAll();
    if (platform::DriveTable::AttachImage(ScratchImagePath(), "C:").empty())
        return false;
    // The geometry is reset before the drive is named, so nothing read from the previous input's
    // volume carries over to this one.
    ResetVolumeGeometry();
    Geometry.CurrentDrive = "C:";
    WorkingTablesFolder = (ScratchFolder() / "tables").string();
    return true;
}

} // namespace

// Both paths are never destroyed, so the exit handlers that remove them can still read them.
const std::string& ScratchImagePath() {
    static const std::string* path = [] {
        auto* made = new std::string(ScratchBase() + ".img");
        std::atexit(RemoveScratchImage);
        return made;
    }();
    return *path;
}

const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path* folder = [] {
        auto* made = new std::filesystem::path(ScratchBase() + ".d");
        std::error_code error;
        std::filesystem::create_directories(*made, error);
        std::atexit(RemoveScratchFolder);
        return made;
    }();
    return *folder;
}

std::filesystem::path RestoreFolder() {
    return ScratchFolder() / "restored";
}

// rowIndex counts from 1 across all sections. The break leaves only the inner loop, but every
// later section breaks on its first name, so `exercise` runs at most `limit` times. With a limit
// of 4, rows 1 to 4 are exercised. The restore folder is emptied afterwards for the next input.
void ForFirstFinds(int limit,
                   const std::function<void(const std::string& folder, const std::string& name,
                                            int rowIndex)>& exercise) {
    int rowIndex = 0;
    for (const std::string& folder : ResultStore->ReadSections()) {
        for (const std::string& name : ResultStore->ReadSection(folder)) {
            if (++rowIndex > limit)
                break;
            exercise(folder, name, rowIndex);
        }
    }
    std::error_code error;
    std::filesystem::remove_all(RestoreFolder(), error);
}

bool AttachAsDriveC(const std::uint8_t* data, std::size_t size) {
    // O_TRUNC replaces the previous input's image, so its bytes never leak into this run.
    const int fd =
        ::open(ScratchImagePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = WriteWhole(fd, data, size);
    ::close(fd);
    return ok && AttachScratchImage();
}

// Each input entry is a 4-byte little-endian sector number followed by kListedSectorBytes of
// content. The last entry may be short and is padded with zeros, but it needs at least one content
// byte. Numbers that would put a sector past kMaxVolumeBytes are skipped. A repeated number keeps
// its last entry. An input that lists no sector gives false.
bool AttachSectorList(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kEntryBytes = kSectorNumberBytes + kListedSectorBytes;
    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors;
    for (std::size_t offset = 0; offset + kSectorNumberBytes < size; offset += kEntryBytes) {
        const std::uint64_t number = Le32(std::span<const std::uint8_t>(data + offset, 4), 0);
        if (number >= kMaxVolumeBytes / kListedSectorBytes)
            continue;
        std::vector<std::uint8_t> bytes(kListedSectorBytes, 0);
        const std::size_t available =
            std::min(kListedSectorBytes, size - offset - kSectorNumberBytes);
        std::memcpy(bytes.data(), data + offset + kSectorNumberBytes, available);
        sectors[number] = std::move(bytes);
    }
    if (sectors.empty())
        return false;
    // Sector 0 and the ones after it make up the boot sector at any sector size.
    std::vector<std::uint8_t> bootSector(4096, 0);
    // Sectors not listed stay zero inside the 4096-byte buffer.
    for (std::uint64_t i = 0; i < bootSector.size() / kListedSectorBytes; ++i) {
        if (const auto it = sectors.find(i); it != sectors.end())
            std::memcpy(bootSector.data() + i * kListedSectorBytes, it->second.data(),
                        kListedSectorBytes);
    }
    // The image is as long as the larger of the end of the highest listed sector and the size the
    // boot sector declares. If sector 9 is the highest listed, the first value is (9 + 1) ×
    // kListedSectorBytes. This way, reads inside the declared volume find bytes instead of hitting
    // the end of the file.
    const std::uint64_t listedEnd = (sectors.rbegin()->first + 1) * kListedSectorBytes;
    const std::uint64_t volumeBytes = std::max(listedEnd, DeclaredVolumeBytes(bootSector));

    const int fd =
        ::open(ScratchImagePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The truncation sets the full length first, so gaps between listed sectors read back as
    // zeros. Writing stops at the first failed or short pwrite.
    bool ok = ::ftruncate(fd, static_cast<off_t>(volumeBytes)) == 0;
    for (const auto& [number, bytes] : sectors) {
        if (!ok)
            break;
        ok = ::pwrite(fd, bytes.data(), bytes.size(),
                      static_cast<off_t>(number * kListedSectorBytes)) ==
             static_cast<ssize_t>(bytes.size());
    }
    ::close(fd);
    return ok && AttachScratchImage();
}

} // namespace fuzzsupport
