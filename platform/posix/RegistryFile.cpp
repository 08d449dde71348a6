// Parsing and writing registry export text ("Windows Registry Editor Version 5.00", REGEDIT4).
#include "platform/posix/RegistryFile.h"
#include "platform/TextEncoding.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>

namespace platform::regfile {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
// AppendHexData breaks a line only once it passes 76 characters, and the check runs right after an
// "xx," item is written, so the longest line is 79 characters plus the trailing backslash, which
// makes 80.
constexpr std::size_t kHexLineWidth = 76; // export lines stay within 80 columns
// Limits on the keys a file may hold. The registry itself nests keys 512 deep at most; a key
// path longer than this is no setting of ours. Every key stores its whole path, so a deep key
// costs its depth times its length: the budget bounds what a hostile file can make us hold.
constexpr std::size_t kMaxKeyDepth = 512;
constexpr std::size_t kMaxKeyPathBytes = 2048;
// 32 << 20 is 32 MiB: the total of key bytes that WithinKeyLimits may charge for one parsed file.
constexpr std::size_t kMaxKeyBytesPerFile = std::size_t{32} << 20;

// Each character goes through toupper as an unsigned char, so bytes of 0x80 and above do not reach
// toupper as negative values; only ASCII letters compare without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::toupper(a) != std::toupper(b))
            return false;
    }
    return true;
}

// The -1 result makes ParseHex32 reject the whole number rather than skip the character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A hex number of 1 to 8 digits.
std::optional<std::uint32_t> ParseHex32(std::string_view text) {
    // Nine or more digits are refused because they could not fit in 32 bits; "ffffffff" is the
    // largest number accepted.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// A quoted text at `pos` with \\ and \" escapes; `pos` ends after the closing quote.
std::optional<std::string> ParseQuoted(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"'))
            ++pos;
        out += line[pos];
    }
    return std::nullopt;
}

// This is the inverse of ParseQuoted: it escapes exactly the two characters that ParseQuoted
// unescapes, so the text reads back unchanged.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// "00,0a,ff" (blanks allowed) to bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    text = TrimBlanks(text);
    // "hex:" with nothing after it is valid and gives a value with no bytes.
    if (text.empty())
        return bytes;
    std::size_t pos = 0;
    while (true) {
        const auto comma = text.find(',', pos);
        const auto item =
            TrimBlanks(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
        // Each item must be one or two hex digits, so "0a,,ff", a trailing comma and "100" all
        // make the whole value unreadable.
        if (item.empty() || item.size() > 2)
            return std::nullopt;
        const auto value = ParseHex32(item);
        if (!value)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*value));
        if (comma == std::string_view::npos)
            return bytes;
        pos = comma + 1;
    }
}

// Text of a hex(1) or hex(2) value: UTF-16LE in version 5 files, 8-bit in REGEDIT4 files.
std::string TextFromBytes(const std::vector<std::uint8_t>& bytes, bool eightBit) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string text = eightBit ? DecodeUtf8OrWindows1252(raw) : Utf16LeToUtf8(raw);
    // The text ends at its first NUL, so the two zero bytes that HexForm appends come back as an
    // empty tail and are dropped.
    const auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

RegistryValue ValueFromHex(std::uint32_t type, std::vector<std::uint8_t> bytes, bool eightBit) {
    RegistryValue value;
    value.rawType = type;
    if (type == registry_type::kString || type == registry_type::kExpandString) {
        value.type = type == registry_type::kString ? RegistryValueType::String
                                                    : RegistryValueType::ExpandString;
        value.text = TextFromBytes(bytes, eightBit);
    } else if (type == registry_type::kDword && bytes.size() == 4) {
        value.type = RegistryValueType::Dword;
        // The bytes are little-endian: 78,56,34,12 gives 0x12345678. The last byte is widened
        // before its 24-bit shift so that a byte of 0x80 or more is not shifted into the sign bit
        // of an int.
        value.dword = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
    } else {
        value.type = RegistryValueType::Other;
        value.data = std::move(bytes);
    }
    return value;
}

