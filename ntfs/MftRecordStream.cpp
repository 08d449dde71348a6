// The chunked MFT record stream: a reading thread fills two chunk buffers in turn, the calling
// thread cuts them into records.
#include "ntfs/MftRecordStream.h"

#include "ntfs/MftLocation.h"
#include "platform/LargeBuffer.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

// The reader checks for Stop after each read of at most this much, so Stop is answered quickly
// even on a slow device.
constexpr std::size_t kReadPieceBytes = 1u << 20;
// The decoder runs the hooks this often; a record costs well under a microsecond.
constexpr std::uint64_t kRecordsPerStep = 256;
// The decoder waits for a chunk at most this long at a time and runs the hooks between waits, so
// Stop is seen every 20 ms or so even while the reader is stuck on a slow read.
constexpr auto kWaitStep = std::chrono::milliseconds(20);
// Chunk buffers the reader fills in turn.
constexpr std::size_t kChunkSlots = 2;
// The label passed to Report for progress while records are visited.
constexpr const char* kScanLabel = "Scanning MFT";

// Chunk memory, taken once per buffer and left uninitialised: every byte is read into before use.
struct ChunkBuffer {
    // The bytes come from AllocateLargeBuffer, so they must go back through FreeLargeBuffer rather
    // than delete[].
    struct Free {
        void operator()(std::uint8_t* bytes) const noexcept { platform::FreeLargeBuffer(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes;

    explicit ChunkBuffer(std::size_t size)
        : bytes(static_cast<std::uint8_t*>(platform::AllocateLargeBuffer(size))) {
        if (!bytes)
            throw std::bad_alloc();
    }
};

// One chunk slot. `unread` holds (offset in the chunk, length) ranges that failed to read.
// `filled` is read and written only under the queue's mutex: true hands the slot to the decoder,
// false hands it back to the reader.
struct Chunk {
    // `bytes` is taken from `buffer`, which is declared first and so is built first.
    explicit Chunk(std::size_t capacity) : buffer(capacity), bytes(buffer.bytes.get()) {}
    ChunkBuffer buffer;
    std::uint8_t* bytes;
    std::uint64_t mftByte = 0;
    std::size_t lengthBytes = 0;
    std::vector<std::pair<std::size_t, std::size_t>> unread;
    bool filled = false;
};

// Two chunk buffers handed between the reading thread and the decoder.
class ChunkQueue {
public:
    ChunkQueue(MftBytesSource& source, std::size_t chunkBytes, std::uint32_t recordBytes,
               MftChunkScout* scout)
        : m_source(source), m_chunkBytes(chunkBytes), m_recordBytes(recordBytes),
          m_scout(scout), m_chunks{Chunk(BufferBytes(source, chunkBytes)),
                                   Chunk(BufferBytes(source, chunkBytes))} {}
    ChunkQueue(const ChunkQueue&) = delete;
    ChunkQueue& operator=(const ChunkQueue&) = delete;
    // Setting m_stop and waking the reader lets it leave its wait for a free slot or its piece
    // loop, so an early return from StreamMftRecords joins the thread before the chunk buffers are
    // freed.
    ~ChunkQueue() {
        m_stop = true;
        m_changed.notify_all();
        if (m_reader.joinable())
            m_reader.join();
    }

    // Called once, after construction; the thread uses `this`, which stays valid because the
    // destructor joins it.
    void Start() {
        m_reader = std::thread([this] { ReadAll(); });
    }

    // The chunk `index` once read; empty when Stop was asked for while waiting or the reader
    // ended.
    Chunk* Wait(std::size_t index, const StepHooks& hooks) {
        // The reader fills chunk i into slot i % 2 in the same order, so index and slot agree on
        // both threads.
        Chunk& chunk = m_chunks[index % kChunkSlots];
        std::unique_lock lock(m_mutex);
        // The lock is dropped while the hooks run so the reader can set `filled` meanwhile;
        // wait_for returns early when notified.
        while (!chunk.filled) {
            lock.unlock();
            if (!hooks.Step())
                return nullptr;
            lock.lock();
            m_changed.wait_for(lock, kWaitStep, [&] { return chunk.filled; });
        }
        return &chunk;
    }

    // The decoder is done with the chunk: the reader may fill it again.
    void Release(Chunk& chunk) {
        {
            // Clearing `filled` under the lock and then notifying wakes a reader waiting for this
            // slot.
            const std::lock_guard lock(m_mutex);
            chunk.filled = false;
        }
        m_changed.notify_all();
    }

private:
    // A chunk buffer holds no more than the whole MFT.
    static std::size_t BufferBytes(const MftBytesSource& source, std::size_t chunkBytes) {
        // A 1 MiB chunk over a 256 KiB MFT gets a 256 KiB buffer. An empty MFT still gets 1 byte.
        // lengthBytes never exceeds the readable total, so it always fits the buffer.
        return static_cast<std::size_t>(std::max<std::uint64_t>(
            std::min<std::uint64_t>(chunkBytes, source.ReadableBytes()), 1));
    }

    void ReadAll() {
        const std::uint64_t total = m_source.ReadableBytes();
        for (std::uint64_t at = 0, index = 0; at < total && !m_stop; at += m_chunkBytes, ++index) {
            Chunk& chunk = m_chunks[index % kChunkSlots];
            {
                std::unique_lock lock(m_mutex);
                // The first two chunks pass at once, since both slots start unfilled; after that
                // the reader waits until the decoder releases the slot.
                m_changed.wait(lock, [&] { return !chunk.filled || m_stop; });
                if (m_stop)
                    return;
            }
            // These are written without the lock; the decoder reads them only after seeing
            // `filled` set under it.
            chunk.mftByte = at;
            chunk.lengthBytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_chunkBytes, total - at));
            chunk.unread.clear();
            // Reads in pieces of at most 1 MiB and checks m_stop between them. Piece offsets are
            // shifted by `done`: a failure at (4096, 512) in the piece at 1 MiB becomes (1 MiB +
            // 4096, 512) in the chunk.
            for (std::size_t done = 0; done < chunk.lengthBytes && !m_stop;) {
                const std::size_t piece = std::min(kReadPieceBytes, chunk.lengthBytes - done);
                for (const auto& [offset, length] :
                     m_source.Read(at + done, std::span(chunk.bytes + done, piece)))
                    chunk.unread.emplace_back(done + offset, length);
                done += piece;
            }
            if (m_scout)
                ScoutWholeRecords(index % kChunkSlots, chunk);
            {
                const std::lock_guard lock(m_mutex);
                chunk.filled = true;
            }
            m_changed.notify_all();
        }
    }

