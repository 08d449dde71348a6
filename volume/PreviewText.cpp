// Display text of raw file bytes.
#include "volume/PreviewText.h"

#include "platform/TextEncoding.h"

#include <string_view>

namespace {

// Bytes below this are control codes: blanks in a preview.
constexpr std::uint8_t kFirstShownByte = 31;

// The length of the valid UTF-8 sequence at the start of `bytes`; 0 when there is none.
std::size_t Utf8SequenceLength(std::span<const std::uint8_t> bytes) {
    const std::uint8_t lead = bytes[0];
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || length > bytes.size())
        return 0;
    const std::string_view sequence(reinterpret_cast<const char*>(bytes.data()), length);
    return platform::IsValidUtf8(sequence) ? length : 0;
}

} // namespace

std::string PreviewBytesText(std::span<const std::uint8_t> bytes, bool blankControls) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::uint8_t byte = bytes[at];
        if (byte == 0 && !blankControls)
            break;
        if (blankControls && byte < kFirstShownByte) {
            text.push_back(' ');
            ++at;
            continue;
        }
        if (const std::size_t length = Utf8SequenceLength(bytes.subspan(at))) {
            text.append(reinterpret_cast<const char*>(bytes.data() + at), length);
            at += length;
        } else {
            text += platform::Windows1252ToUtf8(
                std::string_view(reinterpret_cast<const char*>(&byte), 1));
            ++at;
        }
    }
    return text;
}
