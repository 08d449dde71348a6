// In-memory INI table with hashed, case-insensitive lookups of sections and keys.
#include "volume/IniTable.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>

namespace {

// Names may hold "=", which would end the key in INI text; "%" escapes it and itself.
std::string EscapeName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Escaping '%' itself keeps decoding unambiguous ("a=b%" becomes "a%3Db%25"); '[' and ';'
        // are escaped only at the start, where LoadText would read a header or a comment, and line
        // breaks are escaped so a name stays on one line.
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
        // Needs two characters after '%'; a '%' without two hex digits after it is copied as it
        // is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%3D" gives 3 * 16 + 13 = 61, the '=' character.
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
    // Carriage return is trimmed too, so text with CRLF line ends loads like LF text.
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
    // ASCII names are upper-cased byte by byte; others are decoded as UTF-8 and upper-cased by
    // QString.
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

// Asks the processor to start loading `address`, where the compiler offers a way to.
void PrefetchForWrite(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 1);
#else
    static_cast<void>(address);
#endif
}

} // namespace

std::string IniTable::FoldName(std::string_view name) {
    return FoldView(name);
}

std::size_t IniTable::NameHash::operator()(std::string_view name) const {
    // FNV-1a over the folded name, so names that compare equal always hash alike (a non-ASCII
    // name may fold to ASCII). ASCII names are folded byte by byte, without a copy.
    const auto fnv = [](std::string_view text, auto fold) {
        // These are the 64-bit FNV offset basis and prime.
        std::size_t hash = 14695981039346656037ull;
        for (char c : text) {
            hash ^= static_cast<unsigned char>(fold(c));
            hash *= 1099511628211ull;
        }
        // FNV leaves its low bits, which pick the slot, weakly mixed: fold the high bits in.
        return hash ^ (hash >> 29) ^ (hash >> 47);
    };
    if (IsAscii(name))
        return fnv(name, AsciiUpper);
    // A non-ASCII name is folded into a copy first and then hashed unchanged.
    return fnv(FoldView(name), [](char c) { return c; });
}

bool IniTable::NameEqual::operator()(std::string_view a, std::string_view b) const {
    if (IsAscii(a) && IsAscii(b)) {
        // With both names ASCII, folding keeps lengths, so differing sizes already mean different
        // names.
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
                return false;
        }
        return true;
    }
    // Otherwise both names are folded in full and compared as strings.
    return FoldView(a) == FoldView(b);
}

IniTable::IniTable(std::string fileName) : m_fileName(std::move(fileName)) {}

char* IniTable::TextPool::Room(std::size_t bytes) {
    // A small first block (a browse files a few names), then large pages (a scan, thousands).
    constexpr std::size_t kFirstBlockBytes = std::size_t{64} << 10;
    // A block without room for the request keeps its unused tail, and a new block is started.
    if (m_blocks.empty() || m_blockBytes - m_blockUsed < bytes) {
        const std::size_t grown = m_blocks.empty() ? kFirstBlockBytes : platform::kLargePageBytes;
        // A request larger than the page gets a block of exactly its size.
        m_blockBytes = std::max(grown, bytes);
        m_blocks.emplace_back(platform::LargeBufferAllocator<char>().allocate(m_blockBytes),
                              BlockDeleter{m_blockBytes});
        m_blockUsed = 0;
    }
    // Earlier blocks are never moved or freed before Clear, so views handed out stay valid.
    char* place = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += bytes;
    return place;
}

std::string_view IniTable::TextPool::Store(std::string_view text) {
    // Empty text takes no pool memory.
    if (text.empty())
        return {};
    // Scans write the same folder path for a run of files: keep one copy.
    if (text == m_lastStored)
        return m_lastStored;
    char* place = Room(text.size());
    std::memcpy(place, text.data(), text.size());
    // Remembered so that the next Store of equal text returns this copy.
    m_lastStored = {place, text.size()};
    return m_lastStored;
}

