// Display text of raw file bytes, shared by the FAT and NTFS previews.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Valid UTF-8 sequences show as their characters, every other byte as its Windows-1252
// character. With `blankControls` the bytes below 31 become blanks; otherwise the text ends at
// the first zero byte, as the viewer shows it.
std::string PreviewBytesText(std::span<const std::uint8_t> bytes, bool blankControls);
