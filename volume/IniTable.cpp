// In-memory INI table with hashed, case-insensitive lookups of sections and keys.
#include "volume/IniTable.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <cstring>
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

std::string IniTable::FoldName(std::string_view name) {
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
    // FNV leaves its low bits, which pick the slot, weakly mixed: fold the high bits in.
    return hash ^ (hash >> 29) ^ (hash >> 47);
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

IniTable::IniTable(std::string fileName) : m_fileName(std::move(fileName)) {}

std::string_view IniTable::TextPool::Store(std::string_view text) {
    // A small first block (a browse files a few names), then large pages (a scan, thousands).
    constexpr std::size_t kFirstBlockBytes = std::size_t{64} << 10;
    if (text.empty())
        return {};
    // Scans write the same folder path for a run of files: keep one copy.
    if (text == m_lastStored)
        return m_lastStored;
    if (m_blocks.empty() || m_blockBytes - m_blockUsed < text.size()) {
        const std::size_t grown = m_blocks.empty() ? kFirstBlockBytes : platform::kLargePageBytes;
        m_blockBytes = std::max(grown, text.size());
        m_blocks.emplace_back(platform::LargeBufferAllocator<char>().allocate(m_blockBytes),
                              BlockDeleter{m_blockBytes});
        m_blockUsed = 0;
    }
    char* place = m_blocks.back().get() + m_blockUsed;
    std::memcpy(place, text.data(), text.size());
    m_blockUsed += text.size();
    m_lastStored = {place, text.size()};
    return m_lastStored;
}

void IniTable::TextPool::Clear() {
    m_blocks.clear();
    m_blockUsed = m_blockBytes = 0;
    m_lastStored = {};
}

template <class Matches>
std::uint32_t IniTable::PositionSet::Find(std::size_t hash, Matches&& matches) const {
    if (m_slots.empty())
        return kNone;
    const std::size_t mask = m_slots.size() - 1;
    const auto shortHash = static_cast<std::uint32_t>(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.position == kNone)
            return kNone;
        if (slot.hash == shortHash && matches(slot.position))
            return slot.position;
    }
}

void IniTable::PositionSet::Grow(std::size_t slotCount) {
    std::vector<Slot, platform::LargeBufferAllocator<Slot>> old(slotCount);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.position == kNone)
            continue;
        // The low 32 bits of the hash pick the slot, so they alone place it again.
        std::size_t i = slot.hash & mask;
        while (m_slots[i].position != kNone)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

template <class Matches>
std::uint32_t IniTable::PositionSet::FindOrAdd(std::size_t hash, Matches&& matches,
                                               std::uint32_t newPosition) {
    // Three quarters full keeps probes short (their slots are 8 bytes, a few to a cache line)
    // and, for millions of names, spares tens of megabytes over half full.
    if (4 * (m_used + 1) > 3 * m_slots.size())
        Grow(std::max<std::size_t>(16, 2 * m_slots.size()));
    const std::size_t mask = m_slots.size() - 1;
    const auto shortHash = static_cast<std::uint32_t>(hash);
    std::size_t i = hash & mask;
    for (; m_slots[i].position != kNone; i = (i + 1) & mask) {
        if (m_slots[i].hash == shortHash && matches(m_slots[i].position))
            return m_slots[i].position;
    }
    m_slots[i] = {newPosition, shortHash};
    ++m_used;
    return kNone;
}

void IniTable::PositionSet::Clear() {
    m_slots.clear();
    m_used = 0;
}

std::size_t IniTable::EntryHash(std::uint32_t section, std::string_view key) {
    // Mixes the section into the name's hash; the multiplier spreads consecutive sections.
    return NameHash{}(key) ^ ((section + 1) * 0x9E3779B97F4A7C15ull);
}

auto IniTable::SectionNamed(std::string_view section) const {
    return [this, section](std::uint32_t position) {
        return NameEqual{}(m_sections[position].name, section);
    };
}

auto IniTable::EntryNamed(std::uint32_t section, std::string_view key) const {
    return [this, section, key](std::uint32_t position) {
        const Entry& entry = m_entries[position];
        return entry.section == section && NameEqual{}(entry.key, key);
    };
}

