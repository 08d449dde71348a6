// Deleted files of an exFAT volume: the live folder walk, the deleted entry sets of live folders,
// and the files of deleted folders whose clusters are still free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exfat/ExfatDecode.h"
#include "exfat/ExfatVolume.h"
#include "volume/Responsiveness.h"
#include "volume/WildcardMask.h"

namespace exfat {

// What is known of a deleted file's clusters.
enum class ChainState {
    NoFatChain, // the set says the data is contiguous: first cluster and length give it all
    FatChain,   // the FAT still holds a chain of the right length over free clusters
    ChainGone,  // the FAT chain did not survive: only the contiguous guess remains
};

// One deleted file or folder.
struct FoundFile {
    std::string Name;   // shown name, numbered "name (2).ext" when its folder lists it twice
    std::string Folder; // volume path of its folder, "C:\docs\" (a deleted folder's name included)
    EntrySet Set;
    EntryPositions Positions; // where each entry of the set lies, for the wipe
    ChainState Chain = ChainState::NoFatChain;
    bool InDeletedFolder = false; // found inside a deleted folder

    bool IsFolder() const { return Set.IsFolder(); }
    // "Dir" for a folder, else the letters of the set attributes ("RHSA"), as the FAT lists show.
    std::string AttrText() const;
};

// What the walk met that may leave the finds incomplete.
struct VolumeDamage {
    bool usedBackupBootRegion = false;
    bool heapPastDeviceEnd = false;
    bool foldersTooDeep = false;
    std::vector<std::string> unreadableFolders; // folders read with gaps, or cut short

    bool Any() const {
        return usedBackupBootRegion || heapPastDeviceEnd || foldersTooDeep ||
               !unreadableFolders.empty();
    }
};

// One folder of the live walk.
struct LiveFolder {
    std::string path; // "C:\docs\"
    std::vector<std::uint64_t> clusters;
};

// How a search ended.
enum class SearchStatus { Done, Stopped, FolderNotFound, MaskEmpty, MaskInvalid };

struct SearchResult {
    SearchStatus status = SearchStatus::Done;
    std::vector<FoundFile> finds; // folder by folder in walk order; in each, directory order
    VolumeDamage damage;
};

// The live subfolders of the volume from `start` ("C:\" or "C:\docs\", letter case ignored) on,
// `start` first; empty when `start` is no live folder. At most `kMaxFolderDepth` levels, and no
// folder twice (a looping tree is cut).
std::vector<LiveFolder> CollectLiveFolders(Volume& volume, const std::string& start,
                                           VolumeDamage& damage, const StepHooks& hooks = {});

// The live subfolder names of `path`, in directory order; false when `path` is no live folder.
bool ListSubfolders(Volume& volume, const std::string& path, std::vector<std::string>& names);

// The deleted sets of one directory's bytes, in directory order, with their positions (live sets
// too when `takeLive`, as inside a deleted folder). Names are not numbered yet. Pure but for the
// position arithmetic over `directory`.
std::vector<FoundFile> ScanDirectory(const Directory& directory, const Volume& volume,
                                     const std::string& folder, bool takeLive);

// Gives same-named finds of one folder "name (2).ext", "name (3).ext", … in listing order.
void GiveDistinctNames(std::vector<FoundFile>& finds);

// Searches `startFolder` and the live folders below it for deleted sets whose name matches
// `mask`, and, below each deleted folder whose clusters are all still free, the sets it held
// (deleted or not). Every find gets its chain state checked against the FAT and the bitmap.
SearchResult FindDeleted(Volume& volume, const std::string& startFolder, const std::string& mask,
                         const StepHooks& hooks = {});

// The deleted sets of the one live folder `path` (no subfolders), numbered; FolderNotFound when
// `path` is no live folder.
SearchResult BrowseFolder(Volume& volume, const std::string& path);

} // namespace exfat
