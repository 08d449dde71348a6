// Preview text of deleted FAT files.
#include "fat/FatPreview.h"
#include "fat/FatText.h"
#include "fat/Unit0FAT.h"
#include "volume/PreviewText.h"

#include <algorithm>
#include <string_view>
#include <vector>

std::string PreviewText(std::span<const std::uint8_t> bytes) {
    return PreviewBytesText(bytes, true);
}

std::string PreviewSummary(const std::string& fileLabel, const std::string& sizeLabel,
                           const std::string& caption, std::uint32_t size) {
    // The caption loses its surrounding blanks, and kilobytes are truncated: size 1500 gives "1500
    // b (1 kb)", size 5120 gives "5120 b (5 kb)".
    return fileLabel + " " + TrimBlanks(caption) + ", " + sizeLabel + " " + std::to_string(size) +
           " b (" + std::to_string(size / 1024) + " kb).";
}

PreviewResult PreviewFoundFile(const std::string& attr, std::uint32_t size,
                               const std::optional<ParsedRecord>& record) {
    PreviewResult result;
    // Each early return keeps the default status, Impossible.
    if (attr == "Dir" || size == 0 || !record || !IsDataCluster(record->StartCluster) ||
        Geometry.BytesPerCluster <= 0)
        return result;
    const auto bytesPerSector = static_cast<std::uint32_t>(Geometry.BytesPerSector);
    const auto bytesPerCluster = static_cast<std::uint32_t>(Geometry.BytesPerCluster);
    const std::uint64_t firstSector = ClusterToSector(record->StartCluster);
    const std::uint64_t deviceSectors = DeviceSectors();
    // A start on or past the last device sector cannot be read at all.
    if (firstSector >= deviceSectors)
        return result;
    // Never past the device's end: a file cut short there shows what is left of its start.
    const std::uint64_t wanted =
        size < bytesPerCluster ? (size / bytesPerSector + 1) * bytesPerSector : bytesPerCluster;
    // The length is capped at the sectors left on the device: a start one sector before the end
    // reads at most 512 bytes.
    const auto length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(wanted, (deviceSectors - firstSector) * bytesPerSector));
    std::vector<std::uint8_t> buffer(length);
    if (!ReadSectors(firstSector, buffer.data(), length))
        return result;
    // Ok is set only after the read succeeded.
    result.status = PreviewStatus::Ok;
    result.text = PreviewText(buffer);
    return result;
}
