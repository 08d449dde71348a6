// The MFT's place on the volume, and reads of its bytes and records through `MftRunList`.
#include "ntfs/MftLocation.h"

#include "ntfs/Unit0NTFS.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <limits>

// readableBytes counts the runs in list order only up to and including the first one the device
// cuts short; after that `cut` keeps every later run out of it, even a run that lies inside the
// device, so the readable part stays one unbroken stretch from the MFT's start. totalBytes still
// counts every run. With 4096-byte clusters, if the second run keeps 20 of its 40 clusters,
// readableBytes stops at (first run's clusters + 20) * 4096. A zero cluster size gives an all-zero
// plan.
MftReadPlan PlanMftRead() {
    MftReadPlan plan;
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    if (clusterBytes == 0)
        return plan;
    const std::uint64_t deviceClusters = CurrentVolumeBytes() / clusterBytes;
    bool cut = false;
    for (const MftExtent& run : Geometry.MftRunList) {
        const auto count = static_cast<std::uint64_t>(run.clusterCount);
        plan.totalBytes += count * clusterBytes;
        if (cut)
            continue;
        const std::uint64_t inside = ClustersWithin(run.firstCluster, count, deviceClusters);
        plan.readableBytes += inside * clusterBytes;
        cut = inside < count;
    }
    // Runs that repeat each other must not make the MFT larger than the device.
    plan.readableBytes = std::min(plan.readableBytes, deviceClusters * clusterBytes);
    return plan;
}

namespace {

// Calls `visit(diskByte, positionInRange, lengthBytes)` for each piece of the MFT byte range
// [`mftByte`, `mftByte` + `lengthBytes`) that one run holds, in order. Returns the bytes placed.
template <class Visit>
std::uint64_t ForEachRunPiece(std::uint64_t mftByte, std::uint64_t lengthBytes, Visit&& visit) {
    // Walks the runs in list order and keeps `runStart`, the MFT byte where each run begins. A run
    // gives a piece only when the next byte still wanted lies inside it. With 4096-byte clusters
    // and runs of 2 and 3 clusters, a request for 2048 bytes from MFT byte 7168 gives 1024 bytes
    // at the first run's disk start + 7168, then 1024 bytes at the second run's first byte. A
    // result below `lengthBytes` means the range runs past the runs.
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    std::uint64_t runStart = 0; // MFT byte of the run's first byte
    std::uint64_t placed = 0;
    for (const MftExtent& run : Geometry.MftRunList) {
        if (placed == lengthBytes)
            break;
        const std::uint64_t runBytes = static_cast<std::uint64_t>(run.clusterCount) * clusterBytes;
        const std::uint64_t want = mftByte + placed;
        // `want >= runStart` is tested first so the subtraction cannot wrap.
        if (want >= runStart && want - runStart < runBytes) {
            const std::uint64_t take = std::min(lengthBytes - placed, runStart + runBytes - want);
            visit(static_cast<std::uint64_t>(run.firstCluster) * clusterBytes + (want - runStart),
                  placed, take);
            placed += take;
        }
        runStart += runBytes;
    }
    return placed;
}

} // namespace

// Returns no pieces for zero geometry, or when `number * recordBytes` would overflow, which the
// division test catches before the product is formed.
std::vector<MftRecordPiece> LocateMftRecord(std::uint64_t number) {
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    const auto sectorBytes = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    if (recordBytes == 0 || sectorBytes == 0 || NtfsClusterBytes() == 0 ||
        number > std::numeric_limits<std::uint64_t>::max() / recordBytes)
        return {};
    std::vector<MftRecordPiece> pieces;
    const std::uint64_t placed = ForEachRunPiece(
        number * recordBytes, recordBytes,
        [&](std::uint64_t diskByte, std::uint64_t position, std::uint64_t length) {
            MftRecordPiece piece;
            piece.recordPosition = static_cast<std::size_t>(position);
            piece.lengthBytes = static_cast<std::size_t>(length);
            piece.firstSector = diskByte / sectorBytes;
            piece.startInSectors = static_cast<std::size_t>(diskByte % sectorBytes);
            // Each piece is read as whole sectors. With 512-byte sectors, a piece at disk byte
            // 10*512+100 that is 1000 bytes long gets startInSectors 100 and a span of 1100 bytes,
            // rounded up to 1536 bytes (three sectors).
            const std::uint64_t spanBytes = piece.startInSectors + length;
            piece.sectors.resize((spanBytes + sectorBytes - 1) / sectorBytes * sectorBytes);
            pieces.push_back(std::move(piece));
        });
    // A record that lies only partly inside the runs gives no pieces, so callers never get part of
    // a record.
    if (placed < recordBytes)
        pieces.clear();
    return pieces;
}

bool ReadMftRecord(std::uint64_t number, std::vector<std::uint8_t>& record) {
    auto pieces = LocateMftRecord(number);
    if (pieces.empty())
        return false;
    // The record is zero-filled to its full size first. Each piece then fills its own
    // `recordPosition` range. A failed read returns false with the record only partly filled.
    record.assign(static_cast<std::size_t>(Geometry.BytesPerRecordMFT), 0);
    for (MftRecordPiece& piece : pieces) {
        if (!ReadSectors(piece.firstSector, piece.sectors.data(),
                         static_cast<std::uint32_t>(piece.sectors.size())))
            return false;
        std::copy_n(piece.sectors.begin() + static_cast<std::ptrdiff_t>(piece.startInSectors),
                    piece.lengthBytes,
                    record.begin() + static_cast<std::ptrdiff_t>(piece.recordPosition));
    }
    return true;
}

// Each run piece is read first in one call. Only when that fails is it read again unit by unit,
// and each unit that fails is noted. `noteUnread` joins a range onto the one before it when they
// touch: failed units at (0, 1024) and (1024, 1024) become (0, 2048). The returned ranges are
// therefore in order and do not overlap.
std::vector<std::pair<std::size_t, std::size_t>>
ReadMftBytes(std::uint64_t mftByte, std::span<std::uint8_t> bytes, std::uint64_t unitBytes) {
    const auto sectorBytes = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    std::vector<std::pair<std::size_t, std::size_t>> unread;
    const auto noteUnread = [&unread](std::size_t at, std::size_t length) {
        if (!unread.empty() && unread.back().first + unread.back().second == at)
            unread.back().second += length;
        else
            unread.emplace_back(at, length);
    };
    // A unit size of zero would keep the retry loop from moving on, so at least one byte is taken.
    unitBytes = std::max<std::uint64_t>(unitBytes, 1);
    const std::uint64_t placed = ForEachRunPiece(
        mftByte, bytes.size(),
        [&](std::uint64_t diskByte, std::uint64_t position, std::uint64_t length) {
            std::uint8_t* target = bytes.data() + position;
            if (ReadSectors(diskByte / sectorBytes, target, static_cast<std::uint32_t>(length)))
                return;
            for (std::uint64_t unit = 0; unit < length; unit += unitBytes) {
                const std::uint64_t take = std::min(unitBytes, length - unit);
                if (!ReadSectors((diskByte + unit) / sectorBytes, target + unit,
                                 static_cast<std::uint32_t>(take)))
                    noteUnread(static_cast<std::size_t>(position + unit),
                               static_cast<std::size_t>(take));
            }
        });
    // Bytes past what the runs hold are zeroed and reported as one unread range at the end.
    if (placed < bytes.size()) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(placed), bytes.end(), 0);
        noteUnread(static_cast<std::size_t>(placed),
                   static_cast<std::size_t>(bytes.size() - placed));
    }
    return unread;
}
