// Helpers shared by the fuzz targets: the input as a disk image bound to drive C:.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace fuzzsupport {

// Path of this process's scratch image (in /dev/shm when it exists, else the temporary folder).
const std::string& ScratchImagePath();

// A folder of this process for files the engine writes (restored files, previews, tables);
// created on first use, removed with everything in it at exit.
const std::filesystem::path& ScratchFolder();

// Writes `data` as the scratch image, attaches it as the only drive "C:" and makes it the current
// drive with a fresh geometry; the working tables are looked for in an empty scratch folder.
// False when the image cannot be written or attached.
bool AttachAsDriveC(const std::uint8_t* data, std::size_t size);

// The volume targets' input: a list of sectors, each a 4-byte little-endian sector number (in
// 512-byte units) followed by the sector's 512 bytes; a short last entry is padded with zeros.
// Sectors not listed read as zeros, so a seed holds only what the engine reads, and every
// mutation lands on bytes that matter.
inline constexpr std::size_t kListedSectorBytes = 512;
inline constexpr std::uint64_t kMaxVolumeBytes = std::uint64_t{64} << 20;

// Builds the scratch image from a sector list and attaches it as drive "C:" (see AttachAsDriveC).
// The image is as large as the boot sector in sector 0 declares (FAT or NTFS), or reaches its
// last listed sector, at most kMaxVolumeBytes. False when nothing can be attached.
bool AttachSectorList(const std::uint8_t* data, std::size_t size);

// The folder the volume targets restore into; emptied by ForFirstFinds.
std::filesystem::path RestoreFolder();

// Calls `exercise` with the folder, name and 1-based row index of each of the first `limit`
// entries of `ResultStore`, then empties RestoreFolder().
void ForFirstFinds(int limit,
                   const std::function<void(const std::string& folder, const std::string& name,
                                            int rowIndex)>& exercise);

} // namespace fuzzsupport
