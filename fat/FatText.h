// Text of FAT names: the short-name character table, Windows-1251 short names, UTF-16 long names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// Replacements for the bytes 0x80 … 0xFF of a short base name (index byte − 0x80): the Cyrillic
// letters of code page 866 moved to their places in Windows-1251. Bytes below 0x80 stay.
extern const std::array<std::uint8_t, 128> ShortNameCharTable;

// One base-name byte through ShortNameCharTable.
std::uint8_t ConvertShortNameByte(std::uint8_t byte);

// Windows-1251 bytes as UTF-8 text; the one code the code page leaves undefined (0x98) becomes
// U+FFFD.
std::string Windows1251ToUtf8(std::span<const std::uint8_t> bytes);

// UTF-16 units of a long name as UTF-8: the units after the first 0x0000 (the terminator) and
// every 0xFFFF padding unit are dropped; surrogate pairs are joined, a lone surrogate becomes
// U+FFFD.
std::string LongNameToText(std::span<const char16_t> units);

// `text` without leading and trailing blanks (spaces).
std::string TrimBlanks(const std::string& text);

// Decimal text of `number`, with "0" in front until it is `width` characters long.
std::string ZeroPad(std::int64_t number, std::size_t width);