const char* IniTable::TextPool::StorePair(std::string_view first, std::string_view second) {
    // Two empty parts give a static empty string instead of pool memory.
    if (first.empty() && second.empty())
        return "";
    // Key and value are placed back to back with no separator or terminator; the entry's two
    // lengths split them again.
    char* place = Room(first.size() + second.size());
    if (!first.empty())
        std::memcpy(place, first.data(), first.size());
    if (!second.empty())
        std::memcpy(place + first.size(), second.data(), second.size());
    return place;
}

void IniTable::TextPool::Clear() {
    // Freeing the blocks invalidates every view into the pool, so the table's Clear empties
    // sections and entries along with it.
    m_blocks.clear();
    m_blockUsed = m_blockBytes = 0;
    m_lastStored = {};
}

template <class Matches>
std::uint32_t IniTable::PositionSet::Find(std::size_t hash, Matches&& matches) const {
    // No slots yet means nothing was added, so every lookup misses.
    if (m_slots.empty())
        return kNone;
    // The slot count is always a power of two (16, a doubling, or a bit_ceil from Reserve), so the
    // mask picks the home slot.
    const std::size_t mask = m_slots.size() - 1;
    const auto shortHash = static_cast<std::uint32_t>(hash);
    // Linear probing; the load limit in FindOrAdd always leaves an empty slot, so the loop ends.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        // Nothing is ever removed, so an empty slot ends the probe chain without tombstones.
        if (slot.position == kNone)
            return kNone;
        // The stored 32 bits are compared first, so most non-matching slots never reach a name
        // comparison.
        if (slot.hash == shortHash && matches(slot.position))
            return slot.position;
    }
}

void IniTable::PositionSet::Grow(std::size_t slotCount) {
    std::vector<Slot, platform::LargeBufferAllocator<Slot>> old(slotCount);
    // After the swap m_slots holds the fresh slots and `old` the previous ones, which are placed
    // again one by one.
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
        Grow(std::max({std::size_t{16}, 2 * m_slots.size(), m_reservedSlots}));
    const std::size_t mask = m_slots.size() - 1;
    const auto shortHash = static_cast<std::uint32_t>(hash);
    std::size_t i = hash & mask;
    for (; m_slots[i].position != kNone; i = (i + 1) & mask) {
        if (m_slots[i].hash == shortHash && matches(m_slots[i].position))
            return m_slots[i].position;
    }
    // Only the low 32 bits are kept; returning kNone tells the caller its newPosition was added.
    m_slots[i] = {newPosition, shortHash};
    ++m_used;
    return kNone;
}

void IniTable::PositionSet::Reserve(std::size_t count) {
    // Taken at the first add: a set nobody adds to takes no room.
    m_reservedSlots = std::max(m_reservedSlots, std::bit_ceil(count + count / 3 + 1));
    if (!m_slots.empty() && m_reservedSlots > m_slots.size())
        Grow(m_reservedSlots);
}

void IniTable::PositionSet::Prefetch(std::size_t hash) const {
    // Only the home slot is prefetched, not the probe chain after it.
    if (!m_slots.empty())
        PrefetchForWrite(&m_slots[hash & (m_slots.size() - 1)]);
}

void IniTable::PositionSet::Clear() {
    m_slots.clear();
    m_used = 0;
    m_reservedSlots = 0;
}

std::size_t IniTable::EntryHash(std::uint32_t section, std::string_view key) {
    // Mixes the section into the name's hash; the multiplier spreads consecutive sections.
    return NameHash{}(key) ^ ((section + 1) * 0x9E3779B97F4A7C15ull);
}

auto IniTable::SectionNamed(std::string_view section) const {
    return [this, section](std::uint32_t position) {
        // The lambda holds the section view, so the caller's text must outlive the lookup.
        return NameEqual{}(m_sections[position].Name(), section);
    };
}

