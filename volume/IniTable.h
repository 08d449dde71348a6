// An ordered, in-memory INI-structured table: sections of key/value entries, names compared
// without regard to letter case. Backs the result store and the name index.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IniTable {
public:
    IniTable() = default;
    // Creates the table bound to `fileName`, loaded from it when the file exists. The table is
    // never written back.
    explicit IniTable(std::string fileName);

    const std::string& FileName() const { return m_fileName; }

    bool SectionExists(const std::string& section) const;
    // Adds the entry, or replaces an existing key's spelling and value in place.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // The value, or `defaultValue` when the section or key is absent.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue = {}) const;
    // The keys of a section in order (empty when absent).
    std::vector<std::string> ReadSection(const std::string& section) const;
    // The section names in order.
    std::vector<std::string> ReadSections() const;
    std::size_t EntryCount() const { return m_entryCount; }

    // INI text of the table: names holding "=" or "%" (or a leading "[" or ";") are escaped so
    // they load back unchanged.
    std::string ToText() const;
    // Replaces the contents with the parsed INI text.
    void LoadText(const std::string& text);

    // The case-insensitive comparison key of a section or key name.
    static std::string FoldName(const std::string& name);

private:
    // Hash and equality that ignore letter case without building folded copies of ASCII names,
    // so the hot path of a scan (one write per find) allocates nothing for lookups.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using NameIndexMap = std::unordered_map<std::string, std::size_t, NameHash, NameEqual>;

    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        // Key (any case) -> entries position; built only once the section outgrows a short
        // linear search, since most sections of the name index hold one entry.
        NameIndexMap index;
        // Position of `key` in entries, or entries.size() when absent.
        std::size_t Find(std::string_view key) const;
        void Append(const std::string& key, const std::string& value);
    };

    const Section* FindSection(const std::string& section) const;
    Section& SectionForWrite(const std::string& section);

    std::string m_fileName;
    std::vector<std::unique_ptr<Section>> m_sections;
    NameIndexMap m_sectionIndex;
    std::size_t m_lastWritten = 0; // section of the last write: scans write folder by folder
    std::size_t m_entryCount = 0;
};
