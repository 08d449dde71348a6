// Disk image containers (E01, split raw, VMDK, VHD, VHDX, QCOW) as raw devices: the format is
// told by the file's content, and each is read through its format's library.
#pragma once

#include "platform/RawDevice.h"

#include <memory>
#include <string>

namespace platform {

enum class ImageFormat {
    Raw,      // a plain image file or a device: the system backend reads it
    SplitRaw, // disk.001, disk.002, ...
    Ewf,      // E01 evidence files
    Vmdk,
    Vhd, // VHD and VHDX
    Qcow,
    Unsupported, // a container we recognise but cannot read (Ex01, VDI, ...)
};

// The format of the backing, from its first and last bytes (and, for split raw, from the
// segments beside it). Devices and unreadable files are Raw: the system backend reports them.
// `formatName` receives the format's name ("E01", "Ex01", ...), empty for Raw.
ImageFormat DetectImageFormat(const std::string& backingPath, std::string* formatName = nullptr);

// Opens the byte window [offsetBytes, offsetBytes + sizeBytes) of the disk inside a container of
// `format` (not Raw). Containers are read-only: a write open is refused (AccessError::ReadOnly).
// An unsupported format gives AccessError::Unsupported; a container that cannot be read gives
// AccessError::Io; LastOpenErrorText() says why in either case.
std::unique_ptr<RawDevice> OpenImageContainer(ImageFormat format, const std::string& backingPath,
                                              std::uint64_t offsetBytes, std::uint64_t sizeBytes,
                                              bool forWriting, AccessError& error);

// Size in bytes of the disk inside a container; 0 when it cannot be opened.
std::uint64_t ContainerMediaBytes(ImageFormat format, const std::string& backingPath);

// What is wrong with the image as a whole (an E01 with missing or corrupted segments or with
// sectors its acquisition could not read), for a damage report; empty when nothing is known to be
// wrong or the backing is no container.
std::string ImageDamage(const std::string& backingPath);

// Records the reason of a failed open for LastOpenErrorText().
void SetLastOpenErrorText(std::string text);

} // namespace platform