    // Hands the records that lie whole in `chunk` to the scout; none when a read failed there.
    void ScoutWholeRecords(std::size_t slot, Chunk& chunk) {
        // The first record that starts at or after the chunk start. With 1024-byte records and
        // mftByte 1536, first = 2 and skipped = 2048 - 1536 = 512.
        const std::uint64_t first = (chunk.mftByte + m_recordBytes - 1) / m_recordBytes;
        const auto skipped = static_cast<std::size_t>(first * m_recordBytes - chunk.mftByte);
        // Scout is still called with no records, so every chunk gets a Scout call before the
        // decoder calls Take for its slot.
        if (skipped >= chunk.lengthBytes || !chunk.unread.empty() || m_stop)
            return m_scout->Scout(slot, first, {});
        const std::size_t wholeBytes =
            (chunk.lengthBytes - skipped) / m_recordBytes * std::size_t{m_recordBytes};
        try {
            m_scout->Scout(slot, first, std::span(chunk.bytes + skipped, wholeBytes));
        } catch (const std::bad_alloc&) {
            // Nothing may leave this thread: the chunk goes on as not scouted, and its records
            // are looked at when they are visited.
            m_scout->Scout(slot, first, {});
        }
    }

    MftBytesSource& m_source;
    const std::size_t m_chunkBytes;
    const std::uint32_t m_recordBytes;
    MftChunkScout* m_scout;
    std::array<Chunk, kChunkSlots> m_chunks;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Atomic because the reader polls it outside the mutex.
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// Cuts chunks into records, carrying a record that crosses a chunk border into the next chunk.
class RecordCutter {
public:
    // The carry buffer holds one record that started in the previous chunk.
    RecordCutter(std::uint32_t recordBytes, const StepHooks& hooks, const MftRecordVisitor& visit,
                 MftStreamResult& result)
        : m_recordBytes(recordBytes), m_carry(recordBytes), m_hooks(hooks), m_visit(visit),
          m_result(result) {}

    // False when the hooks or the visitor asked to stop.
    bool Cut(Chunk& chunk) {
        std::size_t position = 0;
        if (m_carryFill > 0) {
            // With 1024-byte records, if 476 bytes were carried, the first 548 bytes of this chunk
            // complete the record.
            const std::size_t take = std::min(m_recordBytes - m_carryFill, chunk.lengthBytes);
            std::memcpy(m_carry.data() + m_carryFill, chunk.bytes, take);
            m_carryDamaged = m_carryDamaged || Unread(chunk, 0, take);
            m_carryFill += take;
            position = take;
            // A chunk too short to complete the carry leaves it partly filled. At the MFT's end
            // such a tail is never visited, which matches records = total / recordBytes.
            if (m_carryFill < m_recordBytes)
                return true;
            m_carryFill = 0;
            // The carried record is visited before this chunk's records so numbers stay in MFT
            // order; exchange clears the damage flag for the next carry.
            if (!Visit(m_carry, std::exchange(m_carryDamaged, false)))
                return false;
        }
        for (; chunk.lengthBytes - position >= m_recordBytes; position += m_recordBytes) {
            const std::span<std::uint8_t> record(chunk.bytes + position, m_recordBytes);
            if (!Visit(record, Unread(chunk, position, m_recordBytes)))
                return false;
        }
        // The leftover is copied out because the chunk is refilled once released.
        m_carryFill = chunk.lengthBytes - position;
        m_carryDamaged = Unread(chunk, position, m_carryFill);
        std::memcpy(m_carry.data(), chunk.bytes + position, m_carryFill);
        return true;
    }

private:
    // Half-open ranges [at, at + length) and [first, first + second) overlap.
    static bool Unread(const Chunk& chunk, std::size_t at, std::size_t length) {
        return std::any_of(chunk.unread.begin(), chunk.unread.end(), [&](const auto& range) {
            return range.first < at + length && at < range.first + range.second;
        });
    }

