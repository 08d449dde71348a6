// Test fake of the raw device backend: chosen 512-byte units fail to read or write.
#include "tests/support/FaultyRawDevice.h"
#include "platform/RawDevice.h"

#include <atomic>

namespace platform {

// Shared through a shared_ptr by the scope object and every device opened while it is in place.
// Vanish and Log therefore reach devices that are already open, and the state lives as long as the
// last of them. The counters are atomic, so devices used from several threads can count without a
// lock.
struct ScopedFaultyDevices::State {
    DeviceFaults faults;
    std::atomic<std::uint64_t> failedReads{0};
    std::atomic<std::uint64_t> failedWrites{0};
    std::atomic<std::uint64_t> bytesWritten{0};
    std::atomic<bool> gone{false};
};

namespace {

constexpr std::uint64_t kUnitBytes = 512;

// Maps the byte range to units first..last and asks for the smallest faulty unit at or above
// first. Offset 1000 with length 100 covers units 1 and 2: a set {2} is touched, a set {3} is not.
// An empty range never touches.
bool Touches(const std::set<std::uint64_t>& units, std::uint64_t byteOffset,
             std::size_t lengthBytes) {
    if (units.empty() || lengthBytes == 0)
        return false;
    const std::uint64_t first = byteOffset / kUnitBytes;
    const std::uint64_t last = (byteOffset + lengthBytes - 1) / kUnitBytes;
    const auto found = units.lower_bound(first);
    return found != units.end() && *found <= last;
}

class FaultyRawDevice final : public RawDevice {
public:
    FaultyRawDevice(std::unique_ptr<RawDevice> real,
                    std::shared_ptr<ScopedFaultyDevices::State> state)
        : m_real(std::move(real)), m_state(std::move(state)) {}

    bool ReadAt(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes) override {
        // Only reads check gone; writes still reach the real device after Vanish.
        if (m_state->gone || Touches(m_state->faults.unreadableUnits, byteOffset, lengthBytes)) {
            ++m_state->failedReads;
            return false;
        }
        return m_real->ReadAt(byteOffset, buffer, lengthBytes);
    }

    bool WriteAt(std::uint64_t byteOffset, const void* buffer, std::size_t lengthBytes) override {
        if (Touches(m_state->faults.unwritableUnits, byteOffset, lengthBytes)) {
            ++m_state->failedWrites;
            return false;
        }
        // A failure of the real device is not counted in failedWrites, and bytesWritten counts
        // only writes that succeeded.
        if (!m_real->WriteAt(byteOffset, buffer, lengthBytes))
            return false;
        m_state->bytesWritten += lengthBytes;
        return true;
    }

    std::uint64_t SizeBytes() const override { return m_real->SizeBytes(); }
    std::uint32_t TransferUnitBytes() const override { return m_real->TransferUnitBytes(); }

private:
    std::unique_ptr<RawDevice> m_real;
    std::shared_ptr<ScopedFaultyDevices::State> m_state;
};

} // namespace

ScopedFaultyDevices::ScopedFaultyDevices(DeviceFaults faults) : m_state(std::make_shared<State>()) {
    m_state->faults = std::move(faults);
    // The lambda holds its own copy of the state pointer. It wraps each device the system opener
    // returns, and when that opener fails it returns null with the error it set.
    SetRawDeviceOpener([state = m_state](const std::string& backingPath, std::uint64_t offsetBytes,
                                         std::uint64_t sizeBytes, bool forWriting,
                                         AccessError& error) -> std::unique_ptr<RawDevice> {
        auto real = OpenSystemRawDevice(backingPath, offsetBytes, sizeBytes, forWriting, error);
        if (!real)
            return nullptr;
        return std::make_unique<FaultyRawDevice>(std::move(real), state);
    });
}

ScopedFaultyDevices::~ScopedFaultyDevices() {
    // Devices opened while the fake was in place keep their wrapper and shared state after this.
    SetRawDeviceOpener({});
}

void ScopedFaultyDevices::Vanish() {
    m_state->gone = true;
}

DeviceFaultLog ScopedFaultyDevices::Log() const {
    return {m_state->failedReads.load(), m_state->failedWrites.load(),
            m_state->bytesWritten.load()};
}

} // namespace platform
