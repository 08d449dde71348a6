// Fuzz target: loading INI text into the result store's table and writing it back out.
#include "volume/IniTable.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IniTable table;
    table.LoadText(std::string(reinterpret_cast<const char*>(data), size));
    std::size_t keyCount = 0;
    for (const auto& section : table.ReadSections()) {
        for (const auto& key : table.ReadSection(section)) {
            (void)table.ReadString(section, key);
            ++keyCount;
        }
    }
    if (keyCount != table.EntryCount())
        __builtin_trap();
    // The table's own text loads again (blanks around names are trimmed on load, so the texts
    // need not be equal).
    const std::string text = table.ToText();
    IniTable reloaded;
    reloaded.LoadText(text);
    (void)reloaded.ToText();
    return 0;
}
