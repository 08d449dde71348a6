// Fuzz target: one MFT record through the fixup, the attribute walk, the attribute readers and
// the run-list decoder, as the scan and LoadMftFile use them.
#include "ntfs/MftRecord.h"
#include "ntfs/NtfsLayout.h"
#include "ntfs/Unit0NTFS.h"

#include <cstring>
#include <vector>

namespace {

// The record size the input stands for: the largest power of two from 512 to 4096 it fills.
std::size_t RecordBytesOf(std::size_t size) {
    std::size_t bytes = 4096;
    while (bytes > 512 && bytes > size)
        bytes /= 2;
    return bytes;
}

void ReadEverything(std::span<const std::uint8_t> record, std::uint32_t stopType) {
    const auto attributes = WalkAttributes(record, stopType);
    if (!attributes)
        return;
    if (attributes->fileName != 0) {
        (void)ReadFileName(record, attributes->fileName);
        (void)ReadParentRecord(record, attributes->fileName);
        (void)ResidentValue(record, attributes->fileName);
    }
    (void)ReadCreationTime(record, *attributes);
    if (attributes->data == 0)
        return;
    const auto data = ReadDataAttribute(record, attributes->data);
    if (!data)
        return;
    if (data->resident) {
        (void)ResidentValue(record, attributes->data);
    } else {
        std::vector<DataRun> runs;
        (void)DecodeDataRuns(record, data->runListOffset, runs);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> record(RecordBytesOf(size), 0);
    std::memcpy(record.data(), data, std::min(size, record.size()));

    // The fixup is idempotent and changes nothing when it does not fit.
    const std::vector<std::uint8_t> before = record;
    const bool fits = FixupFits(record);
    if (ApplyFixup(record) != fits)
        __builtin_trap();
    if (!fits && record != before)
        __builtin_trap();
    const std::vector<std::uint8_t> once = record;
    ApplyFixup(record);
    if (record != once)
        __builtin_trap();

    // The stop types the scan and LoadMftFile use, and a walk over every attribute.
    ReadEverything(record, ntfs_layout::kAttrIndexAllocation);
    ReadEverything(record, ntfs_layout::kAttrData);
    ReadEverything(record, ntfs_layout::kAttrEndMarker);
    return 0;
}
