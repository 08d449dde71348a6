// Little-endian field readers over byte spans; out-of-range reads give 0 instead of reading past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline std::uint8_t Le8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0;
}

inline std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The offset is checked first so size minus offset cannot wrap; with 5 bytes, offset 4 leaves
    // one byte, fewer than two, so the result is 0.
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return 0;
    // Bytes 0x34 then 0x12 give 0x1234; the shift happens in int after promotion, and the cast
    // keeps 16 bits.
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return 0;
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

inline std::uint64_t Le64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 8)
        return 0;
    // The low word comes from offset and the high word from offset + 4; the check above lets both
    // inner reads succeed.
    return std::uint64_t(Le32(bytes, offset)) | std::uint64_t(Le32(bytes, offset + 4)) << 32;
}

inline void PutLe16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    // A field that does not fit writes nothing, not a partial value.
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return;
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return;
    // Byte i takes bits 8i to 8i+7, lowest byte first.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
