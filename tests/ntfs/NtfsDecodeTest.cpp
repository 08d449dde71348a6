// The pure NTFS decoders: data runs, boot sector, fixup, attribute walk and names, LZNT1.
#include "ntfs/Lznt1.h"
#include "ntfs/MftRecord.h"
#include "ntfs/Unit0NTFS.h"
#include "tests/ntfs/MftRecordBuilder.h"
#include "volume/Unit0.h"

#include <gtest/gtest.h>

using ntfs_test::Put;
using ntfs_test::RecordBuilder;

namespace {

// ---- Data runs ----------------------------------------------------------------------------

struct RunCase {
    const char* name;
    // The raw run list. Each run starts with a header byte: its low nibble gives the width of the
    // length field and its high nibble the width of the signed offset field. A zero header ends
    // the list.
    std::vector<std::uint8_t> bytes;
    std::vector<DataRun> runs;
    // The value DecodeDataRuns should return. It is true only when the list reaches a zero header
    // with every run readable. The runs decoded before the damage are still expected in `runs`.
    bool complete;
};

// Lets gtest name a failing case by its name instead of printing its byte vectors.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

DataRun Real(std::int64_t start, std::int64_t count) {
    return {start, count, false};
}
// Start stays 0 because the test never compares the startCluster of a sparse run.
DataRun Hole(std::int64_t count) {
    return {0, count, true};
}

class DecodeDataRunsTest : public ::testing::TestWithParam<RunCase> {};

// Checks the runs decoded before the point of damage as well as the return value.
TEST_P(DecodeDataRunsTest, DecodesRunsAndStopsAtDamage) {
    const auto& param = GetParam();
    std::vector<DataRun> runs;
    // Decoding starts at offset 0 of the bytes. Either way, `runs` keeps whatever was decoded up
    // to the stop.
    EXPECT_EQ(DecodeDataRuns(param.bytes, 0, runs), param.complete);
    ASSERT_EQ(runs.size(), param.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].sparse, param.runs[i].sparse) << "run " << i;
        EXPECT_EQ(runs[i].clusterCount, param.runs[i].clusterCount) << "run " << i;
        // A hole has no place on disk, so only real runs are checked for their start.
        if (!runs[i].sparse) {
            EXPECT_EQ(runs[i].startCluster, param.runs[i].startCluster) << "run " << i;
        }
    }
}

