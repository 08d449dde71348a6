// The checks behind Browse and Find.
#include "app/DriveActions.h"
#include "exfat/ExfatVolume.h"
#include "fat/Unit0FAT.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/Drives.h"
#include "platform/RawDevice.h"
#include "volume/BootSector.h"
#include "volume/Unit0.h"

#include <optional>

namespace {

bool AccessDenied() {
    return LastAccessError() == platform::AccessError::AccessDenied;
}

// Detection of `drive` into `Geometry`; false when its backing cannot be read for lack of rights.
bool DetectReadable(const std::string& drive) {
    Geometry.CurrentDrive = drive;
    Geometry.FileSystemCode = DetectFileSystem(drive);
    return !(Geometry.FileSystemCode == 0 && AccessDenied());
}

// The refusals shared by both actions: no drive, a drive that is gone, a drive closed to us.
std::optional<DriveOutcome> RefuseDrive(const std::string& drive) {
    if (drive.empty())
        return DriveOutcome::NoDriveSelected;
    if (!DriveExists(drive))
        return DriveOutcome::DriveNotFound;
    if (!DetectReadable(drive))
        return DriveOutcome::NoPermission;
    return std::nullopt;
}

// An exFAT drive opens its own window from Browse and Find alike; a volume that cannot be read
// gets the FAT boot-sector text, as FAT's twin.
DriveOutcome PrepareExfat() {
    if (!exfat::Volume::Open())
        return AccessDenied() ? DriveOutcome::NoPermission : DriveOutcome::FatBootSectorError;
    return DriveOutcome::OpenExfat;
}

} // namespace

OutcomeText MessageOf(DriveOutcome outcome) {
    switch (outcome) {
    case DriveOutcome::NoDriveSelected:
        return {"Drive", "Message2", "Please select a drive !"};
    case DriveOutcome::DriveNotFound:
        return {"Drive", "Message3", "Drive not found !"};
    case DriveOutcome::NoPermission:
        return {"Drive", "Message10", "You have no permission to read this drive !"};
    case DriveOutcome::Unsupported:
        return {"Drive", "Message5", "The software supports only FAT and NTFS file systems !"};
    case DriveOutcome::FatBootSectorError:
        return {"Drive", "Message7", "Error reading boot sector (FAT) !"};
    case DriveOutcome::NtfsBootSectorError:
        return {"Drive", "Message8", "Error reading boot sector (NTFS) !"};
    case DriveOutcome::MftListError:
        return {"Drive", "Message9", "MFT list reading error !"};
    case DriveOutcome::OpenBrowse:
    case DriveOutcome::OpenFatSearch:
    case DriveOutcome::OpenNtfsScan:
    case DriveOutcome::OpenExfat:
        break;
    }
    return {};
}

bool DriveExists(const std::string& drive) {
    const auto info = platform::DriveTable::Find(drive);
    if (!info)
        return false;
    platform::AccessError error = platform::AccessError::None;
    const auto device = platform::OpenRawDevice(info->backingPath, info->offsetBytes,
                                                info->sizeBytes, false, error);
    if (device)
        return device->SizeBytes() > 0;
    return error == platform::AccessError::AccessDenied;
}

std::string OpenFailureDetail(const std::string& drive) {
    const auto info = platform::DriveTable::Find(drive);
    if (!info)
        return {};
    platform::AccessError error = platform::AccessError::None;
    if (platform::OpenRawDevice(info->backingPath, info->offsetBytes, info->sizeBytes, false,
                                error) ||
        platform::LastOpenErrorText().empty())
        return {};
    return info->backingPath + ": " + platform::LastOpenErrorText();
}

DriveOutcome PrepareBrowse(const std::string& drive) {
    if (const auto refusal = RefuseDrive(drive))
        return *refusal;
    if (Geometry.FileSystemCode == kExfatFileSystemCode)
        return PrepareExfat();
    // The FAT geometry is read whatever the detected code: Browse is offered for every drive
    // that is not NTFS.
    if (!ReadFatGeometry())
        return AccessDenied() ? DriveOutcome::NoPermission : DriveOutcome::FatBootSectorError;
    return DriveOutcome::OpenBrowse;
}

DriveOutcome PrepareFind(const std::string& drive) {
    if (const auto refusal = RefuseDrive(drive))
        return *refusal;
    switch (Geometry.FileSystemCode) {
    case 12:
    case 16:
    case 32:
        if (!ReadFatGeometry())
            return AccessDenied() ? DriveOutcome::NoPermission : DriveOutcome::FatBootSectorError;
        return DriveOutcome::OpenFatSearch;
    case 64:
        if (!ReadNtfsGeometry())
            return DriveOutcome::NtfsBootSectorError;
        if (!ReadMftRunList())
            return DriveOutcome::MftListError;
        return DriveOutcome::OpenNtfsScan;
    case kExfatFileSystemCode:
        return PrepareExfat();
    default:
        return DriveOutcome::Unsupported;
    }
}
