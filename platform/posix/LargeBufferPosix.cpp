// POSIX backend of large buffers: 2 MiB alignment and a request for transparent huge pages.
#include "platform/LargeBuffer.h"

#include <cstdlib>
#include <sys/mman.h>

namespace platform {
void* AllocateLargeBuffer(std::size_t bytes) {
    if (bytes > ~std::size_t{0} - kLargePageBytes)
        return nullptr;
    const std::size_t rounded = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    void* buffer = std::aligned_alloc(kLargePageBytes, rounded == 0 ? kLargePageBytes : rounded);
    if (buffer)
        ::madvise(buffer, rounded, MADV_HUGEPAGE); // only advice: ignored where unsupported
    return buffer;
}

void FreeLargeBuffer(void* buffer) noexcept {
    std::free(buffer);
}

} // namespace platform
