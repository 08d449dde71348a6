// Wipe of deleted exFAT entry sets: each entry of a set becomes an empty unused entry, so no
// later scan finds the file and the directory keeps its length and its end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "exfat/ExfatFind.h"
#include "exfat/ExfatVolume.h"

namespace exfat {

enum class WipeStatus {
    Done,        // `wiped` sets were removed and written (possibly 0: nothing still matched)
    Unreadable,  // a sector holding an entry could not be read: nothing changed
    Mounted,     // the volume is mounted, or another process is wiping it or restoring from it
                 // (LastAccessError: Mounted or Busy): writing is refused, nothing changed
    WriteFailed, // the first write failed, or the drive cannot be written (LastOpenErrorText
                 // says why, for example an image container): nothing changed
    // A later write failed after earlier sectors were written: some sets are wiped, others not.
    PartlyWritten,
};

struct WipeResult {
    WipeStatus status = WipeStatus::Done;
    int wiped = 0;   // sets removed and written
    int skipped = 0; // finds whose entries no longer are what they were when found
};

// The bytes an entry gets when it is wiped: an unused file-name entry holding nothing. Never the
// end-of-directory type (0), which would hide every entry behind it. Pure.
void WipeEntryBytes(std::span<std::uint8_t> entry);

// True when `setBytes` (the entries read back from a find's positions) still hold the set that
// was found: same name, first cluster, length and checksum, and not in use unless the find lay
// inside a deleted folder. Pure.
bool SetStillMatches(std::span<const std::uint8_t> setBytes, const FoundFile& find,
                     const Volume& volume);

// Wipes `finds` with the drive held for writing (DriveUse::Write) from the first read to the
// last write: every find is checked against the disk as it is now (and a find inside a deleted
// folder against the bitmap: that folder's clusters must still be free); those that no longer
// match are skipped. Each sector that changes is written once.
WipeResult WipeFinds(Volume& volume, const std::vector<FoundFile>& finds);

} // namespace exfat
