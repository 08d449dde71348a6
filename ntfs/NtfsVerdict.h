// Whether each NTFS find's data is still there: allocation from $Bitmap plus the runs of every
// live record, and clusters that two deleted finds claim.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"

namespace ntfs {

// Notes the clusters of every non-resident attribute of a record in use (base or extension
// record), for the verdicts of the scan under way. Applies the record's fixup in place (as every
// reader of the record does); a record that is damaged or not in use adds nothing. Pure but for
// the notes it keeps.
void NoteLiveRecord(std::span<std::uint8_t> record);

// Judges every find of `ResultStore` (values "record offset#...") against the volume's $Bitmap
// (read from the current drive) and the live runs noted, and keeps the verdicts until the next
// call; the notes are used up. Resident data counts as intact (its record is not in use again,
// or it would be no find). Clusters two finds claim belong to the one written later: the later
// data write or record change, then the higher $LogFile sequence number, then the higher record
// number. Reads `MftImage`. Without a readable $Bitmap, or on Stop, every find is unknown.
void JudgeFinds(const StepHooks& hooks = {});

// The verdict of the find whose record lies at `recordOffset` of the MFT, from the last
// JudgeFinds; empty when it did not judge that record.
std::optional<Verdict> VerdictOf(std::uint64_t recordOffset);

// The clusters in use that $Bitmap of the current drive shows, read in bounded chunks; empty when
// it cannot be read whole. `clusterCount` is the size of the map (the volume's clusters).
std::optional<ClusterMap> ReadVolumeBitmap(std::uint64_t clusterCount, const StepHooks& hooks);

} // namespace ntfs
