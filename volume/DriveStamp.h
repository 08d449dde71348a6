// Which drive a listed row came from, so that no action reads one drive at another's places.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

struct DriveStamp {
    std::string letter;      // "C:"
    std::string backingPath; // the device or image bound to the letter when the row was listed
    std::uint64_t offsetBytes = 0;

    auto operator<=>(const DriveStamp&) const = default;
};

// The stamp of `Geometry.CurrentDrive` as bound now; empty when no drive is current or its letter
// is bound to nothing. Reads the drive table.
DriveStamp CurrentDriveStamp();

// True when a row stamped `stamp` belongs to `drive` (a CurrentDriveStamp): the same letter,
// bound to the same backing at the same place. A row without a stamp belongs to no drive. Pure.
bool BelongsToDrive(const DriveStamp& stamp, const DriveStamp& drive);