// `lineStart` is where the current output line began, so the value's name and prefix count toward
// the width.
void AppendHexData(std::string& out, std::size_t lineStart, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        char item[4];
        std::snprintf(item, sizeof item, "%02x", data[i]);
        out += item;
        if (i + 1 == data.size())
            break;
        out += ',';
        if (out.size() - lineStart > kHexLineWidth) {
            out += "\\\n  ";
            // After a break, the line is measured from the two-space indent, so the indent counts
            // toward the 76 as well.
            lineStart = out.size() - 2;
        }
    }
}

// Registry type number and bytes of a value as the file writes it in hex form.
std::pair<std::uint32_t, std::vector<std::uint8_t>> HexForm(const RegistryValue& value) {
    // Other values are written back with the type number and bytes they were read with. Dword
    // never gets here, because AppendValueLine writes it as text.
    if (value.type == RegistryValueType::Other)
        return {value.rawType, value.data};
    auto bytes = Utf8ToUtf16Le(value.text);
    // Two zero bytes end the UTF-16LE string, the way an export stores it.
    bytes.push_back(0);
    bytes.push_back(0);
    return {value.type == RegistryValueType::String ? registry_type::kString
                                                    : registry_type::kExpandString,
            bytes};
}

void AppendValueLine(std::string& out, const StoredValue& stored) {
    const std::size_t lineStart = out.size();
    // An empty name stands for the default value and is written as @.
    out += stored.name.empty() ? std::string("@") : Quote(stored.name);
    out += '=';
    const RegistryValue& value = stored.value;
    if (value.type == RegistryValueType::Dword) {
        char number[16];
        std::snprintf(number, sizeof number, "dword:%08x", value.dword);
        out += number;
    } else if (value.type == RegistryValueType::String &&
               value.text.find_first_of("\r\n") == std::string::npos) {
        // Only a String with no CR or LF is quoted, because the parser splits its input at '\n'
        // and a quoted value cannot go on to the next line.
        out += Quote(value.text);
    } else {
        // Expandable strings, other types and strings holding line breaks go in hex form.
        const auto [type, bytes] = HexForm(value);
        if (type == registry_type::kBinary) {
            out += "hex:";
        } else {
            char prefix[24];
            // The type is printed in hex because ParseData reads the number in hex.
            std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
            out += prefix;
        }
        AppendHexData(out, lineStart, bytes);
    }
    out += '\n';
}

} // namespace

// Reads export text line by line; keeps going past anything it cannot read.
class Parser {
public:
    // The parser owns the decoded text, so the string_views handed out by NextLine stay valid for
    // the whole run.
    Parser(std::string text, RegistryRoot root) : m_text(std::move(text)), m_root(root) {}

    Hive Run() {
        std::string_view line;
        while (NextLine(line)) {
            const std::string_view trimmed = TrimBlanks(line);
            // Blank lines and lines starting with ';' are passed over without counting them as
            // skipped.
            if (trimmed.empty() || trimmed.front() == ';')
                continue;
            if (trimmed == kHeader5 || trimmed == kHeader4) {
                // Each header line sets how hex(1) and hex(2) text is decoded for the lines after
                // it.
                m_eightBit = trimmed == kHeader4;
                continue;
            }
            if (trimmed.front() == '[')
                ReadKeyLine(trimmed);
            else if (trimmed.front() == '"' || trimmed.front() == '@')
                ReadValueLine(trimmed);
            else
                ++m_hive.m_skippedLines;
        }
        // Lines that start with neither a header, '[', '"' nor '@' were counted above; Save uses
        // that count to keep a copy of the file.
        return std::move(m_hive);
    }

private:
    // A last line without '\n' is returned too; m_pos then moves past the end, which ends the loop
    // in Run.
    bool NextLine(std::string_view& line) {
        if (m_pos >= m_text.size())
            return false;
        auto end = m_text.find('\n', m_pos);
        if (end == std::string::npos)
            end = m_text.size();
        line = std::string_view(m_text).substr(m_pos, end - m_pos);
        m_pos = end + 1;
        return true;
    }

