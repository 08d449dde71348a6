// Fuzz target: the data-run decoder and the volume bounds test of its runs.
#include "ntfs/Unit0NTFS.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<DataRun> runs;
    const std::span<const std::uint8_t> bytes(data, size);
    const bool complete = DecodeDataRuns(bytes, 0, runs);
    for (const DataRun& run : runs) {
        // Decoded runs have a length and, unless they are holes, a start on the volume.
        if (run.clusterCount <= 0 || (!run.sparse && run.startCluster < 0))
            __builtin_trap();
        (void)ClustersInsideVolume(run.startCluster, run.clusterCount, std::uint64_t{1} << 40);
    }
    (void)complete;
    // A start past the end decodes nothing.
    runs.clear();
    if (DecodeDataRuns(bytes, size + 1, runs) || !runs.empty())
        __builtin_trap();
    return 0;
}
