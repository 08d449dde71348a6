// Where the MFT lies on the volume: which bytes of it the device holds, the sectors that hold one
// record, and the reads of MFT bytes and single records through `MftRunList`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How much of the MFT the device holds: the runs in order up to the first cluster past its end.
struct MftReadPlan {
    std::uint64_t readableBytes = 0; // from the MFT's start: what can be read
    std::uint64_t totalBytes = 0;    // the whole MFT as its run list gives it
};
MftReadPlan PlanMftRead();

// The part of a record that lies in one MFT run, with the whole sectors around it.
struct MftRecordPiece {
    std::uint64_t firstSector = 0;
    std::vector<std::uint8_t> sectors;
    std::size_t startInSectors = 0; // where the piece begins inside `sectors`
    std::size_t recordPosition = 0; // where the piece begins inside the record
    std::size_t lengthBytes = 0;
};

// Splits MFT record `number` over the runs of `MftRunList` that hold it (a record may span two).
// Empty when some byte of it lies in no run.
std::vector<MftRecordPiece> LocateMftRecord(std::uint64_t number);

// Reads MFT record `number` from the current drive, as it is on the volume (no fixup). False when
// it lies past the MFT or a read fails.
bool ReadMftRecord(std::uint64_t number, std::vector<std::uint8_t>& record);

// Reads `bytes.size()` bytes of the MFT from its byte `mftByte` on; the range lies below
// `PlanMftRead().readableBytes` and starts and ends on sector borders. What cannot be read stays
// zeros: a failed read is tried again in units of `unitBytes` (a record, or a sector when records
// are smaller). Returns the byte ranges (offset in `bytes`, length) that stayed unread.
std::vector<std::pair<std::size_t, std::size_t>>
ReadMftBytes(std::uint64_t mftByte, std::span<std::uint8_t> bytes, std::uint64_t unitBytes);