auto IniTable::EntryNamed(std::uint32_t section, std::string_view key) const {
    return [this, section, key](std::uint32_t position) {
        const Entry& entry = m_entries[position];
        return entry.section == section && NameEqual{}(entry.Key(), key);
    };
}

std::uint32_t IniTable::FindSection(std::string_view section) const {
    // Scans read and write folder by folder: the section of the last write is asked for most.
    if (m_lastWritten != kNone && m_sections[m_lastWritten].Name() == section)
        return m_lastWritten;
    return m_sectionSet.Find(NameHash{}(section), SectionNamed(section));
}

std::uint32_t IniTable::FindEntry(std::uint32_t section, std::string_view key) const {
    // Every entry is in the hash set only while no appended entries wait to be keyed.
    if (m_keyedEntries == m_entries.size())
        return m_entrySet.Find(EntryHash(section, key), EntryNamed(section, key));
    // Entries appended unkeyed (a name index: short sections, rarely asked by key).
    const auto named = EntryNamed(section, key);
    // The walk follows the section's list in insertion order, so a repeated key gives its first
    // entry.
    for (std::uint32_t i = m_sections[section].first; i != kNone; i = m_entries[i].next) {
        if (named(i))
            return i;
    }
    return kNone;
}

std::uint32_t IniTable::SectionForWrite(std::string_view section) {
    if (m_lastWritten != kNone && m_sections[m_lastWritten].Name() == section)
        return m_lastWritten;
    return SectionForWrite(section, NameHash{}(section));
}

std::uint32_t IniTable::SectionForWrite(std::string_view section, std::size_t hash) {
    // The position a new section would take, passed so that FindOrAdd can record it.
    const auto added = static_cast<std::uint32_t>(m_sections.size());
    std::uint32_t position = m_sectionSet.FindOrAdd(hash, SectionNamed(section), added);
    if (position == kNone) {
        position = added;
        // Measured before storing, so an oversized name throws before it takes pool memory.
        const std::uint32_t nameBytes = CheckedBytes(section);
        m_sections.push_back({m_text.Store(section).data(), nameBytes});
    }
    // Remembered for the byte-exact fast path of the next lookup or write.
    m_lastWritten = position;
    return position;
}

std::uint32_t IniTable::CheckedBytes(std::string_view text) {
    // Lengths are kept in 32 bits; longer text throws std::bad_alloc instead of being cut short.
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    return static_cast<std::uint32_t>(text.size());
}

void IniTable::SetEntry(std::uint32_t position, std::string_view key, std::string_view value) {
    Entry& entry = m_entries[position];
    entry.keyBytes = CheckedBytes(key);
    entry.valueBytes = CheckedBytes(value);
    // Each change stores a new pair; the old bytes stay in the pool until Clear.
    entry.text = m_text.StorePair(key, value);
}

void IniTable::KeyAppendedEntries() {
    // Appended entries are keyed in order; since FindOrAdd keeps the first, a key appended twice
    // is found at its earlier entry.
    for (; m_keyedEntries < m_entries.size(); ++m_keyedEntries) {
        const Entry& entry = m_entries[m_keyedEntries];
        m_entrySet.FindOrAdd(EntryHash(entry.section, entry.Key()),
                             EntryNamed(entry.section, entry.Key()), m_keyedEntries);
    }
}

std::uint32_t IniTable::EntryForWrite(std::uint32_t section, std::string_view key) {
    // Must come first: an appended entry missing from the set would otherwise get a second entry
    // with the same key.
    KeyAppendedEntries();
    const auto position = static_cast<std::uint32_t>(m_entries.size());
    const std::uint32_t existing =
        m_entrySet.FindOrAdd(EntryHash(section, key), EntryNamed(section, key), position);
    if (existing != kNone)
        return existing;
    // The new entry starts with no key or value text; the caller sets them.
    m_entries.push_back({"", 0, 0, section});
    // It was added to the set above, so the keyed count keeps pace with the entry count.
    ++m_keyedEntries;
    LinkAtSectionEnd(section, position);
    return position;
}

