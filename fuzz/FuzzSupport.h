// Helpers shared by the fuzz targets: the input as a disk image bound to drive C:.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Path of this process's scratch image (in /dev/shm when it exists, else the temporary folder).
const std::string& ScratchImagePath();

// Writes `data` to the scratch image, extends it with a hole to `minimumBytes` when it is
// shorter (reads there see zeros, as on a volume whose tail was never written), attaches it as
// the only drive "C:" and makes it the current drive with a fresh geometry. False when the image
// cannot be written or attached.
bool AttachAsDriveC(const std::uint8_t* data, std::size_t size, std::uint64_t minimumBytes = 0);

} // namespace fuzzsupport