// Each offset after the first is relative to the previous start. In two_runs_relative, 0x21 reads
// length 0x40 = 64 and offset 0x1000 = 4096; then 0x11 reads length 16 and offset 0xF0 = -16,
// giving 4080. In the sparse case, header 0x01 has no offset field, so it is a 32-cluster hole,
// and the next run stays relative to 4096: 4096 + 16 = 4112. negative_start_cluster fails because
// 0 - 5 lies below cluster 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeDataRunsTest,
    ::testing::Values(
        RunCase{"two_runs_relative",
                {0x21, 0x40, 0x00, 0x10, 0x11, 0x10, 0xF0, 0x00},
                {Real(4096, 64), Real(4080, 16)},
                true},
        RunCase{"three_byte_negative",
                {0x21, 0x10, 0x00, 0x10, 0x31, 0x05, 0xE1, 0xFF, 0xFF, 0x00},
                {Real(4096, 16), Real(4065, 5)},
                true},
        RunCase{"two_byte_most_negative",
                {0x31, 0x01, 0x00, 0x00, 0x01, 0x21, 0x02, 0x00, 0x80, 0x00},
                {Real(65536, 1), Real(32768, 2)},
                true},
        RunCase{"five_byte_negative",
                {0x51, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x51, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF,
                 0x00},
                {Real(std::int64_t{2} << 32, 1), Real(std::int64_t{1} << 32, 1)},
                true},
        RunCase{"sparse_run_is_a_hole_and_decoding_goes_on",
                {0x21, 0x10, 0x00, 0x10, 0x01, 0x20, 0x11, 0x08, 0x10, 0x00},
                {Real(4096, 16), Hole(32), Real(4112, 8)},
                true},
        RunCase{"length_field_wider_than_8", {0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0}, {}, false},
        RunCase{"offset_field_wider_than_8",
                {0x11, 0x01, 0x05, 0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
                {Real(5, 1)},
                false},
        RunCase{"no_length_field", {0x11, 0x01, 0x05, 0x10, 0x05, 0x00}, {Real(5, 1)}, false},
        RunCase{"zero_length", {0x11, 0x00, 0x05, 0x00}, {}, false},
        RunCase{"run_past_the_bytes", {0x21, 0x40, 0x00}, {}, false},
        RunCase{"no_terminator", {0x11, 0x01, 0x05}, {Real(5, 1)}, false},
        RunCase{"negative_start_cluster", {0x11, 0x01, 0xFB, 0x00}, {}, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Boot sector --------------------------------------------------------------------------

struct BootCase {
    const char* name;
    unsigned bytesPerSector;
    // Stored as it is at 0x0D. two_mb_clusters expects 0xF4 to read as 2^12 = 4096 sectors, which
    // is 2 MB at 512 bytes; 0xF3 (4 MB) is refused.
    std::uint8_t sectorsPerClusterByte;
    std::uint64_t mftCluster;
    // The byte at 0x40. A positive value counts clusters per record; a negative one gives 2 to the
    // power of its negation in bytes, so 0xF6 = -10 gives 1024 and 0xF4 = -12 gives 4096.
    std::uint8_t clustersPerRecordByte;
    bool valid;
    // Expected decoded values, checked only when valid is true.
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t recordBytes = 0;
};

void PrintTo(const BootCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeNtfsBootTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(DecodeNtfsBootTest, DecodesWithinLimits) {
    const auto& param = GetParam();
    // A zeroed 512-byte sector with only the four tested fields set at their boot-sector offsets.
    // It stays 512 bytes even when bytesPerSector claims another size.
    std::vector<std::uint8_t> sector(512, 0);
    Put(sector, 0x0B, param.bytesPerSector, 2);
    sector[0x0D] = param.sectorsPerClusterByte;
    Put(sector, 0x30, param.mftCluster, 8);
    sector[0x40] = param.clustersPerRecordByte;
    const auto fields = DecodeNtfsBoot(sector);
    // An invalid sector must give no fields at all.
    ASSERT_EQ(fields.has_value(), param.valid);
    if (!param.valid)
        return;
    EXPECT_EQ(fields->bytesPerSector, param.bytesPerSector);
    EXPECT_EQ(fields->sectorsPerCluster, param.sectorsPerCluster);
    EXPECT_EQ(fields->mftCluster, param.mftCluster);
    EXPECT_EQ(fields->recordBytes, param.recordBytes);
}

// Together the cases allow sectors of 512 to 4096 bytes, power-of-two clusters of at most 2 MB, a
// nonzero MFT cluster and records of 1024 to 4096 bytes. record_two_clusters_of_4096 asks for 2 x
// 8 x 512 = 8192 bytes, and 0x80 asks for a shift of 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeNtfsBootTest,
    ::testing::Values(BootCase{"usual", 512, 8, 786432, 0xF6, true, 8, 1024},
                      BootCase{"sector_4096_cluster_64k", 4096, 16, 4, 0xF4, true, 16, 4096},
                      BootCase{"record_in_clusters", 512, 2, 4, 0x01, true, 2, 1024},
                      BootCase{"two_mb_clusters", 512, 0xF4, 4, 0xF6, true, 4096, 1024},
                      BootCase{"clusters_above_2mb", 512, 0xF3, 4, 0xF6, false},
                      BootCase{"sectors_per_cluster_zero", 512, 0, 4, 0xF6, false},
                      BootCase{"sectors_per_cluster_not_power_of_two", 512, 3, 4, 0xF6, false},
                      BootCase{"sector_256", 256, 8, 4, 0xF6, false},
                      BootCase{"sector_8192", 8192, 1, 4, 0xF6, false},
                      BootCase{"sector_not_power_of_two", 1000, 8, 4, 0xF6, false},
                      BootCase{"mft_cluster_zero", 512, 8, 0, 0xF6, false},
                      BootCase{"record_size_zero", 512, 8, 4, 0x00, false},
                      BootCase{"record_256", 512, 8, 4, 0xF8, false},
                      BootCase{"record_8192", 512, 8, 4, 0xF3, false},
                      BootCase{"record_two_clusters_of_4096", 512, 8, 4, 0x02, false},
                      BootCase{"record_byte_most_negative", 512, 8, 4, 0x80, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Fixup --------------------------------------------------------------------------------

TEST(FixupTest, PutsTheArrayEntriesAtEachStrideEnd) {
    for (std::uint32_t size : {1024u, 4096u}) {
        const RecordBuilder builder(1, size);
        std::vector<std::uint8_t> record = builder.Build();
        ASSERT_TRUE(ApplyFixup(record)) << size;
        // The copy covers a 2-byte check value plus 2 bytes per 512-byte stride: 6 bytes for 1024
        // and 18 for 4096.
        std::vector<std::uint8_t> expected = builder.Plain();
        // The array keeps its check value and saved bytes; everything else reads as written.
        std::copy_n(record.begin() + RecordBuilder::kUsaOffset, 2 * (size / 512 + 1),
                    expected.begin() + RecordBuilder::kUsaOffset);
        EXPECT_EQ(record, expected) << size;
        // A second ApplyFixup must still succeed and change nothing, so callers need not track
        // whether a record was already fixed up.
        const auto once = record;
        ASSERT_TRUE(ApplyFixup(record));
        EXPECT_EQ(record, once) << "applying twice changes nothing";
    }
}

TEST(FixupTest, RefusesArraysThatDoNotFitTheRecord) {
    struct Damage {
        const char* name;
        std::size_t offset;
        std::uint16_t value;
    };
    // The count at 0x06 of 2 and of 5 sit either side of the 3 that a 1024-byte record needs. At
    // 0x04, offset 506 would run its 6 bytes to 512, over the first stride end they protect; 0x31
    // is odd; and 0 lies in the record header.
    for (const Damage& damage :
         {Damage{"count_too_small", 0x06, 2}, Damage{"count_too_large", 0x06, 5},
          Damage{"count_zero", 0x06, 0}, Damage{"array_past_first_stride", 0x04, 506},
          Damage{"array_odd", 0x04, 0x31}, Damage{"array_over_header", 0x04, 0}}) {
        std::vector<std::uint8_t> record = RecordBuilder(1).Build();
        Put(record, damage.offset, damage.value, 2);
        // A refused record must come back byte for byte, with no stride half restored.
        const auto before = record;
        EXPECT_FALSE(FixupFits(record)) << damage.name;
        EXPECT_FALSE(ApplyFixup(record)) << damage.name;
        EXPECT_EQ(record, before) << damage.name;
    }
    // A 700-byte, all-zero buffer is not a whole number of 512-byte strides and must be refused as
    // well.
    std::vector<std::uint8_t> shortRecord(700, 0);
    EXPECT_FALSE(ApplyFixup(shortRecord));
}

// ---- Attribute walk, names, data ----------------------------------------------------------

TEST(WalkAttributesTest, TakesTheLongNameOverTheDosNameInEitherOrder) {
    const auto longFirst = RecordBuilder(0)
                               .FileName(30, u"Long file name.txt", 1)
                               .FileName(30, u"LONGFI~1.TXT", 2)
                               .Plain();
    const auto dosFirst = RecordBuilder(0)
                              .FileName(30, u"LONGFI~1.TXT", 2)
                              .FileName(31, u"Long file name.txt", 0)
                              .Plain();
    const auto dosOnly = RecordBuilder(0).FileName(30, u"SHORT.TXT", 2).Plain();
    for (const auto* record : {&longFirst, &dosFirst}) {
        const auto attributes = WalkAttributes(*record, 0xA0);
        ASSERT_TRUE(attributes);
        EXPECT_EQ(ReadFileName(*record, attributes->fileName), "Long file name.txt");
    }
    // Parent 31 belongs only to the long name in dosFirst. This shows the parent is read from the
    // chosen name's attribute, not from the DOS one seen first.
    EXPECT_EQ(ReadParentRecord(dosFirst, WalkAttributes(dosFirst, 0xA0)->fileName), 31u);
    // With no long name, the DOS name is used rather than nothing.
    EXPECT_EQ(ReadFileName(dosOnly, WalkAttributes(dosOnly, 0xA0)->fileName), "SHORT.TXT");
}

TEST(WalkAttributesTest, DecodesUtf16NamesWithSurrogates) {
    // The second name holds an unpaired high surrogate, 0xD800.
    const auto record = RecordBuilder(0)
                            .FileName(5, u"Отчёт \U0001F600.doc")
                            .FileName(5, std::u16string(u"bad") + char16_t(0xD800) + u".txt", 0)
                            .Plain();
    const auto first = RecordBuilder(0).FileName(5, u"Отчёт \U0001F600.doc").Plain();
    EXPECT_EQ(ReadFileName(first, WalkAttributes(first, 0xA0)->fileName), "Отчёт 😀.doc");
    // For the record with both names the second one is expected, with its lone surrogate replaced
    // by U+FFFD. The pair in `first` decodes to a single four-byte UTF-8 character.
    EXPECT_EQ(ReadFileName(record, WalkAttributes(record, 0xA0)->fileName), "bad\uFFFD.txt");
}

TEST(WalkAttributesTest, TakesTheUnnamedDataStreamNotANamedOne) {
    // The sizes differ, 700 against 26, so sizeBytes shows which stream was taken.
    const std::vector<std::uint8_t> mainData(700, 'm');
    const std::vector<std::uint8_t> zone(26, 'z');
    // Both orders are tried, so keeping simply the first or the last data attribute would fail one
    // of them.
    for (bool namedFirst : {false, true}) {
        RecordBuilder builder(0);
        builder.FileName(5, u"download.exe");
        if (namedFirst)
            builder.ResidentData(zone, u"Zone.Identifier").ResidentData(mainData);
        else
            builder.ResidentData(mainData).ResidentData(zone, u"Zone.Identifier");
        const auto record = builder.Plain();
        const auto attributes = WalkAttributes(record, 0xA0);
        ASSERT_TRUE(attributes);
        const auto data = ReadDataAttribute(record, attributes->data);
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->resident);
        EXPECT_EQ(data->sizeBytes, 700u) << "named first: " << namedFirst;
    }
}

TEST(WalkAttributesTest, ReportsFoldersAndRejectsDamagedLengths) {
    const auto folder = RecordBuilder(3).FileName(5, u"docs").IndexRoot().Plain();
    // The IndexRoot attribute is what sets hasIndex.
    EXPECT_TRUE(WalkAttributes(folder, 0xA0)->hasIndex);

    RecordBuilder builder(0);
    builder.StandardInformation(1).FileName(5, u"a.txt");
    // The offset of FileName in `good`: the same builder holding only StandardInformation reports
    // where its next attribute would start.
    const std::size_t fileName = RecordBuilder(0).StandardInformation(1).NextAttribute();
    const auto good = builder.Plain();
    ASSERT_TRUE(WalkAttributes(good, 0xA0));
    struct Damage {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
    };
    // The attribute length sits 4 bytes into the attribute header. 0x14 is the record's
    // first-attribute offset: 1022 leaves no room for an attribute, and 4 points inside the
    // header.
    for (const Damage& damage : {Damage{"zero_attribute_length", fileName + 4, 0},
                                 Damage{"attribute_length_below_header", fileName + 4, 8},
                                 Damage{"attribute_past_record", fileName + 4, 4096},
                                 Damage{"first_attribute_past_record", 0x14, 1022},
                                 Damage{"first_attribute_in_header", 0x14, 4}}) {
        auto record = good;
        // The first-attribute offset is 2 bytes wide, the attribute length 4.
        Put(record, damage.offset, damage.value, damage.offset == 0x14 ? 2 : 4);
        EXPECT_FALSE(WalkAttributes(record, 0xA0)) << damage.name;
    }
}

TEST(WalkAttributesTest, NonResidentDataGivesSizeAndRuns) {
    // The global geometry is set to 1024-byte records here. It is reset at the end so later tests
    // start from a default VolumeGeometry.
    Geometry.BytesPerRecordMFT = 1024;
    const auto record = RecordBuilder(0)
                            .FileName(5, u"data.bin")
                            .NonResidentData(10000, {0x21, 0x03, 0x00, 0x10, 0x00})
                            .Build();
    // Loads into the global CurrentMftFile. The cluster reader returns an empty span for every
    // cluster, so only what the record itself holds is checked.
    const auto load = [](std::vector<std::uint8_t> bytes) {
        return LoadMftFile(bytes, 2, CurrentMftFile,
                           [](std::uint64_t) { return std::span<std::uint8_t>(); });
    };
    ASSERT_TRUE(load(record));
    EXPECT_FALSE(CurrentMftFile.Resident);
    EXPECT_EQ(CurrentMftFile.Size, 10000);
    ASSERT_EQ(CurrentMftFile.Runs.size(), 1u);
    EXPECT_EQ(CurrentMftFile.Runs[0].startCluster, 4096);
    EXPECT_EQ(CurrentMftFile.Runs[0].clusterCount, 3);
    EXPECT_TRUE(CurrentMftFile.RunsComplete);

    // A run list whose last run would reach past its attribute ends there as damaged.
    auto pastEnd = RecordBuilder(0)
                       .FileName(5, u"data.bin")
                       .NonResidentData(10000, {0x21, 0x03, 0x00, 0x10, 0x11, 0x01, 0x01, 0x44})
                       .Build();
    ASSERT_TRUE(load(pastEnd));
    // 0x11 0x01 0x01 adds one cluster at 4096 + 1 = 4097. Header 0x44 then wants 4 length and 4
    // offset bytes that the attribute does not hold, so decoding stops after two runs.
    EXPECT_EQ(CurrentMftFile.Runs.size(), 2u);
    EXPECT_FALSE(CurrentMftFile.RunsComplete);

    // A record whose update sequence does not fit is damaged: no data.
    Put(pastEnd, 0x06, 0, 2);
    // Zeroing the update sequence count at 0x06, as in count_zero, makes the load fail and leaves
    // Size at 0.
    EXPECT_FALSE(load(pastEnd));
    EXPECT_EQ(CurrentMftFile.Size, 0);
    Geometry = VolumeGeometry{};
}

// ---- LZNT1 --------------------------------------------------------------------------------

// A compressed chunk made of items: a literal byte, or a back reference (offset, length).
struct Item {
    // A reference's offset counts back from the current output position. Its length must be at
    // least 3, since the token stores length - 3.
    bool reference = false;
    std::uint8_t literal = 0;
    unsigned offset = 0;
    unsigned length = 0;
};

// Encodes the items as one compressed LZNT1 chunk. A flag byte precedes every group of eight
// items, with bit i set when item i of the group is a reference. A literal takes one byte and a
// reference a 2-byte little-endian token.
std::vector<std::uint8_t> CompressedChunk(const std::vector<Item>& items) {
    std::vector<std::uint8_t> data;
    std::size_t position = 0; // uncompressed position in the chunk
    for (std::size_t group = 0; group < items.size(); group += 8) {
        const std::size_t flagAt = data.size();
        data.push_back(0);
        for (std::size_t i = group; i < std::min(items.size(), group + 8); ++i) {
            const Item& item = items[i];
            if (!item.reference) {
                data.push_back(item.literal);
                ++position;
                continue;
            }
            data[flagAt] |= static_cast<std::uint8_t>(1u << (i - group));
            // The split moves with the output position: 12 length bits while position - 1 is below
            // 16, then one bit fewer each time it halves past that. At position 40, p goes 39, 19,
            // 9, giving 10 length bits and 6 offset bits.
            unsigned lengthBits = 12;
            // (A reference at position 0 is damage the decoder must refuse.)
            for (std::size_t p = position == 0 ? 0 : position - 1; p >= 0x10; p >>= 1)
                --lengthBits;
            // For offset 3 and length 9 at position 3: (3 - 1) << 12 | 6 = 0x2006.
            const unsigned token = (item.offset - 1) << lengthBits | (item.length - 3);
            data.push_back(static_cast<std::uint8_t>(token));
            data.push_back(static_cast<std::uint8_t>(token >> 8));
            position += item.length;
        }
    }
    // 0xB000 sets the compressed flag, and the low 12 bits hold the chunk's total size with header
    // minus 3. For "abc" plus one reference, the flag, 3 literals and the token make 6 bytes, so
    // the header is 0xB000 | 5.
    const auto header = static_cast<std::uint16_t>(0xB000 | (data.size() + 2 - 3));
    data.insert(data.begin(),
                {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8)});
    return data;
}

std::vector<Item> Literals(const std::string& text) {
    std::vector<Item> items;
    for (char c : text)
        items.push_back({false, static_cast<std::uint8_t>(c), 0, 0});
    return items;
}

TEST(Lznt1Test, DecodesLiteralsAndBackReferences) {
    auto items = Literals("abc");
    // Offset 3 reaches into bytes this same reference is still writing, so its 9 bytes repeat
    // "abc" three times.
    items.push_back({true, 0, 3, 9}); // overlapping copy
    auto far = Literals("0123456789ABCDEFGHIJ0123456789abcdefghij");
    far.push_back({true, 0, 40, 5}); // at position 40 the offset takes 6 bits
    const auto first = CompressedChunk(items);
    const auto second = CompressedChunk(far);
    std::vector<std::uint8_t> input = first;
    input.insert(input.end(), second.begin(), second.end());
    // A zero header ends the chunks before the unit is full.
    input.insert(input.end(), {0, 0}); // end of the unit's data

    // Room for four chunks of 4096 decoded bytes. Each chunk's output starts at the next multiple
    // of 4096, so the second chunk's text lands at 4096.
    std::vector<std::uint8_t> unit(16384, 0);
    ASSERT_TRUE(Lznt1Decompress(input, unit));
    EXPECT_EQ(std::string(unit.begin(), unit.begin() + 12), "abcabcabcabc");
    EXPECT_EQ(unit[12], 0) << "a short chunk leaves zeros up to the next chunk";
    EXPECT_EQ(std::string(unit.begin() + 4096, unit.begin() + 4096 + 45),
              "0123456789ABCDEFGHIJ0123456789abcdefghij01234");
}

TEST(Lznt1Test, CopiesUncompressedChunks) {
    // Header 0x3FFF has its top bit clear, marking an uncompressed chunk. Its size, 0xFFF + 3 =
    // 4098, covers the header and 4096 raw bytes.
    std::vector<std::uint8_t> input{0xFF, 0x3F};
    for (int i = 0; i < 4096; ++i)
        input.push_back(static_cast<std::uint8_t>(i * 7));
    std::vector<std::uint8_t> unit(8192, 0);
    ASSERT_TRUE(Lznt1Decompress(input, unit));
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(unit[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i * 7)) << i;
}

TEST(Lznt1Test, RejectsDamageWithoutReadingOutside) {
    // The damaged inputs are a reference at output position 0, and offset 2 at position 1, which
    // reaches before the start. There is also a header claiming 3 bytes more than remain, and
    // three chunks for an 8192-byte unit that holds two.
    auto startsWithReference = CompressedChunk({{true, 0, 1, 3}});
    auto referenceBeforeStart = CompressedChunk({{false, 'a', 0, 0}, {true, 0, 2, 3}});
    auto chunkPastInput = CompressedChunk(Literals("abcdef"));
    chunkPastInput.resize(chunkPastInput.size() - 3);
    std::vector<std::uint8_t> tooManyChunks;
    for (int i = 0; i < 3; ++i) {
        const auto chunk = CompressedChunk(Literals("x"));
        tooManyChunks.insert(tooManyChunks.end(), chunk.begin(), chunk.end());
    }
    for (const auto* input :
         {&startsWithReference, &referenceBeforeStart, &chunkPastInput, &tooManyChunks}) {
        std::vector<std::uint8_t> unit(8192, 0);
        EXPECT_FALSE(Lznt1Decompress(*input, unit));
    }
    // A run of references that would write past the unit stops at its end.
    auto items = Literals("a");
    for (int i = 0; i < 40; ++i)
        items.push_back({true, 0, 1, 18});
    const auto longChunk = CompressedChunk(items);
    std::vector<std::uint8_t> unit(512, 0);
    EXPECT_FALSE(Lznt1Decompress(longChunk, unit));
}

} // namespace
