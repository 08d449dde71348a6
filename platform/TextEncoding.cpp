// UTF-8 validation and conversions from Windows-1252 and UTF-16LE.
#include "platform/TextEncoding.h"

#include <array>

namespace platform {
namespace {

// Windows-1252 0x80..0x9F; zero marks the undefined codes, which keep their own number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Stands in for a lone UTF-16 surrogate and for each malformed UTF-8 sequence.
constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by the code point's range; U+00E9 is below 0x800 and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `pos`; advances `pos`. Returns false (pos moved by one) when the
// sequence is malformed.
bool NextUtf8(std::string_view text, std::size_t& pos, char32_t& code) {
    // The caller keeps pos below text.size(), so reading the lead byte is always in range.
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it
        // fails.
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        ++pos;
        return false;
    }
    // A sequence cut off by the end of the text fails.
    if (text.size() - pos < length) {
        ++pos;
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        // Every following byte must be a continuation byte of the form 10xxxxxx.
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return false;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // A failure advances only one byte, so Utf8ToUtf16Le emits one U+FFFD per bad lead byte and
    // resumes decoding at the very next byte.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++pos;
        return false;
    }
    pos += length;
    return true;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    char32_t code = 0;
    while (pos < bytes.size()) {
        if (!NextUtf8(bytes, pos, code))
            return false;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Reserves for a few bytes growing to 2 or 3 bytes of UTF-8.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        char32_t code = byte;
        // Only 0x80 to 0x9F differ from Latin-1. Every other byte, and each zero table entry,
        // keeps its own number as its code point.
        if (byte >= 0x80 && byte < 0xA0 && kHighControls[byte - 0x80] != 0)
            code = kHighControls[byte - 0x80];
        AppendUtf8(out, code);
    }
    return out;
}

std::string DecodeUtf8OrWindows1252(std::string_view bytes) {
    // ASCII and valid UTF-8 come back unchanged; only invalid input is reinterpreted.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Integer division drops an odd last byte.
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // An unpaired high or low surrogate becomes U+FFFD.
        AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : char32_t(unit));
    }
    return out;
}

std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    auto appendUnit = [&](char32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t code = 0;
        if (!NextUtf8(text, pos, code))
            code = kReplacement;
        // Code points above the BMP split into a pair: 0x1F600 - 0x10000 = 0xF600, so 0xF600 >> 10
        // = 0x3D gives D83D and 0xF600 & 0x3FF = 0x200 gives DE00.
        if (code >= 0x10000) {
            appendUnit(0xD800 + ((code - 0x10000) >> 10));
            appendUnit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            appendUnit(code);
        }
    }
    return out;
}

std::string DecodeTextFile(std::string_view bytes) {
    // The UTF-16LE mark is tested first and dropped before conversion.
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
        return Utf16LeToUtf8(bytes.substr(2));
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return DecodeUtf8OrWindows1252(bytes);
}

std::string_view TrimBlanks(std::string_view text) {
    // Text made only of blanks gives an empty view. A newline is not trimmed.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace platform
