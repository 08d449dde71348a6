// Fuzz target: reading a settings file (registry export text) and writing it back out.
#include "platform/posix/RegistryFile.h"

#include <cstdint>
#include <string_view>

using platform::RegistryRoot;
using platform::regfile::Hive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the root key the file belongs to.
    const RegistryRoot root = static_cast<RegistryRoot>(data[0] % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Hive hive = Hive::Parse(text, root);
    // What the program writes, it reads back whole and writes the same way.
    const std::string written = hive.Serialize(root);
    const Hive reread = Hive::Parse(written, root);
    if (reread.SkippedLines() != 0 || reread.Serialize(root) != written)
        __builtin_trap();
    return 0;
}
