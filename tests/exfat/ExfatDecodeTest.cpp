// The pure exFAT decoders on bytes built here: boot sector checks, the boot checksum, entry sets
// (deleted, damaged, cut short), the name hash through the up-case table, bitmap and FAT values.
#include "exfat/ExfatDecode.h"
#include "exfat/ExfatLayout.h"
#include "volume/Endian.h"

#include <gtest/gtest.h>

#include <functional>

using namespace exfat;
using namespace exfat_layout;

namespace {

// A valid main boot sector: 512-byte sectors, 8 sectors a cluster, 1000 clusters.
std::vector<std::uint8_t> BootSector() {
    // The sector is built from zeros so that every field not set here, including the area that
    // must stay zero, is zero.
    std::vector<std::uint8_t> sector(512, 0);
    sector[0] = 0xEB;
    sector[1] = 0x76;
    sector[2] = 0x90;
    std::copy_n("EXFAT   ", 8, sector.begin() + 3);
    // The heap starts at sector 256 and holds 1000 clusters of 8 sectors, so it ends at 256 + 8000
    // = 8256, inside the 9000-sector volume.
    PutLe32(sector, kVolumeLengthOffset, 9000);
    // The FAT covers sectors 128 to 135, below the heap at 256; 8 sectors hold 4096 bytes, enough
    // for 1002 four-byte entries (4008 bytes).
    PutLe32(sector, kFatOffsetOffset, 128);
    PutLe32(sector, kFatLengthOffset, 8);
    PutLe32(sector, kClusterHeapOffsetOffset, 256);
    PutLe32(sector, kClusterCountOffset, 1000);
    // The root is at cluster 4, inside the valid data clusters 2 to 1001.
    PutLe32(sector, kRootClusterOffset, 4);
    // A shift of 9 means 512-byte sectors, and a cluster shift of 3 means 8 sectors per cluster.
    sector[kBytesPerSectorShiftOffset] = 9;
    sector[kSectorsPerClusterShiftOffset] = 3;
    sector[kNumberOfFatsOffset] = 1;
    PutLe16(sector, kBootSignatureOffset, kBootSignature);
    return sector;
}

// Pairs a case name with a change that makes the valid sector invalid.
struct BootCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
};

class BadBootSector : public ::testing::TestWithParam<BootCase> {};

TEST_P(BadBootSector, IsRefused) {
    auto sector = BootSector();
    // Checking the sector first shows that the damage alone causes the refusal.
    ASSERT_TRUE(DecodeBootSector(sector));
    GetParam().damage(sector);
    EXPECT_FALSE(DecodeBootSector(sector));
}

