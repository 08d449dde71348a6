// Fuzz target: a FAT directory buffer through the entry decoders, the live-folder lister, the
// free-space directory test, the wipe's entry removal and check, and the text forms of a find.
#include "fat/FatDirectory.h"
#include "fat/FatPreview.h"
#include "fat/FatWipe.h"
#include "fat/FoundRecord.h"
#include "fat/FreeSpaceAnalysis.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kFirstSector = 1000;
constexpr std::uint64_t kLastCluster = 5000;
constexpr std::size_t kEntryBytes = 32;
constexpr std::size_t kPreviewBytes = 4096;

void CheckFind(std::span<const std::uint8_t> directory, bool fat32, const FoundFile& file) {
    // The entry and its long-name entries lie inside the buffer.
    if (file.DirSector != kFirstSector || file.EntryOffset % kEntryBytes != 0 ||
        file.EntryOffset + kEntryBytes > directory.size() ||
        std::uint64_t{file.LfnCount} * kEntryBytes > file.EntryOffset)
        __builtin_trap();
    // The stored value reads back as the same record, and the wipe recognises the entry.
    const auto stored = ParseFatStoredValue(StoredValueText(file));
    if (!stored || stored->Record.StartCluster != file.StartCluster ||
        stored->Record.DirSector != file.DirSector ||
        stored->Record.EntryOffset != file.EntryOffset ||
        stored->Record.LfnCount != file.LfnCount || stored->Size != file.Size)
        __builtin_trap();
    if (!EntryMatchesRecord(directory, stored->Record, fat32))
        __builtin_trap();
    const auto removed = RemoveEntry(directory, file.EntryOffset, file.LfnCount);
    if (removed.size() != directory.size())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const bool fat32 = data[0] & 1;
    const std::span<const std::uint8_t> directory(data + 1, size - 1);
    ScanDirectoryBuffer(directory, kFirstSector, fat32,
                        [&](const FoundFile& file) { CheckFind(directory, fat32, file); });
    for (const LiveFolder& folder : ListLiveFolders(directory, fat32, kLastCluster)) {
        if (folder.firstCluster < 2 || folder.firstCluster > kLastCluster)
            __builtin_trap();
    }
    (void)LooksLikeDirectory(directory);
    (void)PreviewText(directory.first(std::min(directory.size(), kPreviewBytes)));
    return 0;
}