    void ReadKeyLine(std::string_view trimmed) {
        // The current key is cleared first, so values under a rejected or deleted key are not
        // added to the key before it. ParseValue refuses them and they are counted as skipped.
        m_current = nullptr;
        if (trimmed.back() != ']') {
            ++m_hive.m_skippedLines;
            return;
        }
        std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
        // A deletion header is not counted as skipped, but the values after it still are.
        if (!inner.empty() && inner.front() == '-')
            return; // a deletion request: nothing to keep
        const auto slash = inner.find('\\');
        // With no backslash, substr(0, npos) takes the whole inner text, so "[HKEY_CURRENT_USER]"
        // names the root with an empty path.
        const std::string_view rootName = inner.substr(0, slash);
        if (!NamesThisRoot(rootName)) {
            ++m_hive.m_skippedLines;
            return;
        }
        const std::string path(slash == std::string_view::npos ? std::string_view{}
                                                               : inner.substr(slash + 1));
        if (!WithinKeyLimits(path)) {
            ++m_hive.m_skippedLines;
            return;
        }
        m_current = &m_hive.Ensure(path);
        // This is remembered so that Serialize writes the root's header even when the root holds
        // no values.
        if (path.empty())
            m_hive.m_rootHeader = true;
    }

    // Depth, length and the file's budget of stored key bytes (charged the most a new key can
    // cost: its length for each level).
    bool WithinKeyLimits(const std::string& path) {
        if (path.size() > kMaxKeyPathBytes)
            return false;
        // The depth is the backslash count plus one: "A\B\C" has depth 3.
        const auto depth = static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\')) + 1;
        if (depth > kMaxKeyDepth)
            return false;
        if (m_hive.Find(path))
            return true; // a key met again costs nothing more
        // Below a key that exists only the new key is stored; otherwise every missing level may
        // be. So a file written back, which names each parent before its children, never costs
        // more than the file it was read from.
        const auto slash = path.rfind('\\');
        const bool parentExists = slash == std::string::npos || m_hive.Find(path.substr(0, slash));
        // For example, "A\B\C" (5 bytes) costs 5 when "A\B" already exists, and 3 × 5 = 15 when it
        // does not.
        const std::size_t cost = parentExists ? path.size() : depth * path.size();
        // m_keyBytes never exceeds the budget, so this subtraction cannot wrap, where m_keyBytes +
        // cost could overflow.
        if (cost > kMaxKeyBytesPerFile - m_keyBytes)
            return false;
        m_keyBytes += cost;
        return true;
    }

    bool NamesThisRoot(std::string_view name) const {
        static constexpr std::pair<RegistryRoot, std::string_view> kShortNames[] = {
            {RegistryRoot::CurrentUser, "HKCU"},
            {RegistryRoot::LocalMachine, "HKLM"},
            {RegistryRoot::ClassesRoot, "HKCR"}};
        // RootName returns upper case, so "hkey_current_user" in any mix of cases matches after
        // folding.
        if (FoldName(name) == RootName(m_root))
            return true;
        for (const auto& [root, shortName] : kShortNames) {
            // A short name counts only for the root this parser reads: "HKLM" is refused in the
            // file of the current-user root.
            if (root == m_root && FoldName(name) == shortName)
                return true;
        }
        return false;
    }

    void ReadValueLine(std::string_view trimmed) {
        std::string joined; // holds a value continued over several lines while it is parsed
        if (!ParseValue(trimmed, joined))
            ++m_hive.m_skippedLines;
    }

