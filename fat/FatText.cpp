// Short-name and long-name text of FAT directory entries.
#include "fat/FatText.h"
#include "fat/FatLayout.h"

#include "platform/TextEncoding.h"

namespace {

// Builds the replacement for every high byte at compile time; a byte that no branch picks keeps
// its own value, so 0xB5, for example, maps to itself.
constexpr std::array<std::uint8_t, 128> BuildShortNameCharTable() {
    std::array<std::uint8_t, 128> table{};
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        int converted = byte;
        // One shift covers the whole band 0x80 … 0xAF: 0x85 becomes 0xC5.
        if (byte <= 0xAF)
            converted = byte + 0x40;
        else if (byte == 0xC4)
            converted = 0x97;
        else if (byte >= 0xE0 && byte <= 0xEF)
            converted = byte + 0x10;
        else if (byte == 0xF0)
            converted = 0xA8;
        else if (byte == 0xF1)
            converted = 0xB8;
        else if (byte == 0xFF)
            converted = 0xA9;
        table[byte - 0x80] = static_cast<std::uint8_t>(converted);
    }
    return table;
}

// Windows-1251 0x80 … 0xBF; 0xC0 … 0xFF are U+0410 … U+044F.
constexpr std::array<char16_t, 64> kWindows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Finds the UTF-16 unit in three bands: bytes below 0x80 stay as they are, 0x80 … 0xBF come from
// the table, and the rest are an offset from U+0410.
char16_t Windows1251Unit(std::uint8_t byte) {
    if (byte < 0x80)
        return byte;
    if (byte < 0xC0)
        return kWindows1251High[byte - 0x80];
    // Example: 0xC5 gives 0x0410 + 0x05 = U+0415.
    return static_cast<char16_t>(0x0410 + (byte - 0xC0));
}

// Surrogate pairs are joined; a lone surrogate becomes U+FFFD.
std::string ToUtf8(const std::u16string& units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        // Each unit is written low byte first, the little-endian order Utf16LeToUtf8 reads, so the
        // reserve of two bytes per unit fits exactly.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return platform::Utf16LeToUtf8(bytes);
}

} // namespace

// Filled once, during static initialization, from the builder above.
const std::array<std::uint8_t, 128> ShortNameCharTable = BuildShortNameCharTable();

std::uint8_t ConvertShortNameByte(std::uint8_t byte) {
    // Bytes below 0x80 skip the table, which keeps the index byte − 0x80 within its 128 entries.
    return byte < 0x80 ? byte : ShortNameCharTable[byte - 0x80];
}

std::string Windows1251ToUtf8(std::span<const std::uint8_t> bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    for (const std::uint8_t byte : bytes)
        units.push_back(Windows1251Unit(byte));
    return ToUtf8(units);
}

std::string LongNameToText(std::span<const char16_t> units) {
    std::u16string kept;
    kept.reserve(units.size());
    for (const char16_t unit : units) {
        // Everything after the first terminator is ignored; padding that comes before it is
        // skipped wherever it lies.
        if (unit == fat_layout::kLongNameTerminator)
            break;
        if (unit != fat_layout::kLongNamePadding)
            kept.push_back(unit);
    }
    return ToUtf8(kept);
}

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    // Empty or all-space text comes back empty; only spaces are trimmed, not tabs.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string ZeroPad(std::int64_t number, std::size_t width) {
    std::string text = std::to_string(number);
    // Example: 7 with width 3 gives "007"; text that already reaches the width is returned
    // unchanged.
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}
