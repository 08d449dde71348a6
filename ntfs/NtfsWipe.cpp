// NTFS wipe of one MFT record, sector-exact on any sector size.
#include "ntfs/NtfsWipe.h"

#include "ntfs/MftLocation.h"
#include "ntfs/NtfsFoundFiles.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <vector>

namespace {

// Why the volume refused a write, from the last open.
NtfsWipeStatus WriteRefusal() {
    // Mounted and Busy both give VolumeMounted; any other error gives WriteFailed.
    switch (LastAccessError()) {
    case platform::AccessError::Mounted:
    case platform::AccessError::Busy:
        return NtfsWipeStatus::VolumeMounted;
    case platform::AccessError::ReadOnly:
        return NtfsWipeStatus::ImageReadOnly;
    default:
        return NtfsWipeStatus::WriteFailed;
    }
}

} // namespace

// All pieces are read and checked before any write, so a record split across runs is judged whole.
NtfsWipeStatus WipeMftRecord(std::uint64_t recordOffset, std::optional<std::uint16_t> sequence) {
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    // A zero record size means no geometry has been read, and the division would fail. With
    // 1024-byte records, offset 5120 is record 5 and 5000 is refused.
    if (recordBytes == 0 || recordOffset % recordBytes != 0)
        return NtfsWipeStatus::NotInMft;
    // Each piece holds whole sectors from firstSector, where its bytes lie in them
    // (startInSectors, lengthBytes), and where they go in the record (recordPosition).
    auto pieces = LocateMftRecord(recordOffset / recordBytes);
    if (pieces.empty())
        return NtfsWipeStatus::NotInMft;
    // The only writer from the check of the record on disk to its write.
    const KeepDriveOpen writer(DriveUse::Write);
    if (!writer.IsOpen())
        return WriteRefusal();
    std::vector<std::uint8_t> onDisk(recordBytes);
    for (MftRecordPiece& piece : pieces) {
        if (!ReadSectors(piece.firstSector, piece.sectors.data(),
                         static_cast<std::uint32_t>(piece.sectors.size())))
            return NtfsWipeStatus::Unreadable;
        std::copy_n(piece.sectors.begin() + static_cast<std::ptrdiff_t>(piece.startInSectors),
                    piece.lengthBytes,
                    onDisk.begin() + static_cast<std::ptrdiff_t>(piece.recordPosition));
    }
    // The check runs on the bytes as read, with no fixup applied.
    if (!IsSameDeletedRecord(onDisk, sequence))
        return NtfsWipeStatus::NotTheSameFile;
    // The sector buffers from the read are reused. Bytes of neighbouring records in the same
    // sectors are written back unchanged, and only lengthBytes from startInSectors become zero.
    for (MftRecordPiece& piece : pieces) {
        std::fill_n(piece.sectors.begin() + static_cast<std::ptrdiff_t>(piece.startInSectors),
                    piece.lengthBytes, 0);
        if (!WriteSectors(piece.firstSector, piece.sectors.data(),
                          static_cast<std::uint32_t>(piece.sectors.size())))
            return WriteRefusal();
    }
    return NtfsWipeStatus::Wiped;
}

NtfsWipeStatus WipeFoundFile(const std::string& folder, const std::string& name) {
    const auto value = ParseNtfsStoredValue(ResultStore->ReadString(folder, name));
    // An entry that is missing or fails to parse gives NoEntry without touching the drive.
    return value ? WipeMftRecord(value->recordOffset, value->sequence) : NtfsWipeStatus::NoEntry;
}
