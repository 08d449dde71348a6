// In-memory INI table with hashed, case-insensitive lookups of sections and keys.
#include "volume/IniTable.h"

#include <QString>
#include <fstream>
#include <sstream>

namespace {

// Names may hold "=", which would end the key in INI text; "%" escapes it and itself.
std::string EscapeName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '%')
            out += "%25";
        else if (c == '=')
            out += "%3D";
        else if (i == 0 && (c == '[' || c == ';'))
            out += c == '[' ? "%5B" : "%3B";
        else if (c == '\n' || c == '\r')
            out += c == '\n' ? "%0A" : "%0D";
        else
            out += c;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string UnescapeName(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

namespace {

bool IsAscii(std::string_view name) {
    for (unsigned char c : name) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string FoldView(std::string_view name) {
    if (IsAscii(name)) {
        std::string out(name);
        for (char& c : out)
            c = AsciiUpper(c);
        return out;
    }
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .toUpper()
        .toStdString();
}

} // namespace

std::string IniTable::FoldName(const std::string& name) {
    return FoldView(name);
}

std::size_t IniTable::NameHash::operator()(std::string_view name) const {
    if (!IsAscii(name))
        return std::hash<std::string>{}(FoldView(name));
    std::size_t hash = 14695981039346656037ull; // FNV-1a over the upper-cased bytes
    for (char c : name) {
        hash ^= static_cast<unsigned char>(AsciiUpper(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool IniTable::NameEqual::operator()(std::string_view a, std::string_view b) const {
    if (IsAscii(a) && IsAscii(b)) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
                return false;
        }
        return true;
    }
    return FoldView(a) == FoldView(b);
}

IniTable::IniTable(std::string fileName) : m_fileName(std::move(fileName)) {
    std::ifstream in(m_fileName, std::ios::binary);
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    LoadText(text.str());
}

const IniTable::Section* IniTable::FindSection(const std::string& section) const {
    const auto it = m_sectionIndex.find(section);
    return it == m_sectionIndex.end() ? nullptr : m_sections[it->second].get();
}

IniTable::Section& IniTable::SectionForWrite(const std::string& section) {
    if (m_lastWritten < m_sections.size() && m_sections[m_lastWritten]->name == section)
        return *m_sections[m_lastWritten];
    auto it = m_sectionIndex.find(section);
    if (it == m_sectionIndex.end()) {
        auto created = std::make_unique<Section>();
        created->name = section;
        m_sections.push_back(std::move(created));
        it = m_sectionIndex.emplace(section, m_sections.size() - 1).first;
    }
    m_lastWritten = it->second;
    return *m_sections[it->second];
}

bool IniTable::SectionExists(const std::string& section) const {
    return FindSection(section) != nullptr;
}

namespace {
constexpr std::size_t kLinearSearchEntries = 8;
} // namespace

std::size_t IniTable::Section::Find(std::string_view key) const {
    if (entries.size() <= kLinearSearchEntries) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (NameEqual{}(entries[i].key, key))
                return i;
        }
        return entries.size();
    }
    const auto it = index.find(key);
    return it == index.end() ? entries.size() : it->second;
}

void IniTable::Section::Append(const std::string& key, const std::string& value) {
    entries.push_back({key, value});
    if (entries.size() == kLinearSearchEntries + 1) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            index.emplace(entries[i].key, i);
    } else if (entries.size() > kLinearSearchEntries + 1) {
        index.emplace(key, entries.size() - 1);
    }
}

void IniTable::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    Section& target = SectionForWrite(section);
    const std::size_t position = target.Find(key);
    if (position < target.entries.size()) {
        target.entries[position] = {key, value};
        return;
    }
    target.Append(key, value);
    ++m_entryCount;
}

std::string IniTable::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    const Section* found = FindSection(section);
    if (!found)
        return defaultValue;
    const std::size_t position = found->Find(key);
    return position < found->entries.size() ? found->entries[position].value : defaultValue;
}

std::vector<std::string> IniTable::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    if (const Section* found = FindSection(section)) {
        keys.reserve(found->entries.size());
        for (const auto& entry : found->entries)
            keys.push_back(entry.key);
    }
    return keys;
}

std::vector<std::string> IniTable::ReadSections() const {
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const auto& section : m_sections)
        names.push_back(section->name);
    return names;
}

std::string IniTable::ToText() const {
    std::string text;
    for (const auto& section : m_sections) {
        text += "[" + EscapeName(section->name) + "]\n";
        for (const auto& entry : section->entries)
            text += EscapeName(entry.key) + "=" + EscapeName(entry.value) + "\n";
    }
    return text;
}

void IniTable::LoadText(const std::string& text) {
    m_sections.clear();
    m_sectionIndex.clear();
    m_entryCount = 0;
    std::istringstream lines(text);
    std::string line;
    std::string current;
    bool inSection = false;
    while (std::getline(lines, line)) {
        const std::string trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            current = UnescapeName(trimmed.substr(1, trimmed.size() - 2));
            inSection = true;
            continue;
        }
        const auto equals = trimmed.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        WriteString(current, UnescapeName(TrimBlanks(trimmed.substr(0, equals))),
                    UnescapeName(TrimBlanks(trimmed.substr(equals + 1))));
    }
}
