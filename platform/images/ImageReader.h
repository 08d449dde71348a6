// One disk image container opened through its format's library: the media it holds, read at
// an offset. Shared by every drive window over the same image file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::images {

class ImageReader {
public:
    virtual ~ImageReader() = default;
    // Reads exactly `lengthBytes` of the media at `byteOffset`. False on any shortfall, and for
    // bytes the container cannot vouch for (a chunk that fails its checksum, a sector the
    // acquisition could not read): those are never handed out as data. Safe to call from several
    // threads.
    virtual bool Read(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes) = 0;
    // Size of the media (the disk inside the container) in bytes.
    virtual std::uint64_t MediaBytes() const = 0;
    // What is wrong with the container as a whole (missing or corrupted segments, sectors the
    // acquisition could not read), or empty.
    virtual std::string Damage() const { return {}; }
};

// Opens an image read-only; null with the reason in `reason` when the library cannot.
using ReaderOpener = std::unique_ptr<ImageReader> (*)(const std::string& path, std::string& reason);

std::unique_ptr<ImageReader> OpenEwfImage(const std::string& path, std::string& reason);
std::unique_ptr<ImageReader> OpenSplitRawImage(const std::string& path, std::string& reason);
std::unique_ptr<ImageReader> OpenVmdkImage(const std::string& path, std::string& reason);
std::unique_ptr<ImageReader> OpenVhdImage(const std::string& path, std::string& reason);
std::unique_ptr<ImageReader> OpenQcowImage(const std::string& path, std::string& reason);

// The segment files of a split raw image named by its first segment ("disk.001" and the
// segments beside it); one name when the file stands alone.
std::size_t SplitRawSegmentCount(const std::string& firstSegmentPath);
// What is wrong with the numbered segments beside a first segment "disk.001": a gap in the
// numbering, or a segment whose size differs from the first's when it is not the last (the last
// may hold less). Empty when they are whole or the name is not numbered.
std::string SplitRawNumberingDamage(const std::string& firstSegmentPath);

// Reads through a library call that may move fewer bytes than asked, a step at a time, so no
// single call exceeds what the libraries' signed sizes can report.
template <typename ReadStep>
bool ReadInSteps(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes,
                 ReadStep&& readStep) {
    constexpr std::size_t kStepBytes = std::size_t{64} << 20;
    auto* out = static_cast<unsigned char*>(buffer);
    while (lengthBytes > 0) {
        const std::size_t step = lengthBytes < kStepBytes ? lengthBytes : kStepBytes;
        const long long moved = readStep(byteOffset, out, step);
        if (moved <= 0 || static_cast<std::size_t>(moved) > step)
            return false;
        out += moved;
        byteOffset += static_cast<std::uint64_t>(moved);
        lengthBytes -= static_cast<std::size_t>(moved);
    }
    return true;
}

} // namespace platform::images
