// Whether each FAT find's data is still there: allocation from the FAT the engine reads, the
// contiguous clusters a find's size gives, and clusters that two deleted finds claim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fat/FoundRecord.h"
#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"

namespace fat {

// The verdict of every find in `finds`, judged together, in the same order. A find's data is taken
// to lie in the clusters from its first one on, as many as its size needs (a folder: its first
// cluster), as the restore reads it. Its first cluster in use again is lost, or unknown when the
// FAT still chains a file of its size from there (a system that leaves the chain alone, or a
// later file of that size). Other clusters in use among them: unknown (a fragmented file whose
// chain is gone, or one partly overwritten). Clusters that two deleted finds claim belong to the
// one written later: the later date and time, and on a tie the higher first cluster (the
// allocator hands clusters out upwards), then the later directory entry. Takes the clusters in
// use from the judgement of the FAT copies that came before (TakeJudgedAllocation), else reads
// the current drive's FAT once, through FatTable; empty on Stop.
// `others`: further deleted entries that claim clusters against the finds (the finds themselves
// among them count once).
std::optional<std::vector<Verdict>> JudgeFinds(const std::vector<FatStoredValue>& finds,
                                               const StepHooks& hooks = {},
                                               const std::vector<FatStoredValue>& others = {});

// Every deleted entry in the live folders of the current drive, from one walk over its folder
// tree; empty on Stop.
std::optional<std::vector<FatStoredValue>> EveryDeletedEntry(const StepHooks& hooks = {});

// JudgeFinds against every deleted entry of the volume's live folders (EveryDeletedEntry), not
// only the finds at hand: a browsed folder's or a named restore's finds lose clusters to later
// files deleted elsewhere too.
std::optional<std::vector<Verdict>> JudgeFindsOnVolume(const std::vector<FatStoredValue>& finds,
                                                       const StepHooks& hooks = {});

// Judges every find of `ResultStore` together and keeps the verdicts until the next call; on
// Stop none are kept. `others`: every other deleted entry of the volume when the caller has them
// (a search from the drive root read them all); without them, EveryDeletedEntry walks the volume.
void JudgeStoredFinds(const StepHooks& hooks = {},
                      const std::vector<FatStoredValue>* others = nullptr);
// The verdict JudgeStoredFinds gave the find filed as `key` in `section`; empty when it gave none.
std::optional<Verdict> StoredVerdict(const std::string& section, const std::string& key);

} // namespace fat
