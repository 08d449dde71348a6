// Raw device opening: the stand-in a test has set, an image container's library, or the system
// backend.
#include "platform/RawDevice.h"
#include "platform/ImageContainer.h"

#include <optional>

namespace platform {
namespace {

RawDeviceOpener& Opener() {
    static RawDeviceOpener opener;
    return opener;
}

// Why the last container open on this thread failed; unset after any other open.
thread_local std::optional<std::string> t_containerOpenText;

} // namespace

void SetRawDeviceOpener(RawDeviceOpener opener) {
    Opener() = std::move(opener);
}

void SetLastOpenErrorText(std::string text) {
    t_containerOpenText = std::move(text);
}

const std::string& LastOpenErrorText() {
    return t_containerOpenText ? *t_containerOpenText : LastSystemOpenErrorText();
}

std::unique_ptr<RawDevice> OpenRawDevice(const std::string& backingPath, std::uint64_t offsetBytes,
                                         std::uint64_t sizeBytes, bool forWriting,
                                         AccessError& error) {
    t_containerOpenText.reset();
    if (const RawDeviceOpener& opener = Opener())
        return opener(backingPath, offsetBytes, sizeBytes, forWriting, error);
    if (const ImageFormat format = DetectImageFormat(backingPath); format != ImageFormat::Raw)
        return OpenImageContainer(format, backingPath, offsetBytes, sizeBytes, forWriting, error);
    return OpenSystemRawDevice(backingPath, offsetBytes, sizeBytes, forWriting, error);
}

std::uint64_t BackingSizeBytes(const std::string& backingPath) {
    if (const ImageFormat format = DetectImageFormat(backingPath);
        format != ImageFormat::Raw && format != ImageFormat::Unsupported)
        return ContainerMediaBytes(format, backingPath);
    return SystemBackingSizeBytes(backingPath);
}

} // namespace platform