std::uint32_t IniTable::FindSection(std::string_view section) const {
    // Scans read and write folder by folder: the section of the last write is asked for most.
    if (m_lastWritten != kNone && m_sections[m_lastWritten].name == section)
        return m_lastWritten;
    return m_sectionSet.Find(NameHash{}(section), SectionNamed(section));
}

std::uint32_t IniTable::FindEntry(std::uint32_t section, std::string_view key) const {
    return m_entrySet.Find(EntryHash(section, key), EntryNamed(section, key));
}

std::uint32_t IniTable::SectionForWrite(std::string_view section) {
    if (m_lastWritten != kNone && m_sections[m_lastWritten].name == section)
        return m_lastWritten;
    const auto added = static_cast<std::uint32_t>(m_sections.size());
    std::uint32_t position =
        m_sectionSet.FindOrAdd(NameHash{}(section), SectionNamed(section), added);
    if (position == kNone) {
        position = added;
        m_sections.push_back({m_text.Store(section)});
    }
    m_lastWritten = position;
    return position;
}

void IniTable::Reserve(std::size_t sections, std::size_t entries) {
    m_sections.reserve(sections);
    m_entries.reserve(entries);
}

void IniTable::Clear() {
    m_text.Clear();
    m_sections.clear();
    m_entries.clear();
    m_sectionSet.Clear();
    m_entrySet.Clear();
    m_lastWritten = kNone;
}

bool IniTable::SectionExists(const std::string& section) const {
    return FindSection(section) != kNone;
}

std::pair<std::string_view, std::string_view>
IniTable::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::uint32_t sectionPosition = SectionForWrite(section);
    const auto position = static_cast<std::uint32_t>(m_entries.size());
    const std::uint32_t existing = m_entrySet.FindOrAdd(EntryHash(sectionPosition, key),
                                                        EntryNamed(sectionPosition, key), position);
    if (existing != kNone) {
        Entry& entry = m_entries[existing];
        if (entry.key != key)
            entry.key = m_text.Store(key);
        if (entry.value != value)
            entry.value = m_text.Store(value);
        return {m_sections[sectionPosition].name, entry.key};
    }
    m_entries.push_back({m_text.Store(key), m_text.Store(value), sectionPosition});
    Section& target = m_sections[sectionPosition];
    if (target.last == kNone)
        target.first = position;
    else
        m_entries[target.last].next = position;
    target.last = position;
    ++target.count;
    return {target.name, m_entries[position].key};
}

std::string IniTable::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    const std::uint32_t sectionPosition = FindSection(section);
    const std::uint32_t position =
        sectionPosition == kNone ? kNone : FindEntry(sectionPosition, key);
    return position == kNone ? defaultValue : std::string(m_entries[position].value);
}

bool IniTable::HasValue(const std::string& section, const std::string& key) const {
    const std::uint32_t sectionPosition = FindSection(section);
    const std::uint32_t position =
        sectionPosition == kNone ? kNone : FindEntry(sectionPosition, key);
    return position != kNone && !m_entries[position].value.empty();
}

std::vector<std::string> IniTable::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    const std::uint32_t found = FindSection(section);
    if (found == kNone)
        return keys;
    keys.reserve(m_sections[found].count);
    for (std::uint32_t i = m_sections[found].first; i != kNone; i = m_entries[i].next)
        keys.emplace_back(m_entries[i].key);
    return keys;
}

std::vector<std::string> IniTable::ReadSections() const {
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const Section& section : m_sections)
        names.emplace_back(section.name);
    return names;
}

void IniTable::VisitEntries(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) const {
    for (const Section& section : m_sections) {
        for (std::uint32_t i = section.first; i != kNone; i = m_entries[i].next)
            visit(section.name, m_entries[i].key, m_entries[i].value);
    }
}

std::string IniTable::ToText() const {
    std::string text;
    for (const Section& section : m_sections) {
        text += "[" + EscapeName(std::string(section.name)) + "]\n";
        for (std::uint32_t i = section.first; i != kNone; i = m_entries[i].next)
            text += EscapeName(std::string(m_entries[i].key)) + "=" +
                    EscapeName(std::string(m_entries[i].value)) + "\n";
    }
    return text;
}

void IniTable::LoadText(const std::string& text) {
    Clear();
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
