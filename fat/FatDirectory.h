// FAT directories: decoding of entries into found files and live folders, reading a directory
// through its cluster chain, locating a folder from its path, and scanning for deleted entries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "fat/Unit0FAT.h"
#include "volume/FolderTree.h"

// A deleted directory entry as found.
struct FoundFile {
    std::string LongName;  // from the long-name entries in front; empty when there were none
    std::string ShortName; // the short name (see DecodeDeletedEntry for its exact form)
    std::string Name;      // LongName when not empty, else ShortName
    std::string Attr;      // "R", "H", "S" joined, or "Vol", or "Dir"
    std::string Date;      // yyyy/mm/dd
    std::string Time;      // hh:mm
    std::uint32_t Size = 0;
    std::uint64_t StartCluster = 0;
    std::uint64_t DirSector = 0;   // first sector of the directory holding the entry
    std::uint32_t EntryOffset = 0; // byte offset of the entry within the whole directory
    std::uint32_t LfnCount = 0;    // long-name entries directly in front of it
    std::string Extension;         // the short extension without blanks ("" when none)
    std::string MaskName;          // the 8.3 name the search masks are tested against
};

using FoundFileConsumer = std::function<void(const FoundFile&)>;

// Attribute text of an attribute byte: "R", "H", "S" in that order; "Vol" when bit 0x08 is set;
// "Dir" when bit 0x10 is set. The archive bit is not shown.
std::string AttributeText(std::uint8_t attributes);
// "yyyy/mm/dd" of a FAT date word and "hh:mm" of a FAT time word, out-of-range fields as they are.
std::string DateText(std::uint16_t dateWord);
std::string TimeText(std::uint16_t timeWord);

// First cluster of the 32-byte entry at `entry`: the low word, plus the high word on FAT32.
std::uint64_t EntryFirstCluster(std::span<const std::uint8_t> entry, bool fat32);

// Long-name pieces collected in front of a short entry, in disk order.
class LongNameCollector {
public:
    void Add(std::span<const std::uint8_t> entry);
    void Clear();
    std::uint32_t Count() const { return m_count; }
    // The collected name as text; empty when nothing but padding was collected.
    std::string Text() const;

private:
    std::vector<std::u16string> m_pieces; // at most the pieces a name can have
    std::uint32_t m_count = 0;
};

// Decodes the deleted short entry at `entry` with the long-name pieces collected in front of it.
FoundFile DecodeDeletedEntry(std::span<const std::uint8_t> entry, const LongNameCollector& longName,
                             bool fat32);

// Hands every deleted entry of a directory buffer to `consumer`, in order, with `DirSector` =
// `firstSector` and `EntryOffset` its offset in the buffer. Stops at the end of the buffer or at
// an entry whose first byte is 0x00. Pure: no disk access.
void ScanDirectoryBuffer(std::span<const std::uint8_t> buffer, std::uint64_t firstSector,
                         bool fat32, const FoundFileConsumer& consumer);

// Names for the finds of one listing or store section, each its own: the first find of a name
// keeps it, later ones get "name (2).ext", "name (3).ext", ... in the order given, skipping
// names given or reserved already. Letter case does not count, as in the result store.
class DistinctNames {
public:
    // Marks a name taken before any is given: the plain names of a whole folder, so that a
    // numbered name never takes the name of a find that comes later.
    void Reserve(const std::string& name);
    std::string Give(const std::string& name);

private:
    std::unordered_set<std::string> m_reserved;
    std::unordered_set<std::string> m_given;
};

// Gives the finds of one folder, in listing order, their own names (DistinctNames).
void GiveDistinctNames(std::vector<FoundFile>& files);

// A live folder entry of a directory: the name the folder is known by and its first cluster.
struct LiveFolder {
    std::string name;
    std::uint64_t firstCluster = 0;
};

// The live subfolders of a directory buffer, named as LocateFolder matches them: the long name,
// or the short base name; the short extension is appended to a short name, and to a long name
// without ".". "." and ".." and entries
// after the first 0x00 entry are left out, as are folders whose first cluster is not a data
// cluster (2 … `lastCluster`). Pure.
std::vector<LiveFolder> ListLiveFolders(std::span<const std::uint8_t> buffer, bool fat32,
                                        std::uint64_t lastCluster);

