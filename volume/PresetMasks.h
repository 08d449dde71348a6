// The twelve preset masks both search windows offer: language-file key (section "File"),
// built-in English caption, and the mask written into the mask field.
#pragma once

#include <array>

struct PresetMask {
    const char* key;
    const char* caption;
    const char* mask;
};

inline constexpr std::array<PresetMask, 12> kPresetMasks{{
    {"Type1", "Text documents (txt)", "*.txt"},
    {"Type2", "MS Word documents (doc)", "*.doc"},
    {"Type3", "MS Excel documents (xls)", "*.xls"},
    {"Type4", "Graphics (jpg)", "*.jpg"},
    {"Type5", "Graphics (gif)", "*.gif"},
    {"Type6", "Music (mp3)", "*.mp3"},
    {"Type7", "Music (wma)", "*.wma"},
    {"Type8", "Clips (mpeg)", "*.mpg"},
    {"Type9", "Movies (avi)", "*.avi"},
    {"Type10", "Archive (zip)", "*.zip"},
    {"Type11", "Archive (rar)", "*.rar"},
    {"Type12", "All files", "*.*"},
}};
