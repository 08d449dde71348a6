// One registry export file held in memory: keys, their values, parsing and writing the text.
#pragma once

#include "platform/Registry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::regfile {

struct StoredValue {
    std::string name; // "" is the key's default value ("@" in the file)
    RegistryValue value;
};

struct Node {
    std::string path;                  // full path as spelled, without the root name
    std::string name;                  // last path component as spelled
    std::vector<StoredValue> values;   // in file order
    std::vector<std::string> children; // folded paths of the subkeys, in order of appearance
};

// The keys of one root. Paths are compared in folded (upper-cased) form.
class Hive {
public:
    Hive();

    // Reads export text (UTF-16LE with BOM, UTF-8, or Windows-1252). Lines that do not read are
    // skipped and counted; every readable value is kept.
    static Hive Parse(std::string_view fileBytes, RegistryRoot root);
    // The export text: header, then each key with its values, UTF-8 with LF line ends.
    std::string Serialize(RegistryRoot root) const;

    const Node* Find(const std::string& path) const;
    // The node of a folded path as listed in `Node::children`.
    const Node& Child(const std::string& foldedPath) const { return m_nodes.at(foldedPath); }
    // The key at `path`, created with its parents when missing (each gets its own header, as an
    // export lists every key). Empty path is the root.
    Node& Ensure(const std::string& path);

    std::size_t SkippedLines() const { return m_skippedLines; }
    void ClearSkippedLines() { m_skippedLines = 0; }

private:
    std::unordered_map<std::string, Node> m_nodes; // folded path -> node; "" the root
    std::vector<std::string> m_keyOrder;           // folded paths of the keys, file order
    bool m_rootHeader = false;                     // the root itself has a header line
    std::size_t m_skippedLines = 0;
    friend class Parser;
};

// The value `name` of a key (letter case ignored); null when absent.
const StoredValue* FindValue(const Node& node, std::string_view name);
// Adds the value or replaces the one of the same name (letter case ignored).
void SetValue(Node& node, StoredValue stored);

// "HKEY_CURRENT_USER" and so on.
const char* RootName(RegistryRoot root);
// Path components, empty ones (leading, trailing or doubled backslashes) dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);
// The comparison form of a key or value name (upper case, Unicode-aware).
std::string FoldName(std::string_view name);

} // namespace platform::regfile
