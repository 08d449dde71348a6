// An ordered, in-memory INI-structured table: sections of key/value entries, names compared
// without regard to letter case. Backs the result store and the name index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/LargeBuffer.h"

class IniTable {
public:
    IniTable() = default;
    // Creates an empty table named after `fileName`. A file of that name is never read (a table
    // left beside the program must not add finds that are not on the volume) nor written.
    explicit IniTable(std::string fileName);

    const std::string& FileName() const { return m_fileName; }

    bool SectionExists(const std::string& section) const;
    // Adds the entry, or replaces an existing key's spelling and value in place. Returns the
    // table's own copies of the section name and the key, which stay valid as long as the table.
    std::pair<std::string_view, std::string_view>
    WriteString(std::string_view section, std::string_view key, std::string_view value);
    // WriteString, unless the key already holds a non-empty value (HasValue): then nothing
    // changes and the result is empty. One lookup where HasValue and WriteString take two.
    std::optional<std::pair<std::string_view, std::string_view>>
    WriteStringIfFree(std::string_view section, std::string_view key, std::string_view value);
    struct NewKey {
        std::string_view section;
        std::string_view key;
    };
    // Adds each key with an empty value at the end of its section, in order. The caller knows
    // the section holds no key of that name: the table does not look, so an index of millions of
    // entries is built without hashing each key. Keys passed at the same address are stored
    // once. The sections' lookups are overlapped: each is a likely cache miss in a large index.
    void AppendNewKeys(std::span<const NewKey> keys);
    // The value, or `defaultValue` when the section or key is absent.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue = {}) const;
    // True when the key exists with a non-empty value (ReadString would give a non-empty text),
    // without copying the value.
    bool HasValue(const std::string& section, const std::string& key) const;
    // The keys of a section in order (empty when absent).
    std::vector<std::string> ReadSection(const std::string& section) const;
    // The section names in order.
    std::vector<std::string> ReadSections() const;
    std::size_t EntryCount() const { return m_entries.size(); }
    std::size_t SectionCount() const { return m_sections.size(); }
    // Room for this many sections and entries (and their lookups), so a scan that knows how many
    // it may file does not copy the table as it grows. (Memory is only used as it fills.)
    void Reserve(std::size_t sections, std::size_t entries);

    // INI text of the table: names holding "=" or "%" (or a leading "[" or ";") are escaped so
    // they load back unchanged.
    std::string ToText() const;
    // Replaces the contents with the parsed INI text.
    void LoadText(const std::string& text);

    // The case-insensitive comparison key of a section or key name.
    static std::string FoldName(std::string_view name);

    // Visits every entry in order: section by section, keys in the order they were written.
    void VisitEntries(const std::function<void(std::string_view section, std::string_view key,
                                               std::string_view value)>& visit) const;

private:
    // Hash and equality that ignore letter case without building folded copies of ASCII names,
    // so the hot path of a scan (one write per find) allocates nothing for lookups.
    struct NameHash {
        std::size_t operator()(std::string_view name) const;
    };
    struct NameEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };

    // Names and values live in a few large blocks rather than one allocation each: a scan files
    // tens of thousands of finds, and both filing and freeing them stay cheap.
    class TextPool {
    public:
        std::string_view Store(std::string_view text);
        // Stores `first` and `second` side by side; returns where `first` begins.
        const char* StorePair(std::string_view first, std::string_view second);
        void Clear();

    private:
        struct BlockDeleter {
            std::size_t bytes = 0;
            void operator()(char* block) const noexcept {
                platform::LargeBufferAllocator<char>().deallocate(block, bytes);
            }
        };
        char* Room(std::size_t bytes);

        std::vector<std::unique_ptr<char[], BlockDeleter>> m_blocks;
        std::size_t m_blockUsed = 0;
        std::size_t m_blockBytes = 0;
        std::string_view m_lastStored;
    };

    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    // 24 bytes an entry and a section: a scan files millions of them.
    struct Entry {
        const char* text = nullptr; // the key, and the value right after it
        std::uint32_t keyBytes = 0;
        std::uint32_t valueBytes = 0;
        std::uint32_t section = 0;
        std::uint32_t next = kNone; // the section's next entry

        std::string_view Key() const { return {text, keyBytes}; }
        std::string_view Value() const { return {text + keyBytes, valueBytes}; }
    };
    struct Section {
        const char* name = nullptr;
        std::uint32_t nameBytes = 0;
        std::uint32_t first = kNone;
        std::uint32_t last = kNone;
        std::uint32_t count = 0;

        std::string_view Name() const { return {name, nameBytes}; }
    };

    // An open-addressing hash set of positions (in m_sections or m_entries) with their hashes.
    class PositionSet {
    public:
        template <class Matches> std::uint32_t Find(std::size_t hash, Matches&& matches) const;
        // The matching position, or kNone after adding `newPosition` under `hash`.
        template <class Matches>
        std::uint32_t FindOrAdd(std::size_t hash, Matches&& matches, std::uint32_t newPosition);
        // Room for `count` positions without growing.
        void Reserve(std::size_t count);
        // Starts loading the slot `hash` probes first.
        void Prefetch(std::size_t hash) const;
        void Clear();

    private:
        struct Slot {
            std::uint32_t position = kNone;
            std::uint32_t hash = 0;
        };
        void Grow(std::size_t slotCount);

        std::vector<Slot, platform::LargeBufferAllocator<Slot>>
            m_slots; // a power of two, at most three quarters full
        std::size_t m_used = 0;
        std::size_t m_reservedSlots = 0;
    };

    static std::size_t EntryHash(std::uint32_t section, std::string_view key);
    auto SectionNamed(std::string_view section) const;
    auto EntryNamed(std::uint32_t section, std::string_view key) const;
    std::uint32_t FindSection(std::string_view section) const;
    std::uint32_t FindEntry(std::uint32_t section, std::string_view key) const;
    std::uint32_t SectionForWrite(std::string_view section);
    std::uint32_t SectionForWrite(std::string_view section, std::size_t hash);
    void AppendToSection(std::uint32_t section, std::string_view key);
    std::string_view StoredAppendedKey(std::string_view key);
    // The entry of `key` in `section`, added with an empty value when absent.
    std::uint32_t EntryForWrite(std::uint32_t section, std::string_view key);
    void SetEntry(std::uint32_t position, std::string_view key, std::string_view value);
    // Makes the entry at `position` the last of `section`.
    void LinkAtSectionEnd(std::uint32_t section, std::uint32_t position);
    // Keys every entry AppendNewKeys added since the last keyed write.
    void KeyAppendedEntries();
    static std::uint32_t CheckedBytes(std::string_view text);
    void Clear();

    std::string m_fileName;
    TextPool m_text;
    template <class T> using LargeVector = std::vector<T, platform::LargeBufferAllocator<T>>;
    LargeVector<Section> m_sections;
    LargeVector<Entry> m_entries;
    PositionSet m_sectionSet;
    PositionSet m_entrySet; // keyed by (section, key): entries [0, m_keyedEntries)
    std::uint32_t m_keyedEntries = 0;
    // Keys AppendNewKeys stored, by the caller's address, with the call that last checked that
    // the text there is still the same: all of one call's keys are valid at once, so within a
    // call an address and a length hold one text.
    struct AppendedKey {
        std::string_view stored;
        std::uint64_t checkedInCall = 0;
    };
    std::unordered_map<const char*, AppendedKey> m_appendedKeys;
    std::uint64_t m_appendCalls = 0;
    std::uint32_t m_lastWritten = kNone; // section of the last write: scans write folder by folder
};
