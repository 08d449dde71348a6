// The free-space analysis of a FAT drive: free clusters that look like directory pieces of
// deleted folders, and the deleted entries in them, filed under the pseudo-folder "???".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "volume/FolderTree.h"
#include "volume/Responsiveness.h"

enum class FreeSpaceStatus {
    Done,
    Stopped,       // Stop was asked for; the finds so far stay
    MaskInvalid,   // a mask the matcher cannot use
    FatUnreadable, // the FAT cannot be read: nothing is examined
};

// The store section of the finds: CurrentDrive + "\???\".
std::string LostFilesSection();

// True when a cluster's bytes may be a directory piece: no entry up to the first 0x00 entry
// after the first carries an attribute byte above 0x28. Pure.
bool LooksLikeDirectory(std::span<const std::uint8_t> cluster);

// Examines every data cluster whose own FAT entry is 0 and that no earlier find covers; a cluster
// that looks like a directory piece is scanned as one, and each deleted non-folder entry whose
// short name matches `mask` and whose first cluster lies in the volume is written to
// LostFilesSection() (added to `tree` first; a name already used there gets "name (2).ext" and
// so on), counted in `DeletedFound`, and its clusters are
// set aside so they are not taken for directory pieces. Needs the geometry of the current drive;
// continues the store and count of the search before it.
FreeSpaceStatus CheckFreeSpace(const std::string& mask, FolderTreeSink& tree,
                               const StepHooks& hooks);
