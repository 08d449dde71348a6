// Fuzz target: MBR/GPT partition tables and drive detection on an image made of the input.
#include "fuzz/FuzzSupport.h"
#include "platform/Drives.h"
#include "volume/Unit0.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzsupport::AttachAsDriveC(data, size))
        return 0;
    const auto partitions = platform::ReadPartitionTable(fuzzsupport::ScratchImagePath());
    for (const auto& partition : partitions) {
        if (partition.offsetBytes + partition.sizeBytes > size)
            __builtin_trap(); // a partition must lie inside its backing
    }
    for (const auto& drive : platform::DriveTable::Enumerate())
        (void)DetectFileSystem(drive.letter);
    return 0;
}
