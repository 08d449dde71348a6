// The recovery windows the main window opens for a drive.
#pragma once

#include <QString>

enum class RecoveryWindow {
    BrowseFat,   // TForm2aFAT, the FAT folder browser
    FindFat,     // TForm2bFAT, the FAT disk-wide search
    ScanNtfs,    // TForm2aNTFS, the NTFS scan
    BrowseExfat, // the exFAT window searching the whole drive at once
    FindExfat,   // the exFAT window with a start folder and a mask
};

// Shows the recovery window modally for the current drive; `rootFolder` is the drive's root
// ("C:\"), the start of the folder tree.
void OpenRecoveryWindow(RecoveryWindow window, const QString& rootFolder);