void IniTable::LinkAtSectionEnd(std::uint32_t section, std::uint32_t position) {
    Section& target = m_sections[section];
    // An empty section gets the entry as its first and last alike.
    if (target.last == kNone)
        target.first = position;
    else
        m_entries[target.last].next = position;
    target.last = position;
    ++target.count;
}

void IniTable::Reserve(std::size_t sections, std::size_t entries) {
    m_sections.reserve(sections);
    m_entries.reserve(entries);
    m_sectionSet.Reserve(sections);
    m_entrySet.Reserve(entries);
}

void IniTable::Clear() {
    m_text.Clear();
    m_sections.clear();
    m_entries.clear();
    m_sectionSet.Clear();
    m_entrySet.Clear();
    m_keyedEntries = 0;
    // The appended-key cache holds views into the pool being freed, so it is emptied with it.
    m_appendedKeys.clear();
    m_lastWritten = kNone;
}

bool IniTable::SectionExists(const std::string& section) const {
    return FindSection(section) != kNone;
}

std::pair<std::string_view, std::string_view>
IniTable::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::uint32_t sectionPosition = SectionForWrite(section);
    const std::uint32_t position = EntryForWrite(sectionPosition, key);
    const Entry& entry = m_entries[position];
    // An unchanged pair stores nothing; a key differing only in case is rewritten, so the stored
    // spelling becomes the latest one.
    if (entry.Key() != key || entry.Value() != value)
        SetEntry(position, key, value);
    // Both views point into the table's own storage and stay valid until Clear.
    return {m_sections[sectionPosition].Name(), m_entries[position].Key()};
}

std::optional<std::pair<std::string_view, std::string_view>>
IniTable::WriteStringIfFree(std::string_view section, std::string_view key,
                            std::string_view value) {
    const std::uint32_t sectionPosition = SectionForWrite(section);
    const std::uint32_t position = EntryForWrite(sectionPosition, key);
    const Entry& entry = m_entries[position];
    // Any non-empty value makes the key taken; an entry with an empty value counts as free.
    if (entry.valueBytes > 0)
        return std::nullopt;
    // Storing is skipped only when the key is already spelled the same and the value is empty.
    if (entry.Key() != key || !value.empty())
        SetEntry(position, key, value);
    return std::pair{m_sections[sectionPosition].Name(), m_entries[position].Key()};
}

void IniTable::AppendNewKeys(std::span<const NewKey> keys) {
    // The hashes of the next few sections, in a ring, their slots asked for ahead of use.
    constexpr std::size_t kAhead = 8;
    std::array<std::size_t, kAhead> ahead{};
    // A new call number makes StoredAppendedKey check its cached keys again.
    ++m_appendCalls;
    // Grown first, so the slots asked for ahead stay where they are.
    m_sectionSet.Reserve(m_sections.size() + keys.size());
    const auto append = [&](std::size_t i) {
        AppendToSection(SectionForWrite(keys[i].section, ahead[i % kAhead]), keys[i].key);
    };
    // Each section's hash is computed and its slot prefetched eight keys before that key is
    // appended: with 10 keys, keys 0 and 1 go in this loop and keys 2 to 9 in the next.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i >= kAhead)
            append(i - kAhead); // before its ring place takes the hash of `i`
        ahead[i % kAhead] = NameHash{}(keys[i].section);
        m_sectionSet.Prefetch(ahead[i % kAhead]);
    }
    // With fewer than eight keys this loop appends all of them; with none it runs zero times.
    for (std::size_t i = keys.size() - std::min(keys.size(), kAhead); i < keys.size(); ++i)
        append(i);
}

