// Preview of a deleted FAT file: its first cluster (at most) as one line of text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fat/FoundRecord.h"

enum class PreviewStatus {
    Ok,
    Impossible, // a folder, size 0, no usable record, or no readable start: "Preview is impossible
                // !"
};

struct PreviewResult {
    PreviewStatus status = PreviewStatus::Impossible;
    std::string text; // UTF-8, one line
};

// The preview text of raw bytes: bytes 0 … 30 become blanks; valid UTF-8 sequences show as their
// characters and every other byte as its Windows-1252 character. Pure.
std::string PreviewText(std::span<const std::uint8_t> bytes);

// "File report.txt, Size 5120 b (5 kb)." with the labels of the language file.
std::string PreviewSummary(const std::string& fileLabel, const std::string& sizeLabel,
                           const std::string& caption, std::uint32_t size);

// Reads the start of a found file of the current drive from its first cluster: the whole sectors
// that hold a file smaller than a cluster, else one cluster, also the bytes past the file's end;
// never past the device's end. Impossible when the start lies past the device's end or cannot be
// read.
PreviewResult PreviewFoundFile(const std::string& attr, std::uint32_t size,
                               const std::optional<ParsedRecord>& record);
