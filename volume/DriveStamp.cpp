// Drive stamps of listed rows.
#include "volume/DriveStamp.h"
#include "platform/Drives.h"
#include "volume/Unit0.h"

DriveStamp CurrentDriveStamp() {
    const auto drive = platform::DriveTable::Find(Geometry.CurrentDrive);
    if (Geometry.CurrentDrive.empty() || !drive)
        return {};
    return {drive->letter, drive->backingPath, drive->offsetBytes};
}

bool BelongsToDrive(const DriveStamp& stamp, const DriveStamp& drive) {
    // An empty letter never matches, so an unstamped row does not belong even when no drive is
    // current and both stamps are empty.
    return !stamp.letter.empty() && stamp == drive;
}
