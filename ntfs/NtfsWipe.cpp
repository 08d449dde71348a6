// NTFS wipe of one MFT record, sector-exact on any sector size.
#include "ntfs/NtfsWipe.h"

#include "ntfs/NtfsLayout.h"
#include "ntfs/NtfsRestore.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/Endian.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <vector>

namespace L = ntfs_layout;

namespace {

// The part of a record that lies in one MFT run, with the whole sectors around it.
struct RecordPiece {
    std::uint64_t firstSector = 0;
    std::vector<std::uint8_t> sectors;
    std::size_t startInSectors = 0; // where the piece begins inside `sectors`
    std::size_t recordPosition = 0; // where the piece begins inside the record
    std::size_t lengthBytes = 0;
};

// Splits the record's bytes over the MFT runs that hold them. Empty when some byte of the record
// lies in no run.
std::vector<RecordPiece> LocateRecord(std::uint64_t recordOffset, std::size_t recordBytes) {
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    const auto sectorBytes = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    std::vector<RecordPiece> pieces;
    std::uint64_t runStart = 0; // image offset of the run's first byte
    std::size_t placed = 0;
    for (const MftExtent& run : Geometry.MftRunList) {
        const std::uint64_t runBytes = static_cast<std::uint64_t>(run.clusterCount) * clusterBytes;
        const std::uint64_t want = recordOffset + placed;
        if (placed < recordBytes && want >= runStart && want < runStart + runBytes) {
            RecordPiece piece;
            piece.recordPosition = placed;
            piece.lengthBytes = static_cast<std::size_t>(
                std::min<std::uint64_t>(recordBytes - placed, runStart + runBytes - want));
            const std::uint64_t diskByte =
                static_cast<std::uint64_t>(run.firstCluster) * clusterBytes + (want - runStart);
            piece.firstSector = diskByte / sectorBytes;
            piece.startInSectors = static_cast<std::size_t>(diskByte % sectorBytes);
            const std::uint64_t spanBytes = piece.startInSectors + piece.lengthBytes;
            piece.sectors.resize((spanBytes + sectorBytes - 1) / sectorBytes * sectorBytes);
            placed += piece.lengthBytes;
            pieces.push_back(std::move(piece));
        }
        runStart += runBytes;
    }
    if (placed < recordBytes)
        pieces.clear();
    return pieces;
}

} // namespace

namespace {

NtfsWipeStatus WriteRefusal() {
    const platform::AccessError error = LastAccessError();
    return error == platform::AccessError::Mounted || error == platform::AccessError::Busy
               ? NtfsWipeStatus::VolumeMounted
               : NtfsWipeStatus::WriteFailed;
}

} // namespace

NtfsWipeStatus WipeMftRecord(std::uint64_t recordOffset) {
    const auto scanned = MftRecordAt(recordOffset);
    if (scanned.empty())
        return NtfsWipeStatus::NotInMft;
    auto pieces = LocateRecord(recordOffset, scanned.size());
    if (pieces.empty())
        return NtfsWipeStatus::NotInMft;
    // The only writer from the check of the record on disk to its write.
    const KeepDriveOpen writer(DriveUse::Write);
    if (!writer.IsOpen())
        return WriteRefusal();
    std::vector<std::uint8_t> onDisk(scanned.size());
    for (RecordPiece& piece : pieces) {
        if (!ReadSectors(piece.firstSector, piece.sectors.data(),
                         static_cast<std::uint32_t>(piece.sectors.size())))
            return NtfsWipeStatus::Unreadable;
        std::copy_n(piece.sectors.begin() + static_cast<std::ptrdiff_t>(piece.startInSectors),
                    piece.lengthBytes,
                    onDisk.begin() + static_cast<std::ptrdiff_t>(piece.recordPosition));
    }
    // Header fields lie before the first fixup position, so the raw sectors compare as they are.
    // A record reused since the scan carries another sequence number, even if deleted in turn.
    if (onDisk[0] != 'F' || onDisk[1] != 'I' || onDisk[L::kRecordFlags] != 0 ||
        Le16(onDisk, L::kRecordSequence) != Le16(scanned, L::kRecordSequence))
        return NtfsWipeStatus::NotTheSameFile;
    for (RecordPiece& piece : pieces) {
        std::fill_n(piece.sectors.begin() + static_cast<std::ptrdiff_t>(piece.startInSectors),
                    piece.lengthBytes, 0);
        if (!WriteSectors(piece.firstSector, piece.sectors.data(),
                          static_cast<std::uint32_t>(piece.sectors.size())))
            return WriteRefusal();
    }
    return NtfsWipeStatus::Wiped;
}

NtfsWipeStatus WipeFoundFile(const std::string& folder, const std::string& name) {
    const auto offset = StoreRecordOffset(folder, name);
    return offset ? WipeMftRecord(*offset) : NtfsWipeStatus::NoEntry;
}
