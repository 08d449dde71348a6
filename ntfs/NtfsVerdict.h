// Whether each NTFS find's data is still there: allocation from $Bitmap plus the runs of every
// live record, and clusters that two deleted finds claim.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ntfs/MftRecordStream.h"
#include "ntfs/MftScan.h"
#include "ntfs/Unit0NTFS.h"
#include "platform/LargeBuffer.h"
#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"

namespace ntfs {

// The verdicts of one scan's finds, in the order the scan found them: a bit a find, with the few
// finds that are not intact kept apart as their stored-value fields.
class FindVerdicts {
public:
    void Add(const Verdict& verdict);
    void AddIntact();
    std::size_t Size() const { return m_intact.size(); }
    // VerdictField of find `index`; empty past the last find.
    std::string_view Field(std::size_t index) const;

private:
    std::vector<bool> m_intact;
    std::vector<std::pair<std::uint32_t, std::string>> m_others; // by find index, ascending
};

// Rides along the scan's pass: marks the clusters of every live record's runs and keeps, for
// each find, where its data lies and when it was written (a few words and its extents, never its
// record). Judge then gives every find its verdict. Passes what it sees on to `next` when there
// is one. As the stream's scout it collects the live records' runs on the reading thread, where
// their bytes have just arrived; records it did not scout are walked when they are visited.
class VerdictCollector final : public MftScanSink, public MftChunkScout {
public:
    explicit VerdictCollector(std::uint32_t recordBytes, MftScanSink* next = nullptr)
        : m_recordBytes(recordBytes), m_next(next) {}

    void LiveRecord(std::uint64_t number, std::span<std::uint8_t> record) override;
    void Found(const MftFind& find, const FileAttributes& attributes) override;
    void Scout(std::size_t slot, std::uint64_t first, std::span<std::uint8_t> records) override;
    void Take(std::size_t slot) override;

    // Judges every find seen against the volume's $Bitmap (read from the current drive) and the
    // live runs seen. Resident data counts as intact (its record is not in use again, or it
    // would be no find). Clusters two finds claim belong to the one written later: the later
    // data write or record change, then the higher $LogFile sequence number, then the higher
    // record number. A damaged record's find, one whose data cannot be placed, and every find
    // without a readable $Bitmap or on Stop are unknown. What was collected is used up.
    FindVerdicts Judge(const StepHooks& hooks);

private:
    struct FindFacts {
        std::uint64_t recordNumber = 0;
        std::uint64_t lastChange = 0;
        std::uint64_t logSequence = 0;
        std::uint64_t clusters = 0;
        bool unknown =
            false; // its data cannot be placed (damaged record or attribute, runs cut short)
    };

    // The live records of one chunk the reading thread walked: [first, end) and their runs.
    struct ScoutedChunk {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        std::vector<DataRun> runs;
    };

    void MarkInUse(const std::vector<DataRun>& runs);
    // Counts the clusters of the find's data into `facts` and keeps its extents; false when
    // where the data lies cannot be told.
    bool PlaceData(const FileAttributes& attributes, bool damagedRecord, FindFacts& facts);

    std::uint32_t m_recordBytes;
    MftScanSink* m_next;
    std::array<ScoutedChunk, 2> m_scouted; // by chunk slot; each filled on the reading thread
    std::uint64_t m_takenFirst = 0;        // the records of the chunk being visited that were
    std::uint64_t m_takenEnd = 0;          // walked already
    std::optional<ClusterMap> m_inUse;     // the clusters of live records' runs, one bit each
    std::deque<FindFacts> m_finds;         // grows without moving what it holds
    // Of every find, found by its index in m_finds.
    std::vector<RankedExtent, platform::LargeBufferAllocator<RankedExtent>> m_extents;
    std::vector<DataRun> m_runs; // scratch, one record after another
};

// Marks in `map` the clusters in use that $Bitmap of the current drive shows, read in bounded
// chunks (as far as the map reaches); false when it cannot be read whole.
bool AddVolumeBitmap(ClusterMap& map, const StepHooks& hooks);

} // namespace ntfs
