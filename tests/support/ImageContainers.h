// Disk image containers made at test time from a raw fixture image: qemu-img for QCOW2, VMDK,
// VHD and VHDX, ewfacquire for E01 (several segments), split for split raw.
#pragma once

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

} // namespace testsupport
