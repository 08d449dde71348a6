// Language-file lookups: INI text read once, looked up by folded section and key.
#include "app/LanguageFile.h"
#include "platform/TextEncoding.h"
#include "volume/IniTable.h"

#include <fstream>
#include <iterator>
#include <string_view>

namespace {

// The reading buffer of a text holds 2048 characters with the terminating NUL.
constexpr std::size_t kMaxValueCharacters = 2047;

// Strips one pair of quotes only when both ends hold the same quote character. For example, "abc"
// becomes abc, while 'abc" and a lone " stay as they are.
std::string_view RemoveMatchingQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The first `maxCharacters` characters of UTF-8 text (a character is a code point).
std::string_view CutToCharacters(std::string_view text, std::size_t maxCharacters) {
    // Counts only lead bytes (not 10xxxxxx), so a multi-byte character is never split. With a
    // maximum of 2, "aéb" is cut before the b and gives "aé".
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter && characters++ == maxCharacters)
            return text.substr(0, i);
    }
    return text;
}

std::string LookupKey(std::string_view section, std::string_view key) {
    // Both parts are folded, so lookups ignore letter case. The newline separator cannot occur
    // inside a line of the file, so no section and key pair can collide with another.
    return IniTable::FoldName(std::string(section)) + '\n' + IniTable::FoldName(std::string(key));
}

} // namespace

// A file that cannot be opened leaves m_values empty, and every ReadString then returns its
// default.
LanguageFileReader::LanguageFileReader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string text = platform::DecodeTextFile(bytes);
    std::string_view rest(text);
    std::string section;
    bool inSection = false;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // Lines are split on '\n' only; TrimBlanks decides what else is cut from each end.
        const std::string_view line = platform::TrimBlanks(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // A header without ']' clears inSection, so its keys are skipped until the next valid
            // header. Keys before any header are skipped as well.
            inSection = close != std::string_view::npos;
            if (inSection)
                section = std::string(platform::TrimBlanks(line.substr(1, close - 1)));
            continue;
        }
        // Only the first '=' splits the line, so a value may itself contain '='. A line with no
        // '=' is ignored.
        const auto equals = line.find('=');
        if (!inSection || equals == std::string_view::npos)
            continue;
        const std::string_view key = platform::TrimBlanks(line.substr(0, equals));
        const std::string_view value =
            RemoveMatchingQuotes(platform::TrimBlanks(line.substr(equals + 1)));
        // The first occurrence of a key wins, as the system's profile reader finds it first.
        m_values.try_emplace(LookupKey(section, key),
                             std::string(CutToCharacters(value, kMaxValueCharacters)));
    }
}

std::string LanguageFileReader::ReadString(const std::string& section, const std::string& key,
                                           const std::string& defaultText) const {
    // The lookup key is folded the same way as at load time, so "drive"/"message1" finds [DRIVE]
    // MESSAGE1.
    const auto it = m_values.find(LookupKey(section, key));
    return it == m_values.end() ? defaultText : it->second;
}
