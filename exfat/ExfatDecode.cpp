// Pure decoders of exFAT boot sectors, entry sets, the up-case table, the bitmap and the FAT.
#include "exfat/ExfatDecode.h"
#include "exfat/ExfatLayout.h"
#include "volume/Endian.h"

#include <algorithm>
#include <cstring>

using namespace exfat_layout;

namespace exfat {

bool HasExfatName(std::span<const std::uint8_t> sector) {
    return sector.size() >= kFileSystemNameOffset + kFileSystemNameBytes &&
           std::memcmp(sector.data() + kFileSystemNameOffset, "EXFAT   ", kFileSystemNameBytes) ==
               0;
}

std::optional<BootFields> DecodeBootSector(std::span<const std::uint8_t> sector) {
    // Each rejection returns empty with nothing partly filled. A sector under 512 bytes fails
    // before any field is read, and the fixed-offset reads below rely on that.
    if (sector.size() < 512 || !HasExfatName(sector) ||
        Le16(sector, kBootSignatureOffset) != kBootSignature)
        return std::nullopt;
    const auto zeroArea = sector.subspan(kMustBeZeroOffset, kMustBeZeroBytes);
    if (std::any_of(zeroArea.begin(), zeroArea.end(), [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    // Both fields are base-2 exponents. The bounds on the sector shift and on the sum of both
    // shifts keep each shift small, so the 1u << shifts below cannot overflow whatever byte the
    // cluster field holds.
    const unsigned sectorShift = Le8(sector, kBytesPerSectorShiftOffset);
    const unsigned clusterShift = Le8(sector, kSectorsPerClusterShiftOffset);
    if (sectorShift < kMinBytesPerSectorShift || sectorShift > kMaxBytesPerSectorShift ||
        sectorShift + clusterShift > kMaxClusterShift)
        return std::nullopt;
    BootFields boot;
    boot.bytesPerSector = 1u << sectorShift;
    boot.sectorsPerCluster = 1u << clusterShift;
    boot.volumeSectors = Le64(sector, kVolumeLengthOffset);
    boot.fatSector = Le32(sector, kFatOffsetOffset);
    boot.fatSectors = Le32(sector, kFatLengthOffset);
    boot.clusterHeapSector = Le32(sector, kClusterHeapOffsetOffset);
    boot.clusterCount = Le32(sector, kClusterCountOffset);
    boot.rootCluster = Le32(sector, kRootClusterOffset);
    boot.fatCount = Le8(sector, kNumberOfFatsOffset);
    // The FAT must begin no earlier than twice the backup boot region's first sector, so it lies
    // after the main and backup boot regions.
    if (boot.fatCount < 1 || boot.fatCount > 2 || boot.clusterCount == 0 ||
        boot.clusterCount > kMaxClusterCount || boot.fatSector < kBackupBootRegionSector * 2 ||
        boot.fatSectors == 0)
        return std::nullopt;
    // The FAT must hold an entry for every cluster, and every area must lie inside the volume.
    const std::uint64_t fatEntries = std::uint64_t(boot.fatSectors) * boot.bytesPerSector / 4;
    // The sums are widened to 64 bits so that a large 32-bit field cannot wrap around and slip
    // past the bounds test.
    const std::uint64_t fatsEnd =
        std::uint64_t(boot.fatSector) + std::uint64_t(boot.fatSectors) * boot.fatCount;
    const std::uint64_t heapEnd = std::uint64_t(boot.clusterHeapSector) +
                                  std::uint64_t(boot.clusterCount) * boot.sectorsPerCluster;
    // Each FAT entry is four bytes: 8 FAT sectors of 512 bytes give 1024 entries, which covers a
    // cluster count up to 1024 minus kFirstDataCluster. The heap must start after the last FAT
    // copy and end inside the volume. The root must be a data cluster no higher than clusterCount
    // + 1.
    if (fatEntries < std::uint64_t(boot.clusterCount) + kFirstDataCluster ||
        boot.clusterHeapSector < fatsEnd || heapEnd > boot.volumeSectors ||
        boot.rootCluster < kFirstDataCluster ||
        boot.rootCluster > std::uint64_t(boot.clusterCount) + 1)
        return std::nullopt;
    return boot;
}

std::optional<std::uint32_t> BootChecksum(std::span<const std::uint8_t> region,
                                          std::uint32_t bytesPerSector) {
    // The product is taken in 64 bits, so a large sector size cannot wrap the byte count of the
    // checksummed region.
    const std::uint64_t bytes = kChecksummedSectors * bytesPerSector;
    if (region.size() < bytes)
        return std::nullopt;
    std::uint32_t checksum = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        // The skipped offsets are counted from the region's start, so they fall in the first
        // sector. They are the flag and percent bytes that change while the volume is in use.
        if (i == kVolumeFlagsOffset || i == kVolumeFlagsOffset + 1 || i == kPercentInUseOffset)
            continue;
        // The checksum is a rotate right by one followed by an add: a checksum of 3 with a byte of
        // 5 gives 0x80000000 + 1 + 5 = 0x80000006.
        checksum = ((checksum & 1) ? 0x80000000u : 0u) + (checksum >> 1) + region[i];
    }
    return checksum;
}

bool ChecksumSectorHolds(std::span<const std::uint8_t> sector, std::uint32_t checksum) {
    if (sector.size() < 4)
        return false;
    // Only whole 32-bit words are compared, and a trailing partial word is ignored. The first
    // mismatch fails the sector.
    for (std::size_t offset = 0; offset + 4 <= sector.size(); offset += 4) {
        if (Le32(sector, offset) != checksum)
            return false;
    }
    return true;
}

UpcaseTable UpcaseTable::Decode(std::span<const std::uint8_t> bytes) {
    UpcaseTable table;
    table.m_map.reserve(65536);
    // An odd trailing byte is dropped by the division, and bytes past kMaxUpcaseTableBytes are
    // ignored. The map stops at 65536 entries, one per UTF-16 unit.
    const std::size_t units = std::min(bytes.size(), kMaxUpcaseTableBytes) / 2;
    for (std::size_t i = 0; i < units && table.m_map.size() < 65536; ++i) {
        const char16_t unit = Le16(bytes, i * 2);
        // A run mark followed by a count appends identity entries from the current position. With
        // 97 entries already mapped, a mark and a count of 3 map 97, 98 and 99 to themselves. A
        // mark in the last unit has no count after it, so it is stored as an ordinary mapping.
        if (unit == kUpcaseRunMark && i + 1 < units) {
            const std::size_t run = Le16(bytes, ++i * 2);
            for (std::size_t n = 0; n < run && table.m_map.size() < 65536; ++n)
                table.m_map.push_back(static_cast<char16_t>(table.m_map.size()));
            continue;
        }
        table.m_map.push_back(unit);
    }
    return table;
}

std::uint32_t UpcaseTable::Checksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t checksum = 0;
    // This is the same rotate-right-and-add as the boot checksum, but over every byte with none
    // skipped.
    for (const std::uint8_t byte : bytes)
        checksum = ((checksum & 1) ? 0x80000000u : 0u) + (checksum >> 1) + byte;
    return checksum;
}

UpcaseTable UpcaseTable::AsciiOnly() {
    UpcaseTable table;
    // Units from 128 up fall outside the map, so Upper returns them unchanged.
    table.m_map.resize(128);
    for (std::size_t i = 0; i < 128; ++i)
        table.m_map[i] = static_cast<char16_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    return table;
}

std::uint16_t NameHash(std::u16string_view name, const UpcaseTable& upcase) {
    std::uint16_t hash = 0;
    // Each unit is capitalised first, so names that differ only in case hash alike. Its low byte
    // and then its high byte are fed into a 16-bit rotate-right-and-add.
    for (const char16_t unit : name) {
        const char16_t upper = upcase.Upper(unit);
        for (const std::uint8_t byte : {std::uint8_t(upper & 0xFF), std::uint8_t(upper >> 8)})
            hash = static_cast<std::uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + byte);
    }
    return hash;
}

std::uint16_t SetChecksum(std::span<const std::uint8_t> set) {
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // The two bytes of the recorded checksum are skipped, so the stored value never feeds into
        // its own computation.
        if (i == kSetChecksumOffset || i == kSetChecksumOffset + 1)
            continue;
        std::uint8_t byte = set[i];
        // The first byte of each 32-byte entry is its type. Forcing the in-use bit there makes a
        // deleted set hash exactly as it did while live.
        if (i % kEntryBytes == 0)
            byte |= kInUseBit;
        checksum =
            static_cast<std::uint16_t>(((checksum & 1) ? 0x8000 : 0) + (checksum >> 1) + byte);
    }
    return checksum;
}

