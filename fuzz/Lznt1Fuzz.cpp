// Fuzz target: LZNT1 decompression of one compression unit.
#include "ntfs/Lznt1.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the unit size (4 KiB clusters times 1 to 16), as compressed files
    // use units of 16 clusters of 512 bytes to 4 KiB.
    const std::size_t unitBytes = std::size_t{4096} * (1 + data[0] % 16);
    std::vector<std::uint8_t> unit(unitBytes, 0);
    (void)Lznt1Decompress(std::span<const std::uint8_t>(data + 1, size - 1), unit);
    return 0;
}