// Each case breaks exactly one rule; the last lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadBootSector,
    ::testing::Values(
        BootCase{"Name", [](auto& s) { s[3] = 'N'; }},
        BootCase{"Signature", [](auto& s) { s[511] = 0; }},
        BootCase{"FatBpbAreaNotZero", [](auto& s) { s[13] = 1; }},
        BootCase{"SectorShiftTooSmall", [](auto& s) { s[kBytesPerSectorShiftOffset] = 8; }},
        BootCase{"SectorShiftTooLarge", [](auto& s) { s[kBytesPerSectorShiftOffset] = 13; }},
        BootCase{"ClusterOver32MiB", [](auto& s) { s[kSectorsPerClusterShiftOffset] = 17; }},
        BootCase{"NoFat", [](auto& s) { s[kNumberOfFatsOffset] = 0; }},
        BootCase{"ThreeFats", [](auto& s) { s[kNumberOfFatsOffset] = 3; }},
        BootCase{"FatTooShortForClusters", [](auto& s) { PutLe32(s, kFatLengthOffset, 7); }},
        BootCase{"HeapOverlapsFat", [](auto& s) { PutLe32(s, kClusterHeapOffsetOffset, 130); }},
        BootCase{"HeapPastVolumeEnd", [](auto& s) { PutLe32(s, kVolumeLengthOffset, 8255); }},
        BootCase{"RootClusterPastLast", [](auto& s) { PutLe32(s, kRootClusterOffset, 1002); }},
        BootCase{"RootClusterReserved", [](auto& s) { PutLe32(s, kRootClusterOffset, 1); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Changing the volume flags and percent-in-use bytes must keep the checksum the same, while
// changing a byte in sector 10 must alter it.
TEST(ExfatBoot, ChecksumLeavesOutFlagsAndPercentInUse) {
    std::vector<std::uint8_t> region(12 * 512, 0);
    const auto boot = BootSector();
    std::copy(boot.begin(), boot.end(), region.begin());
    const auto checksum = BootChecksum(region, 512);
    ASSERT_TRUE(checksum);
    region[kVolumeFlagsOffset] ^= 0xFF;
    region[kVolumeFlagsOffset + 1] ^= 0xFF;
    region[kPercentInUseOffset] = 55;
    EXPECT_EQ(BootChecksum(region, 512), checksum);
    region[10 * 512 + 7] ^= 1; // the last checksummed sector counts
    EXPECT_NE(BootChecksum(region, 512), checksum);
    region[11 * 512] ^= 1; // the checksum sector itself does not
    // A region one byte short of 11 sectors gives no checksum at all.
    EXPECT_FALSE(BootChecksum(std::span(region).first(11 * 512 - 1), 512));

    std::vector<std::uint8_t> checksumSector(512);
    // Every 4-byte slot of the checksum sector repeats the checksum; zeroing byte 508, in the last
    // slot, is enough for the check to fail.
    for (std::size_t i = 0; i < 512; i += 4)
        PutLe32(checksumSector, i, 0x12345678);
    EXPECT_TRUE(ChecksumSectorHolds(checksumSector, 0x12345678));
    checksumSector[508] = 0;
    EXPECT_FALSE(ChecksumSectorHolds(checksumSector, 0x12345678));
}

// An entry set of `name` (ASCII) with correct checksum and name hash.
std::vector<std::uint8_t> EntrySetBytes(const std::u16string& name, std::uint32_t firstCluster,
                                        std::uint64_t length, bool noFatChain = true) {
    // Each name entry holds 15 characters, rounded up: the 41-character kLongName needs 3 entries,
    // so the set has 5 entries in all.
    const std::size_t nameEntries = (name.size() + 14) / 15;
    std::vector<std::uint8_t> set((2 + nameEntries) * kEntryBytes, 0);
    set[0] = kTypeFile;
    set[kSecondaryCountOffset] = static_cast<std::uint8_t>(1 + nameEntries);
    PutLe16(set, kAttributesOffset, kAttrArchive);
    // Encodes 2025/03/07 14:05:00, since the year field counts from 1980 (45 + 1980 = 2025).
    PutLe32(set, kModifiedTimestampOffset,
            (45u << 25) | (3u << 21) | (7u << 16) | (14u << 11) | (5u << 5));
    set[kEntryBytes] = kTypeStream;
    set[kEntryBytes + kStreamFlagsOffset] =
        kFlagAllocationPossible | (noFatChain ? kFlagNoFatChain : 0);
    set[kEntryBytes + kNameLengthOffset] = static_cast<std::uint8_t>(name.size());
    // The hash is computed with the ASCII-only up-case table, the same table Decode uses, so the
    // set decodes with a matching hash.
    PutLe16(set, kEntryBytes + kNameHashOffset, NameHash(name, UpcaseTable::AsciiOnly()));
    PutLe32(set, kEntryBytes + kValidDataLengthOffset, static_cast<std::uint32_t>(length));
    PutLe32(set, kEntryBytes + kFirstClusterOffset, firstCluster);
    PutLe32(set, kEntryBytes + kDataLengthOffset, static_cast<std::uint32_t>(length));
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::size_t entry = (2 + i / 15) * kEntryBytes;
        set[entry] = kTypeFileName;
        PutLe16(set, entry + kFileNameOffset + 2 * (i % 15), name[i]);
    }
    for (std::size_t n = 0; n < nameEntries; ++n)
        set[(2 + n) * kEntryBytes] = kTypeFileName;
    // The checksum is computed last, after every other byte is final.
    PutLe16(set, kSetChecksumOffset, SetChecksum(set));
    return set;
}

// Clears the in-use bit in the type byte of each entry, which turns a live set into a deleted one.
void ClearInUse(std::vector<std::uint8_t>& set) {
    for (std::size_t offset = 0; offset < set.size(); offset += kEntryBytes)
        set[offset] &= static_cast<std::uint8_t>(~kInUseBit);
}

// A 1 GiB volume, so any length of 4 GiB or more is past its end.
constexpr std::uint64_t kVolumeBytes = 1u << 30;
const std::u16string kLongName = u"a name of more than thirty characters.txt";

std::optional<EntrySet> Decode(const std::vector<std::uint8_t>& bytes, std::size_t offset = 0) {
    return DecodeEntrySet(bytes, offset, UpcaseTable::AsciiOnly(), kVolumeBytes);
}

// Apart from inUse, each decoded field of the deleted set must match the live set built with a FAT
// chain.
TEST(ExfatEntrySet, DeletedSetKeepsEverythingButTheInUseBits) {
    auto set = EntrySetBytes(kLongName, 77, 123456, false);
    const auto live = Decode(set);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->inUse);
    ClearInUse(set);
    const auto deleted = Decode(set);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(deleted->inUse);
    EXPECT_TRUE(deleted->checksumMatches);
    EXPECT_TRUE(deleted->nameHashMatches);
    EXPECT_EQ(deleted->name, kLongName);
    EXPECT_EQ(deleted->entryCount, 5);
    EXPECT_EQ(deleted->firstCluster, 77u);
    EXPECT_EQ(deleted->dataLength, 123456u);
    EXPECT_FALSE(deleted->noFatChain);
    EXPECT_EQ(TimestampDate(deleted->modifiedTimestamp), "2025/03/07");
    EXPECT_EQ(TimestampTime(deleted->modifiedTimestamp), "14:05");
}

struct SetCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    bool accepted;
};

