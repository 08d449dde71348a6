// Preview of a deleted exFAT file: the start of its data as one line of text.
#pragma once

#include <string>

#include "exfat/ExfatFind.h"
#include "exfat/ExfatVolume.h"

namespace exfat {

enum class PreviewStatus {
    Done,
    Impossible, // a folder, length 0, or a first cluster outside the volume
};

struct PreviewResult {
    PreviewStatus status = PreviewStatus::Impossible;
    std::string text; // UTF-8, one line
};

// Reads the file's bytes in its first cluster (at most one cluster, nothing past the valid data
// length) and shows them as text: bytes below 31 become blanks, valid UTF-8 shows as its
// characters, every other byte as its Windows-1252 character. A failed read shows as blanks.
PreviewResult PreviewFoundFile(const Volume& volume, const FoundFile& file);

} // namespace exfat
