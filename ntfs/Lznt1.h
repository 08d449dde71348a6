// LZNT1 decompression of one compression unit, as NTFS stores compressed files.
#pragma once

#include <cstdint>
#include <span>

// Decompresses the compressed bytes of one unit into `unit`, whose size is the unit's size and
// which the caller has filled with zeros. Chunk k of the input lands at byte k * 4096 of `unit`;
// a chunk that decodes to fewer bytes leaves zeros after it, and a zero chunk header ends the
// input. False when the data is damaged (a back reference before the chunk start, a chunk running
// past the input or the unit); what decoded before the damage stays.
bool Lznt1Decompress(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> unit);
