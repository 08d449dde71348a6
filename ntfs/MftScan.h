// The NTFS scan with its mask: streams the MFT once, keeps the folder records and the deleted
// files whose names match, then rebuilds their folder paths and files them in `ResultStore`,
// `NameIndex` and a folder tree. Memory follows the finds and folders, not the MFT's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ntfs/MftFinds.h"
#include "ntfs/MftPaths.h"
#include "ntfs/MftRecordStream.h"
#include "volume/Responsiveness.h"

class FolderTreeSink;
struct FileAttributes;

// Records visited by the current or last scan (`DeletedFound` counts the files it filed).
extern std::int64_t FilesScanned;

enum class MftScanOutcome {
    Finished,    // every record visited
    Stopped,     // the hooks asked to stop; what was filed stays
    EmptyMask,   // "File or mask to find is empty !"
    BadMask,     // the mask cannot be matched (an unclosed "[")
    OutOfMemory, // no room for what the scan keeps
};

// Finds the scan listed under "Unknown Deleted Folder" because of damage, by cause.
struct MftScanDamage {
    std::uint64_t damagedFolder = 0;  // a folder record on the way is unreadable or damaged
    std::uint64_t parentCycle = 0;    // the parent references lead round in a circle
    std::uint64_t tooDeep = 0;        // past the depth or length limit of a path
    std::uint64_t damagedRecord = 0;  // the file's own record is damaged
    std::uint64_t unnamedRecords = 0; // damaged deleted records whose names cannot be read

    bool Any() const {
        return damagedFolder + parentCycle + tooDeep + damagedRecord + unnamedRecords > 0;
    }
};

struct MftScanResult {
    MftScanOutcome outcome = MftScanOutcome::Finished;
    // MFT records the scan could not read (read errors, past the end of the device, or past the
    // end of the run list): files may be missing from what it found.
    std::uint64_t unreadableRecords = 0;
    // The first run of `MftRunList` with records that could not be read ("MFT part N").
    std::size_t firstDamagedRun = 0;
    MftScanDamage damage;
    // Why the volume looks damaged, in English; empty when it does not. The finds stand either
    // way: the windows and the command-line tool show them and warn.
    std::string warning;
};

// Sees what the scan sees, for work that rides along the single pass over the MFT. Records and
// attributes are valid only during the call. Called on the scan's thread.
class MftScanSink {
public:
    virtual ~MftScanSink() = default;
    // A record in use: a live file, a live folder, an extension record or the MFT's own record,
    // its fixup applied or not (applying it again changes nothing). Its sectors are checked only
    // by the sink that reads them, so records nobody reads cost one byte each.
    virtual void LiveRecord(std::uint64_t /*number*/, std::span<std::uint8_t> /*record*/) {}
    // A deleted file the scan keeps (its name matches the mask). A damaged record
    // (`find.damagedRecord`) is not fixed up: its attributes may not be what they seem.
    virtual void Found(const MftFind& /*find*/, const FileAttributes& /*attributes*/) {}
};

struct MftScanSettings {
    std::size_t chunkBytes = kDefaultMftChunkBytes;
    MftScanSink* sink = nullptr;
    // Judges every find once the pass has ended, before filing, so that each stored value ends
    // with its verdict. Reads $Bitmap of the current drive.
    bool judge = false;
};

// The Find of the NTFS scan window: checks the mask, reopens `ResultStore` ("tmp.ini") and
// `NameIndex` ("opt.ini"), resets the counters, streams the MFT of the current drive and files
// every match. Both stores are reopened empty when nothing was counted. Requires
// ReadNtfsGeometry and ReadMftRunList.
MftScanResult ScanMft(const std::string& mask, FolderTreeSink& tree, const StepHooks& hooks,
                      const FiledCallback& filed = {}, const MftScanSettings& settings = {});

// The scan over the MFT bytes of `source` into the stores as they are (tests give an MFT held in
// memory): counts and files every match of `mask` (BadMask when the mask cannot be used).
MftScanResult ScanMftRecords(MftBytesSource& source, const std::string& mask, FolderTreeSink& tree,
                             const StepHooks& hooks, const FiledCallback& filed = {},
                             const MftScanSettings& settings = {});
