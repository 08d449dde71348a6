// Test fake of the raw device backend: the real backing, with chosen sectors that fail to read
// or write, as a medium with bad sectors or a write failing half-way does.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

namespace platform {

struct DeviceFaults {
    // 512-byte units, counted from the start of the volume window, that fail every read touching
    // them. (Units, not sectors, so a fault means the same at every sector size.)
    std::set<std::uint64_t> unreadableUnits;
    // The same for writes: a write touching one of them fails and writes nothing.
    std::set<std::uint64_t> unwritableUnits;
};

// What the fake saw while it was in place.
struct DeviceFaultLog {
    std::uint64_t failedReads = 0;
    std::uint64_t failedWrites = 0;
    std::uint64_t bytesWritten = 0;
};

// Puts the fake in place of the system backend for its lifetime (one at a time). Mount checks
// and everything else of the system backend still apply.
class ScopedFaultyDevices {
public:
    explicit ScopedFaultyDevices(DeviceFaults faults);
    ~ScopedFaultyDevices();
    ScopedFaultyDevices(const ScopedFaultyDevices&) = delete;
    ScopedFaultyDevices& operator=(const ScopedFaultyDevices&) = delete;

    DeviceFaultLog Log() const;
    // From now on every read fails, on devices open already too: the drive is gone (unplugged,
    // its FUSE server dead).
    void Vanish();

    struct State; // shared with the devices opened while the fake is in place

private:
    std::shared_ptr<State> m_state;
};

} // namespace platform
