// Whether each exFAT find's data is still there: allocation from the allocation bitmap, the
// clusters the restore would read, and clusters that two deleted finds claim.
#pragma once

#include <optional>
#include <vector>

#include "exfat/ExfatFind.h"
#include "exfat/ExfatVolume.h"
#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"

namespace exfat {

// The verdict of every find in `finds`, judged together, in the same order. A find's data lies in
// the clusters the restore reads (DataRuns): consecutive from the first cluster for a contiguous
// set, the FAT chain where it survived. Those the bitmap shows in use are lost; so are those a
// deleted find written later claims too. Written later: the later modified time (UTC, to 10 ms),
// then the higher first cluster (the allocator hands out the first free run, so a file that
// starts inside another's clusters was written after it). Finds that tie on both cannot be
// ordered: where they overlap, neither can be trusted, and both are unknown. A file whose chain
// is gone and that needs more than one cluster is unknown (it was fragmented, and where its
// pieces lay is a guess); so is one whose length does not fit the volume from its first cluster
// on. Empty on Stop.
std::optional<std::vector<Verdict>> JudgeFinds(Volume& volume, const std::vector<FoundFile>& finds,
                                               const StepHooks& hooks = {});

} // namespace exfat