    // A hex value may go on over lines that end in a backslash; they are joined first.
    std::string_view JoinContinuation(std::string_view data, std::string& joined) {
        // Only a line that ends in a backslash continues; otherwise `data` is returned as it is
        // and `joined` stays empty.
        if (data.empty() || data.back() != '\\')
            return data;
        joined.assign(data.substr(0, data.size() - 1));
        std::string_view next;
        // The continuation lines are taken through NextLine, so Run never sees them as lines of
        // their own. Joining stops at the first line without a trailing backslash, or at the end
        // of the text.
        while (NextLine(next)) {
            const std::string_view piece = TrimBlanks(next);
            if (!piece.empty() && piece.back() == '\\') {
                joined.append(piece.substr(0, piece.size() - 1));
                continue;
            }
            joined.append(piece);
            break;
        }
        return joined;
    }

    bool ParseValue(std::string_view line, std::string& joined) {
        std::size_t pos = 0;
        std::string name;
        if (line.front() == '@') {
            pos = 1;
        } else {
            auto quoted = ParseQuoted(line, pos);
            if (!quoted)
                return false;
            name = std::move(*quoted);
        }
        const auto rest = TrimBlanks(line.substr(pos));
        if (rest.empty() || rest.front() != '=')
            return false;
        std::string_view data = TrimBlanks(rest.substr(1));
        // The lines are joined before the key check, so a continued value under a rejected key
        // uses up all of its lines instead of leaving stray hex lines behind.
        if (StartsWithNoCase(data, "hex"))
            data = JoinContinuation(data, joined);
        if (!m_current)
            return false;
        // "-" asks for a deletion; it is accepted and nothing is stored.
        if (data == "-")
            return true; // a deletion request
        auto value = ParseData(data);
        if (!value)
            return false;
        SetValue(*m_current, {std::move(name), std::move(*value)});
        return true;
    }

    std::optional<RegistryValue> ParseData(std::string_view data) const {
        RegistryValue value;
        if (!data.empty() && data.front() == '"') {
            std::size_t pos = 0;
            auto text = ParseQuoted(data, pos);
            if (!text || !TrimBlanks(data.substr(pos)).empty())
                return std::nullopt;
            value.text = std::move(*text);
            // A string ends at its first NUL, as it does when read back from hex form.
            value.text.resize(std::min(value.text.size(), value.text.find('\0')));
            return value;
        }
        if (StartsWithNoCase(data, "dword:")) {
            // "dword:" takes 1 to 8 hex digits, so "dword:1" reads as 1.
            const auto number = ParseHex32(TrimBlanks(data.substr(6)));
            if (!number)
                return std::nullopt;
            value.type = RegistryValueType::Dword;
            value.rawType = registry_type::kDword;
            value.dword = *number;
            return value;
        }
        if (!StartsWithNoCase(data, "hex"))
            return std::nullopt;
        data.remove_prefix(3);
        std::uint32_t type = registry_type::kBinary;
        // "hex(7):" sets type 7, and a bare "hex:" stays REG_BINARY.
        if (!data.empty() && data.front() == '(') {
            const auto close = data.find(')');
            if (close == std::string_view::npos)
                return std::nullopt;
            const auto number = ParseHex32(data.substr(1, close - 1));
            if (!number)
                return std::nullopt;
            type = *number;
            data.remove_prefix(close + 1);
        }
        if (data.empty() || data.front() != ':')
            return std::nullopt;
        auto bytes = ParseHexBytes(data.substr(1));
        if (!bytes)
            return std::nullopt;
        return ValueFromHex(type, std::move(*bytes), m_eightBit);
    }

    std::string m_text;
    std::size_t m_pos = 0;
    RegistryRoot m_root;
    Hive m_hive;
    // This points into m_hive's unordered_map, whose elements stay in place when later keys make
    // the map grow; it is null until a valid key header is read.
    Node* m_current = nullptr;
    bool m_eightBit = false;
    std::size_t m_keyBytes = 0; // charged by WithinKeyLimits
};

