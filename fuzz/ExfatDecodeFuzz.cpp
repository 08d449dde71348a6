// Fuzz target: bytes through the exFAT decoders: boot sector and boot checksum, up-case table,
// entry sets at every entry of a directory buffer, bitmap and FAT values, and the wipe's check.
#include "exfat/ExfatDecode.h"
#include "exfat/ExfatLayout.h"

namespace {

constexpr std::uint64_t kVolumeDataBytes = std::uint64_t{1} << 30;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto boot = exfat::DecodeBootSector(bytes)) {
        // Every area the decoder lets through lies inside the volume.
        if (boot->clusterHeapSector + std::uint64_t{boot->clusterCount} * boot->sectorsPerCluster >
                boot->volumeSectors ||
            boot->rootCluster < 2 || boot->rootCluster > std::uint64_t{boot->clusterCount} + 1)
            __builtin_trap();
        (void)exfat::BootChecksum(bytes, boot->bytesPerSector);
    }
    const exfat::UpcaseTable upcase = exfat::UpcaseTable::Decode(bytes);
    for (std::size_t offset = 0; offset + exfat_layout::kEntryBytes <= size;
         offset += exfat_layout::kEntryBytes) {
        const auto set = exfat::DecodeEntrySet(bytes, offset, upcase, kVolumeDataBytes);
        if (!set)
            continue;
        if (offset + std::size_t{set->entryCount} * exfat_layout::kEntryBytes > size ||
            set->name.empty() || set->name.size() > exfat_layout::kMaxNameUnits ||
            set->dataLength > kVolumeDataBytes || set->validDataLength > set->dataLength)
            __builtin_trap();
        (void)exfat::TimestampDate(set->modifiedTimestamp);
        (void)exfat::TimestampTime(set->modifiedTimestamp);
    }
    (void)exfat::BitmapShowsUsed(bytes, size * 8 + 2);
    return 0;
}
