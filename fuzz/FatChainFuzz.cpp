// Fuzz target: FAT geometry and the chain readers on a volume built from a sector list (the FAT
// decides every chain, so mutations of its sectors make loops, bad values and runaway chains).
#include "fat/Unit0FAT.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kStartsTried = 48;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzsupport::AttachSectorList(data, size))
        return 0;
    const std::uint8_t code = DetectFileSystem("C:");
    if ((code != 16 && code != 32) || !ReadFatGeometry())
        return 0;
    const std::uint64_t lastCluster = LastDataCluster();
    const std::uint64_t clusters = static_cast<std::uint64_t>(Geometry.ClusterCount);
    FatTable fat;
    for (std::uint64_t start = 0; start < std::min(kStartsTried, lastCluster + 2); ++start) {
        ReadChain(start);
        // A chain never holds more entries than the volume has clusters, and every cluster after
        // the start is a data cluster.
        if (ChainList.size() > std::max<std::uint64_t>(clusters, 1))
            __builtin_trap();
        for (std::size_t i = 1; i < ChainList.size(); ++i) {
            if (!IsDataCluster(ChainList[i]))
                __builtin_trap();
        }
        const auto followed = FollowChain(fat, start, clusters);
        if (followed.size() > std::max<std::uint64_t>(clusters, 1))
            __builtin_trap();
        (void)fat.IsFree(start);
        (void)SectorToCluster(ClusterToSector(start));
    }
    (void)RootDirectorySector();
    return 0;
}