    // Numbers come from the count of visits. A record with any unread byte is zeroed before the
    // visitor sees it, and only the first such record's number is kept.
    bool Visit(std::span<std::uint8_t> record, bool damaged) {
        const std::uint64_t number = m_next++;
        if (damaged) {
            std::fill(record.begin(), record.end(), 0);
            if (m_result.unreadableRecords++ == 0)
                m_result.firstUnreadableRecord = number;
        }
        // The hooks run at records 0, 256, 512 and so on; progress reports the number about to be
        // visited.
        if (number % kRecordsPerStep == 0) {
            if (!m_hooks.Step())
                return false;
            m_hooks.Report(number, m_result.records, kScanLabel);
        }
        return m_visit(number, record);
    }

    const std::size_t m_recordBytes;
    std::vector<std::uint8_t> m_carry;
    std::size_t m_carryFill = 0;
    bool m_carryDamaged = false;
    std::uint64_t m_next = 0;
    const StepHooks& m_hooks;
    const MftRecordVisitor& m_visit;
    MftStreamResult& m_result;
};

} // namespace

VolumeMftSource::VolumeMftSource() : m_readableBytes(PlanMftRead().readableBytes) {}

std::vector<std::pair<std::size_t, std::size_t>>
VolumeMftSource::Read(std::uint64_t mftByte, std::span<std::uint8_t> bytes) {
    // Reads are done in units of the larger of sector and record size.
    const auto unitBytes =
        static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, Geometry.BytesPerRecordMFT));
    return ReadMftBytes(mftByte, bytes, unitBytes);
}

bool VolumeMftSource::ReadRecord(std::uint64_t number, std::vector<std::uint8_t>& record) {
    return ReadMftRecord(number, record);
}

bool MemoryMftSource::ReadRecord(std::uint64_t number, std::vector<std::uint8_t>& record) {
    const std::size_t recordBytes = record.size();
    // With 4096 bytes and 1024-byte records, only numbers 0 to 3 are read; an empty `record` gives
    // false.
    if (recordBytes == 0 || number >= m_bytes.size() / recordBytes)
        return false;
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(number * recordBytes), recordBytes,
                record.begin());
    return true;
}

std::vector<std::pair<std::size_t, std::size_t>>
MemoryMftSource::Read(std::uint64_t mftByte, std::span<std::uint8_t> bytes) {
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(mftByte), bytes.size(),
                bytes.begin());
    // Every byte counts as read: the unread list is always empty.
    return {};
}

MftStreamResult StreamMftRecords(MftBytesSource& source, std::uint32_t recordBytes,
                                 std::uint32_t sectorBytes, std::size_t chunkBytes,
                                 const StepHooks& hooks, const MftRecordVisitor& visit,
                                 MftChunkScout* scout) {
    MftStreamResult result;
    // Zero sizes give an empty result, which is not marked stopped.
    if (recordBytes == 0 || sectorBytes == 0)
        return result;
    const std::uint64_t total = source.ReadableBytes();
    result.records = total / recordBytes;
    // 1,000,000 bytes with 4096-byte sectors becomes 244 × 4096 = 999,424; anything below one
    // sector becomes one sector.
    chunkBytes = std::max<std::size_t>(chunkBytes / sectorBytes, 1) * sectorBytes;
    ChunkQueue chunks(source, chunkBytes, recordBytes, scout);
    chunks.Start();
    RecordCutter cutter(recordBytes, hooks, visit, result);
    // Rounded up: 2.5 MiB in 1 MiB chunks gives 3.
    const std::size_t chunkCount = static_cast<std::size_t>((total + chunkBytes - 1) / chunkBytes);
    for (std::size_t index = 0; index < chunkCount; ++index) {
        Chunk* chunk = chunks.Wait(index, hooks);
        // Take comes before Cut so the scout's work for this slot is ready before its records are
        // visited.
        if (chunk && scout)
            scout->Take(index % kChunkSlots);
        // The early return leaves the slot unreleased; the ChunkQueue destructor then stops and
        // joins the reader.
        if (!chunk || !cutter.Cut(*chunk)) {
            result.stopped = true;
            return result;
        }
        chunks.Release(*chunk);
    }
    // The final report shows all records done.
    hooks.Report(result.records, result.records, kScanLabel);
    return result;
}
