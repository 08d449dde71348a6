// The checks the main window's actions run on a drive, and the message each failure shows.
// Engine code: reads the drive through the volume layer, no windows.
#pragma once

#include <string>

enum class DriveOutcome {
    NoDriveSelected,     // Drive/Message2
    DriveNotFound,       // Drive/Message3
    NoPermission,        // Drive/Message10
    Unsupported,         // Drive/Message5
    FatBootSectorError,  // Drive/Message7
    NtfsBootSectorError, // Drive/Message8
    MftListError,        // Drive/Message9
    OpenBrowse,          // the FAT folder-browse window
    OpenFatSearch,       // the FAT disk-wide search window (after the browse hint)
    OpenNtfsScan,        // the NTFS scan window
    OpenExfat,           // the exFAT window (Browse and Find alike)
};

// The language-file text (section, key, English default) of a failure; null key for the
// outcomes that open a window.
struct OutcomeText {
    const char* section = nullptr;
    const char* key = nullptr;
    const char* defaultText = nullptr;
};
OutcomeText MessageOf(DriveOutcome outcome);

// True when `drive` is bound to a backing that is present with a non-zero size, or present but
// closed to this user (the read then reports the missing rights).
bool DriveExists(const std::string& drive);

// Why the backing of `drive` cannot be opened for reading ("/dev/sdb1: Permission denied");
// empty when it opens or the drive is unknown. Opens the backing once.
std::string OpenFailureDetail(const std::string& drive);

// Browse on `drive` (empty when no drive is selected): existence, detection, FAT geometry, or
// for exFAT its boot region, bitmap and root folder.
// Leaves `Geometry` filled for the drive when the outcome is OpenBrowse.
DriveOutcome PrepareBrowse(const std::string& drive);

// Find on `drive`: existence, detection, then the FAT geometry or the NTFS geometry and MFT run
// list. Leaves `Geometry` filled for the drive when a window is to open.
DriveOutcome PrepareFind(const std::string& drive);
