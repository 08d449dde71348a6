// Wipe of deleted FAT directory entries, checked against the disk before anything is removed.
#include "fat/FatWipe.h"
#include "fat/FatDirectory.h"
#include "fat/FatLayout.h"
#include "fat/FreeSpaceAnalysis.h"
#include "fat/Unit0FAT.h"
#include "volume/ResultStore.h"

#include <algorithm>
#include <cstring>

using namespace fat_layout;

namespace {

// Byte range [first, end) of the entry and its long-name slots; empty when it does not fit.
std::optional<std::pair<std::size_t, std::size_t>>
RemovedRange(std::size_t directoryBytes, std::uint32_t entryOffset, std::uint32_t lfnCount) {
    const std::uint64_t slotsBytes = std::uint64_t(lfnCount) * kEntryBytes;
    if (entryOffset % kEntryBytes != 0 || slotsBytes > entryOffset ||
        std::uint64_t(entryOffset) + kEntryBytes > directoryBytes)
        return std::nullopt;
    return std::make_pair(static_cast<std::size_t>(entryOffset - slotsBytes),
                          static_cast<std::size_t>(entryOffset + kEntryBytes));
}

// Why the drive could not be written: mounted or held by another writer (the drive is in use),
// or anything else.
WipeStatus WriteRefusal() {
    switch (LastAccessError()) {
    case platform::AccessError::Mounted:
    case platform::AccessError::Busy:
        return WipeStatus::Mounted;
    case platform::AccessError::ReadOnly:
        return WipeStatus::ImageReadOnly;
    default:
        return WipeStatus::WriteFailed;
    }
}

} // namespace

std::vector<std::uint8_t> RemoveEntry(std::span<const std::uint8_t> directory,
                                      std::uint32_t entryOffset, std::uint32_t lfnCount) {
    std::vector<std::uint8_t> result(directory.begin(), directory.end());
    const auto range = RemovedRange(directory.size(), entryOffset, lfnCount);
    if (!range)
        return result;
    const auto [first, end] = *range;
    std::memmove(result.data() + first, result.data() + end, result.size() - end);
    std::fill(result.end() - static_cast<std::ptrdiff_t>(end - first), result.end(), 0);
    return result;
}

bool EntryMatchesRecord(std::span<const std::uint8_t> directory, const ParsedRecord& record,
                        bool fat32) {
    if (!RemovedRange(directory.size(), record.EntryOffset, record.LfnCount))
        return false;
    const auto entry = directory.subspan(record.EntryOffset, kEntryBytes);
    if (entry[kNameOffset] != kDeletedMark || entry[kAttributeOffset] == kAttrLongName ||
        EntryFirstCluster(entry, fat32) != record.StartCluster)
        return false;
    for (std::uint32_t slot = 1; slot <= record.LfnCount; ++slot) {
        if (directory[record.EntryOffset - slot * kEntryBytes + kAttributeOffset] != kAttrLongName)
            return false;
    }
    return true;
}

WipeResult WipeEntries(std::uint64_t dirSector, const std::vector<ParsedRecord>& rows,
                       bool lostFind) {
    WipeResult result;
    // Held from the read of the directory to its write-back: another wipe that read the same
    // directory meanwhile would write back entries this one removed, or duplicate live ones.
    const KeepDriveOpen writer(DriveUse::Write);
    if (!writer.IsOpen()) {
        result.status = WriteRefusal();
        return result;
    }
    const auto directory = ReadDirectory(dirSector, lostFind);
    if (!directory || !directory->complete) {
        result.status = WipeStatus::ReadFailed;
        return result;
    }
    if (lostFind) {
        // A "???" find lives in a free cluster; once the cluster is used again it is no
        // directory piece of ours to change.
        FatTable fat;
        const auto cluster = SectorToCluster(dirSector);
        if (!cluster || !fat.IsFree(*cluster)) {
            result.skipped = static_cast<int>(rows.size());
            return result;
        }
    }
    std::vector<ParsedRecord> matching;
    for (const ParsedRecord& row : rows) {
        const bool duplicate = std::any_of(matching.begin(), matching.end(), [&](const auto& m) {
            return m.EntryOffset == row.EntryOffset;
        });
        if (!duplicate && row.DirSector == dirSector &&
            EntryMatchesRecord(directory->bytes, row, Geometry.FileSystemCode == 32))
            matching.push_back(row);
        else
            ++result.skipped;
    }
    if (matching.empty())
        return result;
    // Removing from the back keeps the offsets of the rows still to remove valid.
    std::sort(matching.begin(), matching.end(),
              [](const auto& a, const auto& b) { return a.EntryOffset > b.EntryOffset; });
    std::vector<std::uint8_t> changed = directory->bytes;
    for (const ParsedRecord& row : matching)
        changed = RemoveEntry(changed, row.EntryOffset, row.LfnCount);
    const DirectoryWrite write = WriteDirectoryChanges(*directory, changed);
    result.bytesChanged = write.bytesChanged;
    result.bytesWritten = write.bytesWritten;
    if (!write.done) {
        result.status = write.bytesWritten > 0 ? WipeStatus::PartlyWritten : WriteRefusal();
        return result;
    }
    result.wiped = static_cast<int>(matching.size());
    return result;
}

WipeResult WipeStoredFind(const std::string& section, const std::string& key) {
    WipeResult result;
    const auto find = ParseFatStoredValue(ResultStore->ReadString(section, key));
    if (!find) {
        result.status = WipeStatus::Impossible;
        return result;
    }
    const ParsedRecord& wiped = find->Record;
    const bool lostFind = IniTable::FoldName(section) == IniTable::FoldName(LostFilesSection());
    result = WipeEntries(wiped.DirSector, {wiped}, lostFind);
    if (result.wiped == 0)
        return result;
    const std::uint32_t removedBytes = (wiped.LfnCount + 1) * std::uint32_t(kEntryBytes);
    for (const std::string& other : ResultStore->ReadSection(section)) {
        auto otherFind = ParseFatStoredValue(ResultStore->ReadString(section, other));
        if (!otherFind || otherFind->Record.DirSector != wiped.DirSector ||
            otherFind->Record.EntryOffset <= wiped.EntryOffset)
            continue;
        otherFind->Record.EntryOffset -= removedBytes;
        ResultStore->WriteString(section, other, StoredValueText(*otherFind));
    }
    ResultStore->WriteString(section, key, "");
    return result;
}
