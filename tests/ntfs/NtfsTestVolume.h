// Shared set-up of the NTFS volume tests: an image attached as C: with its geometry and MFT run
// list read.
#pragma once

#include "ntfs/MftLocation.h"
#include "ntfs/MftRecord.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/Drives.h"
#include "volume/Unit0.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ntfstest {

// Binds `image` to C: and reads its geometry; a failure names the step that failed.
inline ::testing::AssertionResult UseImage(const std::filesystem::path& image) {
    platform::DriveTable::DetachAll();
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::AttachImage(image.string(), "C:");
    ResetVolumeGeometry();
    if (DetectFileSystem("C:") != 64)
        return ::testing::AssertionFailure() << "not detected as NTFS";
    if (!ReadNtfsGeometry())
        return ::testing::AssertionFailure() << "Error reading boot sector (NTFS) !";
    if (!ReadMftRunList())
        return ::testing::AssertionFailure() << "MFT list reading error !";
    return ::testing::AssertionSuccess();
}

// The MFT record at `recordOffset` as read from the current drive, fixed up; empty when it cannot
// be read.
inline std::vector<std::uint8_t> ScannedRecord(std::uint64_t recordOffset) {
    std::vector<std::uint8_t> record;
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    if (recordBytes == 0 || !ReadMftRecord(recordOffset / recordBytes, record) ||
        !ApplyFixup(record))
        record.clear();
    return record;
}

} // namespace ntfstest
