// LZNT1: chunks of up to 4096 bytes, each a 2-byte header and either raw bytes or groups of a
// flag byte and eight items (a literal byte, or a 2-byte back reference).
#include "ntfs/Lznt1.h"

#include "ntfs/NtfsLayout.h"

#include <algorithm>
#include <cstring>

namespace L = ntfs_layout;

namespace {

constexpr unsigned kMinMatchBytes = 3;

// Decodes one compressed chunk into `out` (at most 4096 bytes). False on damage.
bool DecodeChunk(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    std::size_t inAt = 0;
    std::size_t outAt = 0;
    while (inAt < in.size()) {
        const std::uint8_t flags = in[inAt++];
        for (unsigned item = 0; item < 8 && inAt < in.size(); ++item) {
            if ((flags >> item & 1) == 0) {
                if (outAt >= out.size())
                    return false;
                out[outAt++] = in[inAt++];
                continue;
            }
            if (in.size() - inAt < 2 || outAt == 0)
                return false;
            const unsigned token = in[inAt] | in[inAt + 1] << 8;
            inAt += 2;
            // The further into the chunk, the more bits the offset takes from the length.
            unsigned lengthBits = 12;
            for (std::size_t position = outAt - 1; position >= 0x10; position >>= 1)
                --lengthBits;
            const std::size_t offset = (token >> lengthBits) + 1;
            const std::size_t length = (token & ((1u << lengthBits) - 1)) + kMinMatchBytes;
            if (offset > outAt || length > out.size() - outAt)
                return false;
            // Byte by byte: a reference may overlap the bytes it produces.
            for (std::size_t i = 0; i < length; ++i, ++outAt)
                out[outAt] = out[outAt - offset];
        }
    }
    return true;
}

} // namespace

bool Lznt1Decompress(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> unit) {
    std::size_t inAt = 0;
    std::size_t unitAt = 0;
    while (compressed.size() - inAt >= 2) {
        const unsigned header = compressed[inAt] | compressed[inAt + 1] << 8;
        if (header == 0)
            return true;
        const std::size_t dataBytes = (header & L::kLznt1ChunkSizeMask) + 1u;
        inAt += 2;
        if (dataBytes > compressed.size() - inAt || unitAt >= unit.size())
            return false;
        const auto in = compressed.subspan(inAt, dataBytes);
        const auto out = unit.subspan(unitAt, std::min(L::kLznt1ChunkBytes, unit.size() - unitAt));
        if ((header & L::kLznt1ChunkCompressed) != 0) {
            if (!DecodeChunk(in, out))
                return false;
        } else {
            if (in.size() > out.size())
                return false;
            std::memcpy(out.data(), in.data(), in.size());
        }
        inAt += dataBytes;
        unitAt += L::kLznt1ChunkBytes;
    }
    return true;
}