bool EntrySet::IsFolder() const {
    return (attributes & kAttrDirectory) != 0;
}

namespace {

// The type of the entry at `offset` with the in-use bit as `inUse` says; empty when its in-use
// bit differs (a set is all in use or all deleted).
std::optional<std::uint8_t> TypeInState(std::span<const std::uint8_t> directory, std::size_t offset,
                                        bool inUse) {
    // The type is returned with the in-use bit forced. Callers can then compare it against the
    // in-use type codes for live and deleted sets alike.
    const std::uint8_t type = directory[offset];
    if (((type & kInUseBit) != 0) != inUse)
        return std::nullopt;
    return static_cast<std::uint8_t>(type | kInUseBit);
}

} // namespace

std::optional<EntrySet> DecodeEntrySet(std::span<const std::uint8_t> directory, std::size_t offset,
                                       const UpcaseTable& upcase, std::uint64_t volumeDataBytes) {
    // The offset must be aligned to an entry and leave a whole entry after it. The subtraction
    // runs only once offset < size is known, so it cannot wrap.
    if (offset % kEntryBytes != 0 || offset >= directory.size() ||
        directory.size() - offset < kEntryBytes)
        return std::nullopt;
    const std::uint8_t type = directory[offset];
    EntrySet set;
    // The state of the file entry decides the state that every secondary entry must share.
    set.inUse = (type & kInUseBit) != 0;
    if ((type | kInUseBit) != kTypeFile)
        return std::nullopt;
    const std::uint8_t secondaries = directory[offset + kSecondaryCountOffset];
    if (secondaries < kMinSecondaryCount || secondaries > kMaxSecondaryCount)
        return std::nullopt;
    set.entryCount = static_cast<std::uint8_t>(secondaries + 1);
    // The set spans the file entry plus its secondaries and must fit in what is left of directory.
    const std::size_t setBytes = std::size_t{set.entryCount} * kEntryBytes;
    if (directory.size() - offset < setBytes)
        return std::nullopt;
    const auto bytes = directory.subspan(offset, setBytes);

    // The stream extension is always the second entry, and the name entries start at the third.
    const std::size_t stream = kEntryBytes;
    if (TypeInState(bytes, stream, set.inUse) != kTypeStream)
        return std::nullopt;
    const std::size_t nameUnits = bytes[stream + kNameLengthOffset];
    // This is a ceiling division: a name one unit longer than an entry holds needs two entries.
    // One secondary is the stream extension, so the name entries must fit in the rest. Secondaries
    // past the name entries are not examined.
    const std::size_t nameEntries = (nameUnits + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
    if (nameUnits == 0 || nameEntries > std::size_t{secondaries} - 1)
        return std::nullopt;
    for (std::size_t n = 0; n < nameEntries; ++n) {
        const std::size_t entry = (2 + n) * kEntryBytes;
        if (TypeInState(bytes, entry, set.inUse) != kTypeFileName)
            return std::nullopt;
        // Only nameUnits units are kept, so any padding in the last name entry is dropped.
        for (std::size_t u = 0; u < kNameUnitsPerEntry && set.name.size() < nameUnits; ++u)
            set.name.push_back(static_cast<char16_t>(Le16(bytes, entry + kFileNameOffset + 2 * u)));
    }
    set.attributes = Le16(bytes, kAttributesOffset);
    set.modifiedTimestamp = Le32(bytes, kModifiedTimestampOffset);
    set.modified10ms = bytes[kModified10msOffset];
    set.modifiedUtcOffset = bytes[kModifiedUtcOffsetOffset];
    set.recordedChecksum = Le16(bytes, kSetChecksumOffset);
    set.noFatChain = (bytes[stream + kStreamFlagsOffset] & kFlagNoFatChain) != 0;
    set.firstCluster = Le32(bytes, stream + kFirstClusterOffset);
    set.dataLength = Le64(bytes, stream + kDataLengthOffset);
    set.validDataLength = Le64(bytes, stream + kValidDataLengthOffset);
    // The two checks are independent. A set is kept when either of them matches, and both flags go
    // to the caller to judge.
    set.checksumMatches = SetChecksum(bytes) == set.recordedChecksum;
    set.nameHashMatches = NameHash(set.name, upcase) == Le16(bytes, stream + kNameHashOffset);
    if (!set.checksumMatches && !set.nameHashMatches)
        return std::nullopt;
    // A data length past the volume's data bytes, or a valid length past the data length, rejects
    // the set.
    if (set.dataLength > volumeDataBytes || set.validDataLength > set.dataLength)
        return std::nullopt;
    return set;
}

std::optional<SystemEntry> DecodeSystemEntry(std::span<const std::uint8_t> entry) {
    if (entry.size() < kEntryBytes)
        return std::nullopt;
    // The same fixed offsets serve both the bitmap and the up-case entries. The checksum is read
    // whatever the entry's type, and only a span that is too short gives empty.
    return SystemEntry{Le32(entry, kSystemFirstClusterOffset), Le64(entry, kSystemDataLengthOffset),
                       Le32(entry, kUpcaseChecksumOffset)};
}

bool BitmapShowsUsed(std::span<const std::uint8_t> bitmap, std::uint64_t cluster) {
    // Clusters below the first data cluster, and clusters past the bitmap's last byte, count as
    // used. Callers therefore never see them as free.
    if (cluster < kFirstDataCluster)
        return true;
    const std::uint64_t bit = cluster - kFirstDataCluster;
    if (bit / 8 >= bitmap.size())
        return true;
    // Bits run from low to high within a byte: the data cluster ten past the first one is bit 2 of
    // byte 1.
    return (bitmap[bit / 8] >> (bit % 8)) & 1;
}

std::optional<std::uint64_t> NextCluster(std::uint32_t entryValue, std::uint64_t lastCluster) {
    // Values from kFirstDataCluster to lastCluster, inclusive, are taken as the next cluster.
    // Every other value ends the chain.
    if (entryValue < kFirstDataCluster || entryValue > lastCluster)
        return std::nullopt;
    return entryValue;
}

namespace {

std::string TwoDigits(unsigned value) {
    // Only the last two decimal digits appear: 7 gives "07" and 123 gives "23".
    return std::string(1, char('0' + value / 10 % 10)) + char('0' + value % 10);
}

} // namespace

namespace {

// Days from 1980-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysSince1980(unsigned year, unsigned month, unsigned day) {
    // Years are counted from March so that the leap day falls last, and January and February
    // belong to the previous year.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = y / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
    // The term (153 × m + 2) / 5 gives the days before month m of the March-based year, so January
    // (shiftedMonth 10) gives 306.
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr std::int64_t kDaysFrom0000To1980 = 723120; // 0000-03-01 to 1980-01-01
    // Worked example for 1980-01-01: y = 1979, era = 4, yearOfEra = 379, dayOfYear = 306 and
    // dayOfEra = 138732. Then 4 × 146097 + 138732 = 723120, and subtracting the constant gives 0.
    return era * 146097 + dayOfEra - kDaysFrom0000To1980;
}

} // namespace

