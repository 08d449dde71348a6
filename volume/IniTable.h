// An ordered, in-memory INI-structured table: sections of key/value entries, names compared
// without regard to letter case. Backs the result store and the name index.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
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
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t> index; // folded key -> entries position
    };

    const Section* FindSection(const std::string& section) const;

    std::string m_fileName;
    std::vector<std::unique_ptr<Section>> m_sections;
    std::unordered_map<std::string, std::size_t> m_sectionIndex;
    std::size_t m_entryCount = 0;
};
