// Wipe of deleted exFAT entry sets, checked against the disk before anything is written.
#include "exfat/ExfatWipe.h"
#include "exfat/ExfatLayout.h"
#include "volume/Unit0.h"

#include <algorithm>
#include <map>

using namespace exfat_layout;

namespace exfat {

namespace {

std::uint64_t SectorBytes() {
    return static_cast<std::uint64_t>(std::max(Geometry.BytesPerSector, 1));
}

// The sectors that hold entries, read once each and changed in place before they are written.
class SectorEdits {
public:
    // The entry at volume byte `position`, read from disk on first use; empty when unreadable.
    std::span<std::uint8_t> Entry(std::uint64_t position) {
        const std::uint64_t sector = position / SectorBytes();
        auto [it, added] = m_sectors.try_emplace(sector);
        if (added) {
            it->second.assign(SectorBytes(), 0);
            if (!ReadSectors(sector, it->second.data(), static_cast<std::uint32_t>(SectorBytes())))
                it->second.clear();
        }
        const std::uint64_t inSector = position % SectorBytes();
        if (it->second.size() < inSector + kEntryBytes)
            return {};
        return std::span<std::uint8_t>(it->second).subspan(inSector, kEntryBytes);
    }
    void MarkChanged(std::uint64_t position) { m_changed.push_back(position / SectorBytes()); }

    // Writes every changed sector once, in order; how many were written before one failed.
    std::pair<bool, std::size_t> Write() {
        std::sort(m_changed.begin(), m_changed.end());
        m_changed.erase(std::unique(m_changed.begin(), m_changed.end()), m_changed.end());
        std::size_t written = 0;
        for (const std::uint64_t sector : m_changed) {
            const auto& bytes = m_sectors[sector];
            if (!WriteSectors(sector, bytes.data(), static_cast<std::uint32_t>(bytes.size())))
                return {false, written};
            ++written;
        }
        return {true, written};
    }

private:
    std::map<std::uint64_t, std::vector<std::uint8_t>> m_sectors;
    std::vector<std::uint64_t> m_changed;
};

// True when the clusters holding the find's entries are still free (a find inside a deleted
// folder: once the folder's cluster is used again it is no directory of ours to change).
bool EntriesLieInFreeClusters(const Volume& volume, const FoundFile& find) {
    const std::uint64_t heapByte = volume.ClusterByte(kFirstDataCluster);
    return std::all_of(find.Positions.begin(), find.Positions.end(), [&](std::uint64_t byte) {
        return byte >= heapByte &&
               volume.IsFree(kFirstDataCluster + (byte - heapByte) / volume.ClusterBytes());
    });
}

// Why the drive could not be written: mounted or held by another writer (the drive is in use),
// or anything else (an image that is never written among them: LastOpenErrorText says so).
WipeStatus WriteRefusal() {
    switch (LastAccessError()) {
    case platform::AccessError::Mounted:
    case platform::AccessError::Busy:
        return WipeStatus::Mounted;
    default:
        return WipeStatus::WriteFailed;
    }
}

} // namespace

void WipeEntryBytes(std::span<std::uint8_t> entry) {
    std::fill(entry.begin(), entry.end(), 0);
    if (!entry.empty())
        entry[0] = kTypeWipedEntry;
}

bool SetStillMatches(std::span<const std::uint8_t> setBytes, const FoundFile& find,
                     const Volume& volume) {
    const auto set = DecodeEntrySet(setBytes, 0, volume.Upcase(), volume.DataBytes());
    return set && set->entryCount == find.Set.entryCount && (!set->inUse || find.InDeletedFolder) &&
           set->name == find.Set.name && set->firstCluster == find.Set.firstCluster &&
           set->dataLength == find.Set.dataLength &&
           set->recordedChecksum == find.Set.recordedChecksum;
}

WipeResult WipeFinds(Volume& volume, const std::vector<FoundFile>& finds) {
    WipeResult result;
    // Held from the first read of the entries to the last write: another wipe that read the same
    // sectors meanwhile would write back sets this one removed.
    const KeepDriveOpen writer(DriveUse::Write);
    if (!writer.IsOpen()) {
        result.status = WriteRefusal();
        return result;
    }
    SectorEdits edits;
    int matching = 0;
    for (const FoundFile& find : finds) {
        if (find.Positions.size() != find.Set.entryCount ||
            (find.InDeletedFolder && !EntriesLieInFreeClusters(volume, find))) {
            ++result.skipped;
            continue;
        }
        std::vector<std::uint8_t> setBytes;
        std::vector<std::span<std::uint8_t>> entries;
        for (const std::uint64_t position : find.Positions) {
            const auto entry = edits.Entry(position);
            if (entry.empty()) {
                result.status = WipeStatus::Unreadable;
                return result;
            }
            entries.push_back(entry);
            setBytes.insert(setBytes.end(), entry.begin(), entry.end());
        }
        if (!SetStillMatches(setBytes, find, volume)) {
            ++result.skipped;
            continue;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            WipeEntryBytes(entries[i]);
            edits.MarkChanged(find.Positions[i]);
        }
        ++matching;
    }
    if (matching == 0)
        return result;
    const auto [done, written] = edits.Write();
    if (!done) {
        result.status = written > 0 ? WipeStatus::PartlyWritten : WriteRefusal();
        return result;
    }
    result.wiped = matching;
    return result;
}

} // namespace exfat
