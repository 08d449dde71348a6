// Text decoding shared by the settings store, the language files and previews: UTF-8 checks,
// Windows-1252 and UTF-16LE conversions into UTF-8, whole text files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Every byte as its Windows-1252 character, in UTF-8. The five codes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same number.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-8 when valid, else Windows-1252: text files written on Windows still read.
std::string DecodeUtf8OrWindows1252(std::string_view bytes);

// UTF-16LE bytes (an odd last byte is ignored) to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

// UTF-8 to UTF-16LE bytes; invalid sequences become U+FFFD.
std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view text);

// The text of a whole text file: UTF-16LE when it starts with that byte-order mark, else UTF-8
// (a UTF-8 byte-order mark dropped) or, when not valid UTF-8, Windows-1252.
std::string DecodeTextFile(std::string_view bytes);

// `text` without the blanks, tabs and carriage returns at either end.
std::string_view TrimBlanks(std::string_view text);

} // namespace platform