std::int64_t ModifiedTimeKey(const EntrySet& set) {
    const std::uint32_t stamp = set.modifiedTimestamp;
    // The timestamp packs the year, month, day, hour, minute and two-second count into bit fields.
    // Month and day are clamped so that a zero or oversized field still yields a date. Hour and
    // minute are not clamped.
    const unsigned month = std::clamp((stamp >> 21) & 0x0Fu, 1u, 12u);
    const unsigned day = std::clamp((stamp >> 16) & 0x1Fu, 1u, 31u);
    const std::int64_t days = DaysSince1980(kYearBase + (stamp >> 25), month, day);
    const std::int64_t seconds = days * 86400 + std::int64_t{(stamp >> 11) & 0x1Fu} * 3600 +
                                 std::int64_t{(stamp >> 5) & 0x3Fu} * 60 +
                                 std::int64_t{stamp & 0x1Fu} * 2;
    // Seconds are turned into 10 ms steps, and the extra 10 ms count is capped at kMax10msSteps.
    std::int64_t steps = seconds * 100 + std::min(set.modified10ms, kMax10msSteps);
    if (set.modifiedUtcOffset & kUtcOffsetValid) {
        // Seven-bit two's complement: 0x40 and above are west of UTC.
        const int offsetSteps = (set.modifiedUtcOffset & 0x3F) - (set.modifiedUtcOffset & 0x40);
        // The low bits 0x7C give 60 − 64 = −4 steps. Subtracting a negative offset moves a local
        // time west of UTC forward to UTC.
        steps -= std::int64_t{offsetSteps} * kUtcOffsetStepMinutes * 60 * 100;
    }
    return steps;
}

std::string TimestampDate(std::uint32_t timestamp) {
    // The fields are shown as stored, with no clamping, so a zero month prints as 00.
    const unsigned year = kYearBase + (timestamp >> 25);
    const unsigned month = (timestamp >> 21) & 0x0F;
    const unsigned day = (timestamp >> 16) & 0x1F;
    return std::to_string(year) + "/" + TwoDigits(month) + "/" + TwoDigits(day);
}

std::string TimestampTime(std::uint32_t timestamp) {
    // The two-second field is not shown.
    const unsigned hour = (timestamp >> 11) & 0x1F;
    const unsigned minute = (timestamp >> 5) & 0x3F;
    return TwoDigits(hour) + ":" + TwoDigits(minute);
}

} // namespace exfat
