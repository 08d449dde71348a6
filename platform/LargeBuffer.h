// Memory for very large buffers that are filled at once (the in-memory MFT, the working tables of
// a scan): aligned so the system can back them with large pages, which spares one page fault per
// 4 KiB when filling. On virtual machines such faults cost several microseconds each.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace platform {

// `bytes` of uninitialised memory, or null when there is not enough.
void* AllocateLargeBuffer(std::size_t bytes);
void FreeLargeBuffer(void* buffer) noexcept;

// Large-buffer memory comes in whole large pages of this size.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// An allocator for containers that may grow large: requests of `kLargeBytes` and more come from
// large-buffer memory (rounded up to whole large pages, still cheaper to fill than small pages
// from an eighth of a large page on), smaller ones from the ordinary heap.
template <class T> struct LargeBufferAllocator {
    using value_type = T;
    static constexpr std::size_t kLargeBytes = kLargePageBytes / 8;

    LargeBufferAllocator() = default;
    template <class U> LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > ~std::size_t{0} / sizeof(T))
            throw std::bad_alloc();
        if (count * sizeof(T) < kLargeBytes)
            return std::allocator<T>().allocate(count);
        void* buffer = AllocateLargeBuffer(count * sizeof(T));
        if (!buffer)
            throw std::bad_alloc();
        return static_cast<T*>(buffer);
    }
    void deallocate(T* buffer, std::size_t count) noexcept {
        if (count * sizeof(T) < kLargeBytes)
            std::allocator<T>().deallocate(buffer, count);
        else
            FreeLargeBuffer(buffer);
    }
    template <class U> bool operator==(const LargeBufferAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace platform
