// The MFT read as a stream of records: bounded chunks along the run list, read on a second thread
// one chunk ahead of the decoding, each record handed on whole (also one that crosses a chunk
// border) and then dropped. Memory stays at two chunks whatever the MFT's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "volume/Responsiveness.h"

// Where the stream reads the MFT's bytes.
class MftBytesSource {
public:
    virtual ~MftBytesSource() = default;
    // Bytes from the MFT's start that can be read.
    virtual std::uint64_t ReadableBytes() const = 0;
    // Fills `bytes` from MFT byte `mftByte` on (a range below ReadableBytes, on sector borders);
    // gives the ranges (offset in `bytes`, length) that could not be read, whatever they hold
    // (the stream hands their records on as zeros). Called on the stream's reading thread.
    virtual std::vector<std::pair<std::size_t, std::size_t>>
    Read(std::uint64_t mftByte, std::span<std::uint8_t> bytes) = 0;
    // Reads one record (`record.size()` bytes) out of turn, as it is now; false when it cannot be
    // read or lies past the MFT. Called on the decoding thread.
    virtual bool ReadRecord(std::uint64_t number, std::vector<std::uint8_t>& record) = 0;
};

// The MFT of the current drive through `MftRunList`, up to the end of the device.
class VolumeMftSource : public MftBytesSource {
public:
    VolumeMftSource();
    std::uint64_t ReadableBytes() const override { return m_readableBytes; }
    std::vector<std::pair<std::size_t, std::size_t>> Read(std::uint64_t mftByte,
                                                          std::span<std::uint8_t> bytes) override;
    bool ReadRecord(std::uint64_t number, std::vector<std::uint8_t>& record) override;

private:
    std::uint64_t m_readableBytes = 0;
};

// An MFT held in memory (a test's synthetic records).
class MemoryMftSource : public MftBytesSource {
public:
    explicit MemoryMftSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t ReadableBytes() const override { return m_bytes.size(); }
    std::vector<std::pair<std::size_t, std::size_t>> Read(std::uint64_t mftByte,
                                                          std::span<std::uint8_t> bytes) override;
    bool ReadRecord(std::uint64_t number, std::vector<std::uint8_t>& record) override;

private:
    std::span<const std::uint8_t> m_bytes;
};

// Chunks of this size by default: large requests, yet small enough that a chunk is still in the
// processor's cache when the scan reads what the reading thread has just copied (16 MiB chunks
// took 30 % more time, most of it waiting on memory).
inline constexpr std::size_t kDefaultMftChunkBytes = 1u << 20;

// Called for each record in order with its number and its bytes as read (no fixup; the callee may
// change them). A record with bytes that could not be read comes as zeros. False stops the stream.
using MftRecordVisitor = std::function<bool(std::uint64_t number, std::span<std::uint8_t> record)>;

struct MftStreamResult {
    bool stopped = false;                // the hooks or the visitor asked to stop
    std::uint64_t records = 0;           // whole records the source holds
    std::uint64_t unreadableRecords = 0; // records with bytes that could not be read
    std::uint64_t firstUnreadableRecord = 0;
};

// Work on a chunk's records that the reading thread does as soon as it has read the chunk, while
// its bytes are still in that processor's cache; the calling thread takes the result before it
// visits the chunk's records. The two chunk buffers alternate: `slot` (0 or 1) tells which.
class MftChunkScout {
public:
    virtual ~MftChunkScout() = default;
    // On the reading thread: the chunk's whole records from record `first` on, all read without
    // error (a chunk with a read error is not scouted: `records` is empty). May apply their
    // fixups. Called again with no records when it ran out of memory.
    virtual void Scout(std::size_t slot, std::uint64_t first, std::span<std::uint8_t> records) = 0;
    // On the calling thread, before the records of the chunk in `slot` are visited; a chunk that
    // was not scouted is taken too.
    virtual void Take(std::size_t slot) = 0;
};

// Streams every whole record of `source` to `visit`, reading `chunkBytes` (rounded to whole
// sectors of `sectorBytes`) at a time, each chunk first given to `scout` when there is one. Runs
// the hooks at least every few hundred records and while waiting for a read; reports progress as
// records visited of all.
MftStreamResult StreamMftRecords(MftBytesSource& source, std::uint32_t recordBytes,
                                 std::uint32_t sectorBytes, std::size_t chunkBytes,
                                 const StepHooks& hooks, const MftRecordVisitor& visit,
                                 MftChunkScout* scout = nullptr);
