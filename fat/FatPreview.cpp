// Preview text of deleted FAT files.
#include "fat/FatPreview.h"
#include "fat/FatText.h"
#include "fat/Unit0FAT.h"
#include "platform/TextEncoding.h"

#include <string_view>
#include <vector>

namespace {

constexpr std::uint8_t kLastBlankedByte = 30;

// Length of the UTF-8 sequence a lead byte announces (0 for a byte that starts none).
std::size_t Utf8SequenceLength(std::uint8_t lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

} // namespace

std::string PreviewText(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t byte = bytes[i];
        if (byte <= kLastBlankedByte) {
            text += ' ';
            ++i;
            continue;
        }
        if (byte < 0x80) {
            text += static_cast<char>(byte);
            ++i;
            continue;
        }
        const char* at = reinterpret_cast<const char*>(bytes.data()) + i;
        const std::size_t length = Utf8SequenceLength(byte);
        if (length > 0 && length <= bytes.size() - i &&
            platform::IsValidUtf8(std::string_view(at, length))) {
            text.append(at, length);
            i += length;
        } else {
            text += platform::Windows1252ToUtf8(std::string_view(at, 1));
            ++i;
        }
    }
    return text;
}

std::string PreviewSummary(const std::string& fileLabel, const std::string& sizeLabel,
                           const std::string& caption, std::uint32_t size) {
    return fileLabel + " " + TrimBlanks(caption) + ", " + sizeLabel + " " + std::to_string(size) +
           " b (" + std::to_string(size / 1024) + " kb).";
}

PreviewResult PreviewFoundFile(const std::string& attr, std::uint32_t size,
                               const std::optional<ParsedRecord>& record) {
    PreviewResult result;
    if (attr == "Dir" || size == 0 || !record || !IsDataCluster(record->StartCluster) ||
        Geometry.BytesPerCluster <= 0)
        return result;
    const auto bytesPerSector = static_cast<std::uint32_t>(Geometry.BytesPerSector);
    const auto bytesPerCluster = static_cast<std::uint32_t>(Geometry.BytesPerCluster);
    const std::uint32_t length =
        size < bytesPerCluster ? (size / bytesPerSector + 1) * bytesPerSector : bytesPerCluster;
    std::vector<std::uint8_t> buffer(length);
    ReadSectors(ClusterToSector(record->StartCluster), buffer.data(), length);
    result.status = PreviewStatus::Ok;
    result.text = PreviewText(buffer);
    return result;
}
