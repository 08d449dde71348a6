// Raw device opening: the system backend, or the stand-in a test has set.
#include "platform/RawDevice.h"

namespace platform {
namespace {

RawDeviceOpener& Opener() {
    static RawDeviceOpener opener;
    return opener;
}

} // namespace

void SetRawDeviceOpener(RawDeviceOpener opener) {
    Opener() = std::move(opener);
}

std::unique_ptr<RawDevice> OpenRawDevice(const std::string& backingPath, std::uint64_t offsetBytes,
                                         std::uint64_t sizeBytes, bool forWriting,
                                         AccessError& error) {
    if (const RawDeviceOpener& opener = Opener())
        return opener(backingPath, offsetBytes, sizeBytes, forWriting, error);
    return OpenSystemRawDevice(backingPath, offsetBytes, sizeBytes, forWriting, error);
}

} // namespace platform