// A directory read whole, with where each of its pieces lies on the volume.
struct DirectoryImage {
    struct Piece {
        std::uint64_t sector = 0;
        std::uint32_t lengthBytes = 0;
    };
    std::uint64_t firstSector = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<Piece> pieces; // consecutive parts of `bytes`, in order
    bool complete = true;      // false when a piece could not be read: it is left out
    bool singleCluster = false;
};

// Reads the directory that starts at `firstSector`: the fixed root area of FAT12/16, or every
// cluster of the directory's chain (at most a directory's maximum size). `singleCluster` reads
// just the one cluster (a directory piece found in free space). Empty when `firstSector` is no
// directory start or nothing of it can be read; a piece (cluster, or sector of a fixed root) that
// cannot be read is left out, with `complete` false.
std::optional<DirectoryImage> ReadDirectory(std::uint64_t firstSector, bool singleCluster = false);
std::optional<DirectoryImage> ReadDirectory(FatTable& fat, std::uint64_t firstSector,
                                            bool singleCluster = false);

// What WriteDirectoryChanges did.
struct DirectoryWrite {
    bool done = false;              // every changed piece was written
    std::uint64_t bytesChanged = 0; // bytes of the pieces that differ
    std::uint64_t bytesWritten = 0; // of those, written before a write failed
};

// Writes back the pieces of `directory` whose bytes differ in `changed` (same length), each to
// its own place, in order; stops at the first write that fails.
DirectoryWrite WriteDirectoryChanges(const DirectoryImage& directory,
                                     std::span<const std::uint8_t> changed);

// First sector of the directory of the live folder `path` ("C:\", "C:\docs\old" or with a
// trailing backslash), walking from the root; names match letter case aside, as the systems
// match them. Empty when not found.
std::optional<std::uint64_t> LocateFolder(const std::string& path);
std::optional<std::uint64_t> LocateFolder(FatTable& fat, const std::string& path);

// True when `path` names a live folder of the current drive.
bool FolderExists(const std::string& path);

// Locates the folder, reads its whole directory and hands every deleted entry to `consumer`.
// A folder that cannot be located or read yields nothing.
void FindDeletedFiles(const std::string& path, const FoundFileConsumer& consumer);
// The same for a directory already located. False when the directory could not be read, or only
// in part (what was read is still scanned).
bool FindDeletedFilesAt(FatTable& fat, std::uint64_t firstSector,
                        const FoundFileConsumer& consumer);

// Damage a listing or search met on the current drive. What was found is still shown; the
// damage says why it may be incomplete.
struct FatVolumeDamage {
    FatArea pastDeviceEnd = FatArea::None;      // the first area the device does not hold whole
    std::vector<std::string> unreadableFolders; // section form; unread whole or in part
    std::uint64_t foldersTooDeep = 0;           // left out of a search: nested too deep
    bool fatUntrusted = false;                  // no FAT copy is sound (JudgeFatCopies)

    bool Any() const {
        return pastDeviceEnd != FatArea::None || !unreadableFolders.empty() ||
               foldersTooDeep != 0 || fatUntrusted;
    }
};

// English description of the damage, one sentence per kind, for the command-line tool; empty
// when there is none.
std::string DescribeDamage(const FatVolumeDamage& damage);

// The live folders below a start folder, each held as its parent and its own name: a path is
// built only when it is asked for, so deep trees cost their names, not their paths.
struct LiveFolderWalk {
    struct Folder {
        std::size_t parent = 0; // index of the parent; the start folder is its own parent
        std::string name;       // the start folder: its whole path in section form
        std::uint64_t firstSector = 0;
        std::size_t depth = 0;     // levels below the start folder
        std::size_t pathBytes = 0; // length of the section-form path
    };
    std::vector<Folder> folders; // the start folder first, then each level in turn
    std::uint64_t tooDeep = 0;   // folders left out: too many levels or too long a path

    // Section-form path of folder `index`: "C:\docs\old\".
    std::string PathOf(std::size_t index) const;
};

// `start` (section form) and every live folder below it, walking iteratively and never entering
// a directory twice (a damaged volume may link a folder to its ancestor). Stops early, with what
// was found, when `hooks` asks to stop. No folders when `start` is not a live folder.
LiveFolderWalk CollectLiveFolders(const std::string& start, const StepHooks& hooks);

// The section form of a folder path: a trailing backslash added when missing.
std::string WithTrailingBackslash(const std::string& path);
