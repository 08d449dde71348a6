// Language-file lookups for the windows, as Qt text.
#pragma once

#include "app/AppState.h"

#include <QString>

// The text of `key` in `section` of the open language file, or `fallback` (the English default).
inline QString LangText(const char* section, const char* key, const char* fallback) {
    return QString::fromStdString(Text(section, key, fallback));
}
