// The checks behind Browse and Find.
#include "app/DriveActions.h"
#include "platform/Drives.h"
#include "platform/RawDevice.h"
#include "volume/BootSector.h"
#include "volume/Endian.h"
#include "volume/Unit0.h"

#include <cstring>
#include <vector>

namespace {

// Interim geometry readers, replaced by ReadFatGeometry, ReadNtfsGeometry and ReadMftRunList of
// the FAT and NTFS engines: they check the boot sector and MFT record 0 only.
bool FatGeometry() {
    std::vector<std::uint8_t> sector;
    if (!ProbeSectorSize(sector))
        return false;
    const auto bpb = DecodeFatBpb(sector);
    if (!bpb)
        return false;
    Geometry.SectorPerCluster = static_cast<std::int32_t>(bpb->sectorsPerCluster);
    return true;
}

bool NtfsGeometry() {
    std::vector<std::uint8_t> sector;
    if (!ProbeSectorSize(sector) || std::memcmp(sector.data() + 3, "NTFS", 4) != 0)
        return false;
    const std::int32_t bytesPerSector = Le16(sector, 11);
    const std::int64_t mftCluster = static_cast<std::int64_t>(Le64(sector, 48));
    if (bytesPerSector < 512 || mftCluster <= 0)
        return false;
    Geometry.BytesPerSector = bytesPerSector;
    Geometry.SectorPerCluster = Le8(sector, 13);
    Geometry.MftCluster = mftCluster;
    return true;
}

bool MftRunList() {
    if (Geometry.SectorPerCluster <= 0 || Geometry.BytesPerSector <= 0)
        return false;
    std::vector<std::uint8_t> record(1024);
    const auto sector = static_cast<std::uint64_t>(Geometry.MftCluster) *
                        static_cast<std::uint64_t>(Geometry.SectorPerCluster);
    return ReadSectors(sector, record.data(), static_cast<std::uint32_t>(record.size())) &&
           record[0] == 'F' && record[1] == 'I';
}

bool AccessDenied() {
    return LastAccessError() == platform::AccessError::AccessDenied;
}

// Detection of `drive` into `Geometry`; false when its backing cannot be read for lack of rights.
bool DetectReadable(const std::string& drive) {
    Geometry.CurrentDrive = drive;
    Geometry.FileSystemCode = DetectFileSystem(drive);
    return !(Geometry.FileSystemCode == 0 && AccessDenied());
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

DriveOutcome PrepareBrowse(const std::string& drive) {
    if (drive.empty())
        return DriveOutcome::NoDriveSelected;
    if (!DriveExists(drive))
        return DriveOutcome::DriveNotFound;
    if (!DetectReadable(drive))
        return DriveOutcome::NoPermission;
    // The FAT geometry is read whatever the detected code: Browse is offered for every drive
    // that is not NTFS.
    if (!FatGeometry())
        return AccessDenied() ? DriveOutcome::NoPermission : DriveOutcome::FatBootSectorError;
    return DriveOutcome::OpenBrowse;
}

DriveOutcome PrepareFind(const std::string& drive) {
    if (drive.empty())
        return DriveOutcome::NoDriveSelected;
    if (!DriveExists(drive))
        return DriveOutcome::DriveNotFound;
    if (!DetectReadable(drive))
        return DriveOutcome::NoPermission;
    switch (Geometry.FileSystemCode) {
    case 12:
    case 16:
    case 32:
        if (!FatGeometry())
            return AccessDenied() ? DriveOutcome::NoPermission : DriveOutcome::FatBootSectorError;
        return DriveOutcome::OpenFatSearch;
    case 64:
        if (!NtfsGeometry())
            return DriveOutcome::NtfsBootSectorError;
        if (!MftRunList())
            return DriveOutcome::MftListError;
        return DriveOutcome::OpenNtfsScan;
    default:
        return DriveOutcome::Unsupported;
    }
}