std::string_view IniTable::StoredAppendedKey(std::string_view key) {
    // The cache is keyed by the key's address: within one call, an address seen before with the
    // same length is taken as the same text without comparing; a later call compares the text
    // again.
    AppendedKey& known = m_appendedKeys[key.data()];
    if (known.checkedInCall != m_appendCalls || known.stored.size() != key.size()) {
        // Equal text keeps the stored copy instead of storing it again.
        if (known.stored != key)
            known.stored = m_text.Store(key);
        known.checkedInCall = m_appendCalls;
    }
    return known.stored;
}

void IniTable::AppendToSection(std::uint32_t section, std::string_view key) {
    const std::string_view stored = StoredAppendedKey(key);
    const auto position = static_cast<std::uint32_t>(m_entries.size());
    // Appended entries hold only a key and are not put in the hash set, so FindEntry walks section
    // lists until an EntryForWrite keys them.
    m_entries.push_back({stored.data(), CheckedBytes(key), 0, section});
    LinkAtSectionEnd(section, position);
}

std::string IniTable::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    const std::uint32_t sectionPosition = FindSection(section);
    const std::uint32_t position =
        sectionPosition == kNone ? kNone : FindEntry(sectionPosition, key);
    // A missing section or key gives the default; a key present with an empty value gives an empty
    // string.
    return position == kNone ? defaultValue : std::string(m_entries[position].Value());
}

bool IniTable::HasValue(const std::string& section, const std::string& key) const {
    const std::uint32_t sectionPosition = FindSection(section);
    const std::uint32_t position =
        sectionPosition == kNone ? kNone : FindEntry(sectionPosition, key);
    // A key with an empty value counts as having none.
    return position != kNone && m_entries[position].valueBytes > 0;
}

std::vector<std::string> IniTable::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    const std::uint32_t found = FindSection(section);
    if (found == kNone)
        return keys;
    keys.reserve(m_sections[found].count);
    // Keys come in insertion order, repeated keys from appends included.
    for (std::uint32_t i = m_sections[found].first; i != kNone; i = m_entries[i].next)
        keys.emplace_back(m_entries[i].Key());
    return keys;
}

std::vector<std::string> IniTable::ReadSections() const {
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    // Sections come in order of creation.
    for (const Section& section : m_sections)
        names.emplace_back(section.Name());
    return names;
}

void IniTable::VisitEntries(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) const {
    for (const Section& section : m_sections) {
        for (std::uint32_t i = section.first; i != kNone; i = m_entries[i].next)
            visit(section.Name(), m_entries[i].Key(), m_entries[i].Value());
    }
}

std::string IniTable::ToText() const {
    std::string text;
    for (const Section& section : m_sections) {
        // Sections and entries come out in creation order; a section without entries still gets
        // its header line.
        text += "[" + EscapeName(std::string(section.Name())) + "]\n";
        for (std::uint32_t i = section.first; i != kNone; i = m_entries[i].next)
            text += EscapeName(std::string(m_entries[i].Key())) + "=" +
                    EscapeName(std::string(m_entries[i].Value())) + "\n";
    }
    return text;
}

void IniTable::LoadText(const std::string& text) {
    // Loading replaces the whole table.
    Clear();
    std::istringstream lines(text);
    std::string line;
    std::string current;
    bool inSection = false;
    while (std::getline(lines, line)) {
        const std::string trimmed = TrimBlanks(line);
        // Blank lines, and lines starting with ';' after trimming, are skipped as comments.
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        // "[]" gives an empty section name; the brackets are dropped before unescaping.
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            current = UnescapeName(trimmed.substr(1, trimmed.size() - 2));
            inSection = true;
            continue;
        }
        const auto equals = trimmed.find('=');
        // Lines before the first header or without '=' are ignored; the first '=' splits key from
        // value, as '=' inside names is escaped.
        if (!inSection || equals == std::string::npos)
            continue;
        // Blanks around key and value are trimmed before unescaping, and a repeated key in one
        // section keeps the later value.
        WriteString(current, UnescapeName(TrimBlanks(trimmed.substr(0, equals))),
                    UnescapeName(TrimBlanks(trimmed.substr(equals + 1))));
    }
}
