// Memory for very large buffers that are filled at once (the in-memory MFT): aligned so the
// system can back them with large pages, which spares one page fault per 4 KiB when filling.
#pragma once

#include <cstddef>

namespace platform {

// `bytes` of uninitialised memory, or null when there is not enough.
void* AllocateLargeBuffer(std::size_t bytes);
void FreeLargeBuffer(void* buffer) noexcept;

} // namespace platform
