// Language-file lookups for the windows, as Qt text.
#pragma once

#include "app/AppState.h"

#include <QString>

// The text of `key` in `section` of the open language file, or `fallback` (the English default).
inline QString LangText(const char* section, const char* key, const char* fallback) {
    return QString::fromStdString(Text(section, key, fallback));
}

// File/Message6 serves two situations. A language file may give each its own text (keys
// SaveDirOnVolume and Interrupted); a file that has only Message6 shows it for both.
inline QString AnotherFolderText() {
    return QString::fromStdString(
        Text("File", "SaveDirOnVolume",
             Text("File", "Message6", "Select another folder to save restored files !")));
}

inline QString InterruptedText() {
    return QString::fromStdString(
        Text("File", "Interrupted", Text("File", "Message6", "Interrupted by user !")));
}
