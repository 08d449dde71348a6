// The MFT scan: loads the whole MFT into `MftImage`, selects the deleted files whose names match
// a mask, rebuilds their folder paths and files them in `ResultStore`, `NameIndex` and a folder
// tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "volume/Responsiveness.h"

class FolderTreeSink;

// Records visited by the current or last scan (`DeletedFound` counts the files it filed).
extern std::int64_t FilesScanned;

// The folder named for a file whose folder record now belongs to something else.
inline constexpr const char* kUnknownDeletedFolder = "Unknown Deleted Folder";

enum class MftScanOutcome {
    Finished,    // every record visited
    Stopped,     // the hooks asked to stop; what was filed stays
    EmptyMask,   // "File or mask to find is empty !"
    BadMask,     // the mask cannot be matched (an unclosed "[")
    OutOfMemory, // no room for the MFT image
};

struct MftScanResult {
    MftScanOutcome outcome = MftScanOutcome::Finished;
    // MFT records the load could not read (read errors, or past the end of the device): the
    // scan passed over them, so files may be missing from what it found.
    std::uint64_t unreadableRecords = 0;
    // The first run of `MftRunList` with records that could not be read ("MFT part N").
    std::size_t firstDamagedRun = 0;
    // Why the volume looks damaged, in English; empty when the whole MFT was read. The finds
    // stand either way: the windows and the command-line tool show them and warn.
    std::string warning;
};

// Called once per filed file with its folder path (the windows show it while the scan runs).
using FiledCallback = std::function<void(const std::string& path)>;

// The Find of the NTFS scan window: checks the mask, reopens `ResultStore` ("tmp.ini") and
// `NameIndex` ("opt.ini"), resets the counters, loads the MFT of the current drive and files
// every match. Both stores are reopened empty when nothing was counted. Requires
// ReadNtfsGeometry and ReadMftRunList.
MftScanResult ScanMft(const std::string& mask, FolderTreeSink& tree, const StepHooks& hooks,
                      const FiledCallback& filed = {});

// Reads the runs of `MftRunList` into `MftImage`, up to the first cluster past the end of the
// device, in bounded chunks, stepping the hooks between them. A chunk that fails is read again
// record by record: an unreadable record stays zeros (the scan passes over it) and is counted.
MftScanResult LoadMftImage(const StepHooks& hooks);

// Reads MFT record `number` straight from the current drive through `MftRunList` (a record may
// span two runs), as it is on the volume, without fixup. False when it lies past the MFT or a
// read fails.
bool ReadMftRecordFromVolume(std::uint64_t number, std::vector<std::uint8_t>& record);

// The record loop over the loaded `MftImage`: counts and files every match of `mask` (BadMask
// when the mask cannot be used).
MftScanResult ScanMftImage(const std::string& mask, FolderTreeSink& tree, const StepHooks& hooks,
                           const FiledCallback& filed = {});

// The date and time texts of a FILETIME (UTC) in local time with the system's short date and
// long time formats; two empty texts when there is no time or it does not convert.
std::pair<std::string, std::string> FormatFileTime(std::optional<std::uint64_t> fileTime);
// FormatFileTime's texts for a morning and an evening of every month: the widths a list column
// must give these texts in the system's formats.
std::vector<std::pair<std::string, std::string>> FileTimeTextSamples();

// The folder record of the live volume at a section path ("C:\a\b\"), found through the live
// folder records of `MftImage`; empty when the folder does not exist.
std::optional<std::uint64_t> LiveFolderRecord(const std::string& sectionPath);