// Names are folded on both sides, so "Path" and "PATH" find the same value.
const StoredValue* FindValue(const Node& node, std::string_view name) {
    const std::string folded = FoldName(name);
    for (const auto& value : node.values) {
        if (FoldName(value.name) == folded)
            return &value;
    }
    return nullptr;
}

// A replaced value keeps its place in the list, so Serialize writes it where the file had it.
void SetValue(Node& node, StoredValue stored) {
    const std::string folded = FoldName(stored.name);
    for (auto& existing : node.values) {
        if (FoldName(existing.name) == folded) {
            existing = std::move(stored);
            return;
        }
    }
    node.values.push_back(std::move(stored));
}

const char* RootName(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    // This is reached only for a value outside the three listed roots.
    return "HKEY_CURRENT_USER";
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The `<=` lets the loop run once for empty input and handle a trailing part. For example,
    // "\A\\B\" gives ["A","B"], and "" gives no parts.
    while (start <= path.size()) {
        auto end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string FoldName(std::string_view name) {
    std::string out(name);
    bool ascii = true;
    for (char& c : out) {
        // The ASCII pass upper-cases in place. Any byte of 0x80 or more sends the original name
        // through QString for Unicode upper-casing instead.
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (ascii)
        return out;
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .toUpper()
        .toStdString();
}

Hive::Hive() {
    // The root node under the empty path must exist, because Ensure and Serialize look it up with
    // at().
    m_nodes.emplace(std::string{}, Node{});
}

Hive Hive::Parse(std::string_view fileBytes, RegistryRoot root) {
    return Parser(DecodeTextFile(fileBytes), root).Run();
}

const Node* Hive::Find(const std::string& path) const {
    std::string folded;
    // The path is rebuilt from folded parts, so doubled or outer backslashes and letter case do
    // not change which node is found.
    for (const auto& part : SplitKeyPath(path))
        folded += (folded.empty() ? "" : "\\") + FoldName(part);
    const auto it = m_nodes.find(folded);
    return it == m_nodes.end() ? nullptr : &it->second;
}

Node& Hive::Ensure(const std::string& path) {
    Node* node = &m_nodes.at(std::string{});
    std::string folded;
    std::string spelled;
    for (const auto& part : SplitKeyPath(path)) {
        folded += (folded.empty() ? "" : "\\") + FoldName(part);
        spelled += (spelled.empty() ? "" : "\\") + part;
        // try_emplace adds only missing levels. Each new level gets its spelling, joins its
        // parent's children and goes into m_keyOrder, so a parent always comes before its subkeys.
        auto [it, added] = m_nodes.try_emplace(folded);
        if (added) {
            it->second.path = spelled;
            it->second.name = part;
            // `node` still points to the parent here, because unordered_map keeps existing
            // elements in place when it grows.
            node->children.push_back(folded);
            m_keyOrder.push_back(folded);
        }
        node = &it->second;
    }
    return *node;
}

std::string Hive::Serialize(RegistryRoot root) const {
    std::string out(kHeader5);
    out += "\n\n";
    const Node& rootNode = m_nodes.at(std::string{});
    // The root header is written when the parsed file had one or when the root holds values.
    if (m_rootHeader || !rootNode.values.empty()) {
        out += std::string("[") + RootName(root) + "]\n";
        for (const auto& value : rootNode.values)
            AppendValueLine(out, value);
        out += '\n';
    }
    // Keys are written in the order they were first created, each followed by a blank line.
    for (const auto& folded : m_keyOrder) {
        const Node& node = m_nodes.at(folded);
        out += std::string("[") + RootName(root) + "\\" + node.path + "]\n";
        for (const auto& value : node.values)
            AppendValueLine(out, value);
        out += '\n';
    }
    return out;
}

} // namespace platform::regfile
