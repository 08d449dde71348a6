// Read-only lookups in a language file (INI text), with the built-in English text as default.
#pragma once

#include <string>
#include <unordered_map>

class LanguageFileReader {
public:
    // Loads `path`; a missing or unreadable file gives an empty reader (every lookup defaults).
    // UTF-8 text is taken as is, any other bytes as Windows-1252.
    explicit LanguageFileReader(const std::string& path);

    // The value of `key` in `section` (letter case ignored), blanks trimmed and one pair of
    // matching quotes removed, cut to 2047 characters; `defaultText` unchanged when absent.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultText) const;

private:
    std::unordered_map<std::string, std::string> m_values; // "SECTION\nKEY" folded -> value
};
