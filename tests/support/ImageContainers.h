// Disk image containers made at test time from a raw fixture image: qemu-img for QCOW2, VMDK,
// VHD and VHDX, ewfacquire for E01 (several segments), split for split raw; libewf's write API
// for an E01 that records sectors its acquisition could not read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

enum class ContainerKind { Qcow2, Vmdk, Vhd, Vhdx, E01, SplitRaw };

const std::vector<ContainerKind>& AllContainerKinds();
std::string ContainerName(ContainerKind kind);

// True when qemu-img, ewfacquire and split are installed.
bool HaveContainerTools();

// Writes a `kind` copy of the raw image `raw` into the empty folder `folder` (segments of 1 MiB
// for E01 and split raw) and returns the path to attach: the image, or its first segment. A
// failing tool is a test failure.
std::filesystem::path MakeContainer(const std::filesystem::path& raw, ContainerKind kind,
                                    const std::filesystem::path& folder);

// A run of sectors the acquisition of an E01 could not read.
struct UnreadSectors {
    std::uint64_t firstSector = 0;
    std::uint64_t sectorCount = 0;
};

// Writes an E01 copy of the raw image `raw` (512-byte sectors, one segment) into the empty folder
// `folder` through the library's write API, recording `unread` as sectors the acquisition could
// not read, and returns its path. Those sectors still hold the raw image's bytes, so a reader
// that ignores the record hands them out as data. A failing step is a test failure.
std::filesystem::path MakeE01WithUnreadSectors(const std::filesystem::path& raw,
                                               const std::vector<UnreadSectors>& unread,
                                               const std::filesystem::path& folder);

} // namespace testsupport
