// Fuzz target: boot-sector classification, the FAT BPB decoder and the NTFS boot-field decoder
// on one sector of bytes.
#include "ntfs/Unit0NTFS.h"
#include "volume/BootSector.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> sector(data, size);
    const std::uint8_t code = ClassifyBootSector(sector);
    const auto bpb = DecodeFatBpb(sector);
    if (bpb) {
        // What detection and the geometry rely on: a usable sector and cluster size and a data
        // area inside the volume, the FAT type by the cluster count.
        if (bpb->bytesPerSector < 512 || bpb->bytesPerSector > 4096 ||
            bpb->sectorsPerCluster == 0 || bpb->firstDataSector >= bpb->totalSectors ||
            bpb->dataClusters == 0 ||
            (bpb->fatType != 12 && bpb->fatType != 16 && bpb->fatType != 32))
            std::abort();
        if (code != 64 && code != 0 && code != (bpb->fatType == 32 ? 32 : 16))
            std::abort();
    } else if (code == 16 || code == 32) {
        std::abort(); // a FAT code needs a valid BPB
    }
    if (const auto ntfs = DecodeNtfsBoot(sector)) {
        const auto powerOfTwoIn = [](std::uint32_t value, std::uint32_t low, std::uint32_t high) {
            return value >= low && value <= high && (value & (value - 1)) == 0;
        };
        if (!powerOfTwoIn(ntfs->bytesPerSector, 512, 4096) ||
            !powerOfTwoIn(ntfs->recordBytes, 512, 4096) || ntfs->sectorsPerCluster == 0 ||
            ntfs->mftCluster == 0)
            std::abort();
    }
    return 0;
}