class EntrySetDamage : public ::testing::TestWithParam<SetCase> {};

// Each case begins from a valid deleted set, so the single change decides whether the set is
// accepted.
TEST_P(EntrySetDamage, GarbageIsToldFromDamage) {
    auto set = EntrySetBytes(kLongName, 77, 5000);
    ClearInUse(set);
    GetParam().change(set);
    EXPECT_EQ(Decode(set).has_value(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntrySetDamage,
    ::testing::Values(
        // One check failing is damage, both failing is garbage.
        SetCase{"ChecksumOnlyFails", [](auto& s) { s[kAttributesOffset] ^= 1; }, true},
        SetCase{"NameHashOnlyFails",
                [](auto& s) {
                    // The name hash is spoiled and the checksum recomputed, so only the hash check
                    // fails.
                    s[kEntryBytes + kNameHashOffset] ^= 1;
                    PutLe16(s, kSetChecksumOffset, SetChecksum(s));
                },
                true},
        SetCase{"BothFail", [](auto& s) { s[2 * kEntryBytes + kFileNameOffset] ^= 1; }, false},
        SetCase{"OneEntryStillInUse", [](auto& s) { s[kEntryBytes] |= kInUseBit; }, false},
        SetCase{"NoStreamEntry", [](auto& s) { s[kEntryBytes] = 0x41; }, false},
        SetCase{"TooFewSecondaries", [](auto& s) { s[kSecondaryCountOffset] = 1; }, false},
        SetCase{"TooManySecondaries", [](auto& s) { s[kSecondaryCountOffset] = 19; }, false},
        SetCase{"NameLongerThanItsEntries",
                [](auto& s) { s[kEntryBytes + kNameLengthOffset] = 46; }, false},
        SetCase{"ZeroNameLength", [](auto& s) { s[kEntryBytes + kNameLengthOffset] = 0; }, false},
        SetCase{"LengthPastVolume",
                [](auto& s) { PutLe32(s, kEntryBytes + kDataLengthOffset + 4, 1); }, false},
        SetCase{"ValidLengthPastLength",
                [](auto& s) { PutLe32(s, kEntryBytes + kValidDataLengthOffset, 5001); }, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A set missing its last entry, one starting at offset 16 (not on an entry boundary), and offsets
// at or past the end all decode to nothing.
TEST(ExfatEntrySet, CutShortOrMisalignedGivesNothing) {
    auto set = EntrySetBytes(kLongName, 77, 5000);
    EXPECT_FALSE(Decode(std::vector<std::uint8_t>(set.begin(), set.end() - kEntryBytes)));
    std::vector<std::uint8_t> shifted(16, 0);
    shifted.insert(shifted.end(), set.begin(), set.end());
    EXPECT_FALSE(Decode(shifted, 16));
    EXPECT_FALSE(Decode(set, set.size()));
    EXPECT_FALSE(Decode(set, set.size() + 64));
}

TEST(ExfatNames, HashIgnoresCaseThroughTheUpcaseTable) {
    // A compressed table: identity up to 'a', capitals for a … z, then identity again.
    std::vector<std::uint8_t> table;
    const auto put = [&table](char16_t unit) {
        table.push_back(static_cast<std::uint8_t>(unit));
        table.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    // 0xFFFF followed by a count marks a run of characters that map to themselves: 0x0000 to
    // 0x0060, the 97 units before 'a'.
    put(0xFFFF);
    put(u'a');
    // The next 26 values map 'a' to 'z' onto 'A' to 'Z'.
    for (char16_t c = u'a'; c <= u'z'; ++c)
        put(static_cast<char16_t>(c - 32));
    put(0xFFFF);
    // A second run covers 0x007B to 0x042F, so the following value lands at index 0x0430.
    put(0x0430 - (u'z' + 1));
    put(0x0410); // U+0430 (Cyrillic a) up-cases to U+0410
    const UpcaseTable upcase = UpcaseTable::Decode(table);
    EXPECT_EQ(upcase.Upper(u'q'), u'Q');
    EXPECT_EQ(upcase.Upper(u'@'), u'@');
    EXPECT_EQ(upcase.Upper(0x0123), 0x0123);
    EXPECT_EQ(upcase.Upper(0x0430), 0x0410);
    // The table ends at index 0x0430, so higher units map to themselves.
    EXPECT_EQ(upcase.Upper(0xFFFE), 0xFFFE); // past the table's end
    EXPECT_EQ(NameHash(u"Report.txt", upcase), NameHash(u"REPORT.TXT", upcase));
    EXPECT_NE(NameHash(u"Report.txt", upcase), NameHash(u"Report.txu", upcase));
    EXPECT_EQ(NameHash(u"\u0430", upcase), NameHash(u"\u0410", upcase));
    // Without the Cyrillic mapping, the two letters hash differently.
    EXPECT_NE(NameHash(u"\u0430", UpcaseTable::AsciiOnly()),
              NameHash(u"\u0410", UpcaseTable::AsciiOnly()));
}

TEST(ExfatClusters, BitmapAndFatValues) {
    // Bit n - 2 stands for cluster n: 0b101 marks clusters 2 and 4, and 0x80 (bit 15) marks
    // cluster 17.
    const std::vector<std::uint8_t> bitmap{0b0000'0101, 0x80};
    EXPECT_TRUE(BitmapShowsUsed(bitmap, 2));
    EXPECT_FALSE(BitmapShowsUsed(bitmap, 3));
    EXPECT_TRUE(BitmapShowsUsed(bitmap, 4));
    EXPECT_TRUE(BitmapShowsUsed(bitmap, 17));
    EXPECT_FALSE(BitmapShowsUsed(bitmap, 16));
    // Cluster 18 would be bit 16, beyond the 16 bits given, and counts as used.
    EXPECT_TRUE(BitmapShowsUsed(bitmap, 18)); // outside the bitmap
    EXPECT_TRUE(BitmapShowsUsed(bitmap, 1));  // no data cluster

    // Values from 2 up to the second argument are followed; 0, 1, anything above it, the bad mark
    // and the end mark end the chain.
    EXPECT_EQ(NextCluster(5, 100), 5u);
    EXPECT_EQ(NextCluster(100, 100), 100u);
    for (const std::uint32_t end : {0u, 1u, 101u, kBadCluster, kEndOfChain})
        EXPECT_FALSE(NextCluster(end, 100)) << end;
}

// The key counts 10 ms steps since 1980-01-01 00:00 UTC, after the UTC offset is applied.
TEST(ExfatTimes, WrittenOrderKeyCountsTenMillisecondStepsInUtc) {
    // DOS timestamp: year-1980 << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | s/2.
    const auto stamp = [](unsigned year, unsigned month, unsigned day, unsigned hour,
                          unsigned minute, unsigned seconds) {
        return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 |
               seconds / 2;
    };
    struct Case {
        std::uint32_t timestamp;
        std::uint8_t tenMs;
        std::uint8_t utcOffset;
        std::int64_t key;
    };
    // One day is 86400 seconds, or 8640000 steps of 10 ms.
    constexpr std::int64_t kDay = 86400 * 100;
    // 1980 is a leap year, so March 1 is 31 + 29 = 60 days in; a 2-second stamp plus 99 steps
    // gives 200 + 99 = 299.
    const Case cases[] = {
        {stamp(1980, 1, 1, 0, 0, 0), 0, 0, 0},
        {stamp(1980, 1, 1, 0, 0, 2), 99, 0, 299},      // 2 s + 0.99 s
        {stamp(1980, 3, 1, 0, 0, 0), 0, 0, 60 * kDay}, // past a leap day
        {stamp(2026, 12, 16, 8, 30, 0), 0, 0, 17151 * kDay + (8 * 3600 + 30 * 60) * 100},
        // +1 h (four 15-minute steps east of UTC): an hour earlier in UTC.
        {stamp(1980, 1, 2, 1, 0, 0), 0, 0x80 | 4, kDay},
        // -30 min (seven-bit -2, west): half an hour later in UTC.
        {stamp(1980, 1, 2, 0, 0, 0), 0, 0x80 | 0x7E, kDay + 1800 * 100},
        // An offset not marked valid is not applied; 10 ms steps past 199 are clamped.
        {stamp(1980, 1, 2, 0, 0, 0), 250, 0x04, kDay + 199},
    };
    // Only the three modified-time fields are set; the key is computed from them alone.
    for (const Case& c : cases) {
        exfat::EntrySet set;
        set.modifiedTimestamp = c.timestamp;
        set.modified10ms = c.tenMs;
        set.modifiedUtcOffset = c.utcOffset;
        EXPECT_EQ(exfat::ModifiedTimeKey(set), c.key) << std::hex << c.timestamp;
    }
}

} // namespace
