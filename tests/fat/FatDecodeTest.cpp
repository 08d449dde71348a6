// Pure FAT decoders on bytes built in code: FAT entries and chains, directory entries and long
// names, live folder names, record texts, entry removal, the directory test, preview text.
#include "fat/FatDirectory.h"
#include "fat/FatLayout.h"
#include "fat/FatListing.h"
#include "fat/FatPreview.h"
#include "fat/FatRestore.h"
#include "fat/FatSearch.h"
#include "fat/FatText.h"
#include "fat/FatWipe.h"
#include "fat/FoundRecord.h"
#include "fat/FreeSpaceAnalysis.h"
#include "fat/Unit0FAT.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 32-byte short entry.
Bytes ShortEntry(const std::string& name11, std::uint8_t attributes, std::uint32_t cluster,
                 std::uint32_t size, std::uint16_t date = 0, std::uint16_t time = 0) {
    // Builds the 32-byte entry little-endian: name in bytes 0-10, attributes at 11, cluster high
    // word at 20-21, time at 22-23, date at 24-25, cluster low word at 26-27 and size at 28-31.
    // For example, cluster 0x00012345 puts 0x45, 0x23 at 26-27 and 0x01, 0x00 at 20-21. `name11`
    // is copied without a length check, so callers pass exactly 11 characters.
    Bytes entry(32, 0);
    std::copy(name11.begin(), name11.end(), entry.begin());
    entry[11] = attributes;
    entry[20] = static_cast<std::uint8_t>(cluster >> 16);
    entry[21] = static_cast<std::uint8_t>(cluster >> 24);
    entry[22] = static_cast<std::uint8_t>(time);
    entry[23] = static_cast<std::uint8_t>(time >> 8);
    entry[24] = static_cast<std::uint8_t>(date);
    entry[25] = static_cast<std::uint8_t>(date >> 8);
    entry[26] = static_cast<std::uint8_t>(cluster);
    entry[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i)
        entry[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return entry;
}

// The long-name entries of `name` in disk order (last piece first), with the first byte of
// each set to `firstByte` (0xE5 for a deleted file).
std::vector<Bytes> LongNameEntries(const std::u16string& name, std::uint8_t firstByte) {
    // Pads the name as an entry stores it: one 0 terminator only when the length is not a multiple
    // of 13, then 0xFFFF up to the next multiple. For example, "notes" (5 units) becomes 5 + 1 + 7
    // = 13 units, one entry, and "Report 2005.doc" (15 units) becomes 15 + 1 + 10 = 26 units, two
    // entries.
    std::u16string units = name;
    if (units.size() % 13 != 0)
        units.push_back(0);
    while (units.size() % 13 != 0)
        units.push_back(0xFFFF);
    std::vector<Bytes> pieces;
    for (std::size_t p = 0; p < units.size() / 13; ++p) {
        Bytes entry(32, 0);
        // Every piece gets the same first byte, so no sequence numbers are written.
        entry[0] = firstByte;
        entry[11] = 0x0F;
        // The byte offsets of the 13 UTF-16 units inside a long-name entry. They skip the
        // attribute byte at 11, bytes 12-13 and the cluster field at 26-27, so byte 13 stays 0.
        const std::size_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (std::size_t i = 0; i < 13; ++i) {
            entry[offsets[i]] = static_cast<std::uint8_t>(units[p * 13 + i]);
            entry[offsets[i] + 1] = static_cast<std::uint8_t>(units[p * 13 + i] >> 8);
        }
        // Inserting at the front puts the last piece of the name first, as on disk.
        pieces.insert(pieces.begin(), entry);
    }
    return pieces;
}

Bytes Join(const std::vector<Bytes>& entries) {
    Bytes out;
    for (const auto& entry : entries)
        out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

// Groups of entries (a long name with its short entry, or a single entry) one after another.
Bytes JoinGroups(std::initializer_list<std::vector<Bytes>> groups) {
    Bytes out;
    for (const auto& group : groups) {
        const Bytes joined = Join(group);
        out.insert(out.end(), joined.begin(), joined.end());
    }
    return out;
}

// One group as a directory holds it: the long-name pieces immediately followed by their short
// entry.
std::vector<Bytes> WithLongName(const std::u16string& longName, std::uint8_t firstByte,
                                const Bytes& shortEntry) {
    auto entries = LongNameEntries(longName, firstByte);
    entries.push_back(shortEntry);
    return entries;
}

// Collects every find that ScanDirectoryBuffer passes to the callback. The directory sector 777 is
// an arbitrary marker that lets tests check DirSector is passed through.
std::vector<FoundFile> Scan(const Bytes& buffer, bool fat32 = false) {
    std::vector<FoundFile> found;
    ScanDirectoryBuffer(buffer, 777, fat32, [&](const FoundFile& f) { found.push_back(f); });
    return found;
}

TEST(FatEntries, DecodeTwelveSixteenAndThirtyTwoBitEntries) {
    // FAT12 packs two entries into three bytes. For example, entry 2 reads bytes 3-4 (0x4003) and
    // keeps the low 12 bits, giving 3. Entry 3 reads bytes 4-5 (0x0040) and shifts right by 4,
    // giving 4. Entry 5 reads bytes 7-8 (0x000F) and shifts, giving 0.
    const Bytes fat12{0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0xFF, 0x0F, 0x00};
    const std::uint32_t expected12[] = {0xFF0, 0xFFF, 3, 4, 0xFFF, 0};
    for (std::uint64_t n = 0; n < 6; ++n)
        EXPECT_EQ(DecodeFatEntry(fat12, n, 12), expected12[n]) << n;
    EXPECT_FALSE(DecodeFatEntry(fat12, 6, 12)); // its bytes lie outside the table

    // As FAT32, entry 1 is bytes 4-7 (0xF0000005), which gives 5 after masking. As FAT16, entry 1
    // is bytes 2-3 (0x0FFF) and entry 2 is bytes 4-5 (5). FAT32 entry 2 would need bytes 8-11, so
    // the decode comes back empty.
    const Bytes fat32{0xF8, 0xFF, 0xFF, 0x0F, 0x05, 0x00, 0x00, 0xF0};
    EXPECT_EQ(DecodeFatEntry(fat32, 1, 32), 5u); // upper four bits masked
    EXPECT_EQ(DecodeFatEntry(fat32, 1, 16), 0x0FFFu);
    EXPECT_EQ(DecodeFatEntry(fat32, 2, 16), 5u);
    EXPECT_FALSE(DecodeFatEntry(fat32, 2, 32));
}

TEST(FatEntries, EndOfChainBadClusterAndOutOfRangeValuesEndAChain) {
    // The third argument to NextClusterOf is the highest cluster number, and it is inclusive: 1000
    // continues but 1001 ends the chain. Values 0 and 1, the bad-cluster marks (0xFF7, 0xFFF7,
    // 0x0FFFFFF7) and end marks also end it.
    struct Case {
        std::uint32_t value;
        std::uint8_t fatType;
        bool continues;
    } cases[] = {{0, 16, false},      {1, 16, false},          {3, 16, true},
                 {0xFFF8, 16, false}, {0xFFF7, 16, false},     {0xFFFF, 16, false},
                 {0xFF7, 12, false},  {0xFF8, 12, false},      {1000, 16, true},
                 {1001, 16, false},   {0x0FFFFFF8, 32, false}, {0x0FFFFFF7, 32, false}};
    for (const auto& c : cases)
        EXPECT_EQ(NextClusterOf(c.value, c.fatType, 1000).has_value(), c.continues)
            << std::hex << c.value << " on FAT" << std::dec << int(c.fatType);
}

// Checks the edges of each table range: 0x80-0xAF move up by 0x40, 0xB0 is unchanged, and single
// bytes such as 0xF0 and 0xFF have their own targets.
TEST(FatText, ShortNameTableMovesCp866LettersToWindows1251) {
    EXPECT_EQ(ConvertShortNameByte('A'), 'A');
    EXPECT_EQ(ConvertShortNameByte(0x80), 0xC0);
    EXPECT_EQ(ConvertShortNameByte(0xAF), 0xEF);
    EXPECT_EQ(ConvertShortNameByte(0xB0), 0xB0);
    EXPECT_EQ(ConvertShortNameByte(0xC4), 0x97);
    EXPECT_EQ(ConvertShortNameByte(0xE5), 0xF5); // the deletion mark shows as "х"
    EXPECT_EQ(ConvertShortNameByte(0xF0), 0xA8);
    EXPECT_EQ(ConvertShortNameByte(0xF1), 0xB8);
    EXPECT_EQ(ConvertShortNameByte(0xFE), 0xFE);
    EXPECT_EQ(ConvertShortNameByte(0xFF), 0xA9);
    // 0x98 has no character in Windows-1251, so it becomes U+FFFD (EF BF BD).
    const Bytes cp1251{0xF5, 0xC4, 0xCE, 0xCA, 0xA8, 0x98};
    EXPECT_EQ(Windows1251ToUtf8(cp1251), "хДОКЁ\xEF\xBF\xBD");
}

TEST(FatText, LongNamesDecodeAsUtf16) {
    // U+00FF has a 0xFF low byte, like the 0xFFFF fill units. Decoding must keep it and stop only
    // at the 0 terminator.
    const std::u16string padded = u"\u00FFber";
    std::u16string units = padded + u'\0';
    units += std::u16string(3, 0xFFFF);
    EXPECT_EQ(LongNameToText(units), "ÿber"); // no byte dropped inside the name
    EXPECT_EQ(LongNameToText(std::u16string(u"日本語.txt")), "日本語.txt");
    // A surrogate pair becomes one 4-byte UTF-8 sequence, while a lone high surrogate becomes
    // U+FFFD and the next unit is kept.
    EXPECT_EQ(LongNameToText(std::u16string(u"\U0001F600x")), "\xF0\x9F\x98\x80x");
    const std::u16string lone{0xD800, u'a'};
    EXPECT_EQ(LongNameToText(lone), "\xEF\xBF\xBD"
                                    "a");
    // Units after the first 0 are ignored, even ones that are not fill.
    const std::u16string afterTerminator{u'a', 0, u'b'};
    EXPECT_EQ(LongNameToText(afterTerminator), "a");
}

TEST(FatText, AttributeDateAndTimeTexts) {
    // The archive bit (0x20) is not shown. The directory bit wins over R/H/S (0x16) and over the
    // volume bit (0x18), and "Vol" appears only without it.
    EXPECT_EQ(AttributeText(0x21), "R");
    EXPECT_EQ(AttributeText(0x07), "RHS");
    EXPECT_EQ(AttributeText(0x16), "Dir");
    EXPECT_EQ(AttributeText(0x18), "Dir");
    EXPECT_EQ(AttributeText(0x08), "Vol");
    EXPECT_EQ(AttributeText(0x20), "");
    // The date packs year-1980 in bits 9-15, month in 5-8 and day in 0-4, so 25<<9 | 3<<5 | 7
    // gives 2005/03/07. Zero fields are printed as they are, not checked.
    EXPECT_EQ(DateText(25 << 9 | 3 << 5 | 7), "2005/03/07");
    EXPECT_EQ(DateText(0), "1980/00/00");
    // The hour is in bits 11-15 and the minute in bits 5-10; seconds are not shown. ZeroPad pads
    // but never cuts a wider number.
    EXPECT_EQ(TimeText(14 << 11 | 14 << 5), "14:14");
    EXPECT_EQ(ZeroPad(123, 2), "123");
}

TEST(FatDirectoryScan, NamesOfDeletedEntries) {
    // The literals are split after "\xE5" wherever the next letter is a hex digit; otherwise the
    // compiler would read that letter as part of the escape.
    const Bytes buffer = JoinGroups({
        WithLongName(u"Report 2005.doc", 0xE5,
                     ShortEntry("\xE5"
                                "EPORT~1DOC",
                                0x21, 1234, 5120, 25 << 9 | 3 << 5 | 7, 14 << 11 | 14 << 5)),
        WithLongName(u"notes", 0xE5, ShortEntry("\xE5OTES   TXT", 0x20, 10, 5)),
        WithLongName(u"notes.txt", 0xE5, ShortEntry("\xE5OTES~1 TXT", 0x20, 11, 5)),
        {ShortEntry("\xE5"
                    "EADME     ",
                    0x20, 12, 7)},
        {ShortEntry("\xE5\x80\xE5\xE0\x8A   TXT", 0x20, 13, 1)},
    });
    const auto found = Scan(buffer);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].Name, "Report 2005.doc");
    // The deletion mark shows as "х" through the short-name table, and a dot is placed between the
    // base and the extension.
    EXPECT_EQ(found[0].ShortName, "хEPORT~1.DOC");
    EXPECT_EQ(found[0].MaskName, "хEPORT~1.DOC");
    EXPECT_EQ(found[0].Attr, "R");
    EXPECT_EQ(found[0].Date, "2005/03/07");
    EXPECT_EQ(found[0].Time, "14:14");
    EXPECT_EQ(found[0].Size, 5120u);
    EXPECT_EQ(found[0].StartCluster, 1234u);
    EXPECT_EQ(found[0].LfnCount, 2u);
    // Two long-name pieces of 32 bytes each come before the short entry, so it sits at offset 64.
    EXPECT_EQ(found[0].EntryOffset, 64u);
    EXPECT_EQ(found[0].DirSector, 777u);
    // The expected names show that a long name without a dot takes the short entry's extension
    // ("notes" becomes "notes.TXT"), while "notes.txt" is left as it is.
    EXPECT_EQ(found[1].Name, "notes.TXT");
    EXPECT_EQ(found[2].Name, "notes.txt");
    // With a blank extension, Name keeps the base's space padding and has no dot, while MaskName
    // still ends in "." for mask matching.
    EXPECT_EQ(found[3].Name, "хEADME  ");
    EXPECT_EQ(found[3].MaskName, "хEADME  .");
    // Only the first byte is the deletion mark, but every 0xE5 in the name goes through the same
    // conversion as the other letters.
    EXPECT_EQ(found[4].Name, "хАхрК.TXT");
}

TEST(FatDirectoryScan, LongNameCountsAndWhatEndsAScan) {
    // The first group's pieces start with 0x41, a live entry, so nothing is reported for it. The
    // three-piece name has 35 units, padded to 39 (1 terminator + 3 fill). The all-zero entry ends
    // the scan, so the entry after it is never seen.
    const Bytes buffer = JoinGroups({
        WithLongName(u"live file.txt", 0x41, ShortEntry("LIVEFI~1TXT", 0x20, 20, 1)),
        {ShortEntry("\xE5"
                    "ONE    TXT",
                    0x20, 21, 1)},
        LongNameEntries(u"a name that needs three entries.bin", 0xE5),
        {ShortEntry("\xE5NAMETH~1BIN", 0x20, 22, 1)},
        {ShortEntry("\0\0\0\0\0\0\0\0\0\0\0", 0, 0, 0)},
        {ShortEntry("\xE5HIDDEN TXT", 0x20, 23, 1)},
    });
    const auto found = Scan(buffer);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Name, "хONE.TXT");
    EXPECT_EQ(found[0].LfnCount, 0u);
    EXPECT_EQ(found[1].Name, "a name that needs three entries.bin");
    EXPECT_EQ(found[1].LfnCount, 3u);
}

// On FAT32 the high word (bytes 20-21) is added to the cluster. On FAT12/16 only the low word
// 0x2345 is used.
TEST(FatDirectoryScan, Fat32FirstClusterUsesTheHighWord) {
    const Bytes buffer = ShortEntry("\xE5"
                                    "IG     BIN",
                                    0x20, 0x00012345, 1);
    EXPECT_EQ(Scan(buffer, true).at(0).StartCluster, 0x12345u);
    EXPECT_EQ(Scan(buffer, false).at(0).StartCluster, 0x2345u);
}

// Expected results leave out "." and "..", deleted entries, non-folders, a folder whose cluster
// 5000 is above the limit of 1000, and everything after the zero end entry. "photos" takes the
// short extension OLD, as deleted names do.
TEST(FatDirectoryScan, LiveFolderNamesAsLocateFolderMatchesThem) {
    const Bytes buffer = JoinGroups({
        {ShortEntry(".          ", 0x10, 5, 0)},
        {ShortEntry("..         ", 0x10, 0, 0)},
        WithLongName(u"node.js", 0x41, ShortEntry("NODE~1  JS ", 0x10, 6, 0)),
        WithLongName(u"photos", 0x41, ShortEntry("PHOTOS~1OLD", 0x10, 7, 0)),
        {ShortEntry("DOCS       ", 0x10, 8, 0)},
        {ShortEntry("ARCHIVE TAR", 0x10, 9, 0)},
        WithLongName(u"gone", 0xE5, ShortEntry("\xE5ONE      ", 0x10, 10, 0)),
        {ShortEntry("FILE    TXT", 0x20, 11, 0)},
        {ShortEntry("FARAWAY    ", 0x10, 5000, 0)},
        {ShortEntry("\0\0\0\0\0\0\0\0\0\0\0", 0, 0, 0)},
        {ShortEntry("LATE       ", 0x10, 12, 0)},
    });
    std::vector<std::string> names;
    for (const auto& folder : ListLiveFolders(buffer, false, 1000))
        names.push_back(folder.name + "@" + std::to_string(folder.firstCluster));
    EXPECT_EQ(names,
              (std::vector<std::string>{"node.js@6", "photos.OLD@7", "DOCS@8", "ARCHIVE.TAR@9"}));
}

// A short entry whose case flags (byte 12) say how the systems show its base and extension.
Bytes WithCaseFlags(Bytes entry, std::uint8_t flags) {
    // Bit 0x08 shows the base in lower case and bit 0x10 shows the extension in lower case.
    entry[12] = flags;
    return entry;
}

TEST(FatDirectoryScan, CaseFlagsShowShortNamesInLowerCase) {
    const Bytes folders = JoinGroups({
        {WithCaseFlags(ShortEntry("DOCS       ", 0x10, 8, 0), 0x08)},
        {WithCaseFlags(ShortEntry("README  TXT", 0x10, 9, 0), 0x10)},
        {WithCaseFlags(ShortEntry("MIXED   DOC", 0x10, 10, 0), 0x18)},
    });
    std::vector<std::string> names;
    for (const auto& folder : ListLiveFolders(folders, false, 1000))
        names.push_back(folder.name);
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "README.txt", "mixed.doc"}));

    // After the deletion mark: the mark stays, the letters follow the flags, masks still match.
    const Bytes deleted = WithCaseFlags(ShortEntry("\xE5"
                                                   "OTES   TXT",
                                                   0x20, 10, 5),
                                        0x18);
    // The lowered letters do not stop "*.TXT" from matching, so mask matching does not depend on
    // the case the flags give.
    const FoundFile found = Scan(deleted).at(0);
    EXPECT_EQ(found.Name, "хotes.txt");
    EXPECT_EQ(found.Extension, "txt");
    EXPECT_TRUE(MatchesMask(*WildcardMask::Compile("*.TXT"), found));
}

TEST(FatListingOrder, NamesLetterCaseAsideSizesUnsignedOtherColumnsEqual) {
    // Names compare without regard to case, so '.' (0x2E) sorts before '2' (0x32). Sizes compare
    // unsigned: 0x80000000 would be negative as a signed 32-bit value.
    EXPECT_LT(CompareFindRows("Readme.txt", 0, "README2.TXT", 0, FindSortKey::Name), 0);
    EXPECT_EQ(CompareFindRows("readme.txt", 0, "README.TXT", 0, FindSortKey::Name), 0);
    EXPECT_GT(CompareFindRows("a", 0x80000000u, "b", 5, FindSortKey::Size), 0);
    EXPECT_EQ(CompareFindRows("a", 1, "b", 2, FindSortKey::None), 0);
}

TEST(FoundRecordText, RowRecordsAndStoredValuesRoundTrip) {
    FoundFile file;
    file.Attr = "R";
    file.Date = "2005/03/07";
    file.Time = "14:14";
    file.Size = 5120;
    file.StartCluster = 1234;
    file.DirSector = 5678;
    file.EntryOffset = 96;
    file.LfnCount = 2;
    // The row record is StartCluster#DirSector#EntryOffset#LfnCount#. The stored value puts
    // Attr#Date#Time#Size# in front of it.
    EXPECT_EQ(RowRecordText(file), "1234#5678#96#2#");
    EXPECT_EQ(StoredValueText(file), "R#2005/03/07#14:14#5120#1234#5678#96#2#");
    const auto parsed = ParseFatStoredValue(StoredValueText(file));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(StoredValueText(*parsed), StoredValueText(file));

    const auto record = ParseRecordFields("1234#5678#96#2#");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->StartCluster, 1234u);
    EXPECT_EQ(record->DirSector, 5678u);
    EXPECT_EQ(record->EntryOffset, 96u);
    EXPECT_EQ(record->LfnCount, 2u);
    // Rejected in order: no trailing '#', empty text, a non-number, a negative number, and a
    // number past the 32-bit range.
    for (const char* bad : {"1234#5678#96#2", "", "x#1#2#3#", "1#2#-3#4#", "1#2#99999999999#4#"})
        EXPECT_FALSE(ParseRecordFields(bad)) << bad;
    EXPECT_FALSE(ParseFatStoredValue(""));
    // A stored value with only attribute, date and time is too short to parse.
    EXPECT_FALSE(ParseFatStoredValue("R#2005/03/07#14:14#"));
}

TEST(FatWipeBytes, RemovingAnEntryClosesTheGapAndZeroesTheEnd) {
    // Each 32-byte slot holds its own index + 1, so a moved slot can be recognised.
    Bytes directory(512);
    for (std::size_t i = 0; i < directory.size(); ++i)
        directory[i] = static_cast<std::uint8_t>(i / 32 + 1);
    // Removes the short entry at 128 and its two long-name slots at 64 and 96, 96 bytes in all.
    // The old slot at 160 moves down to 64, and the freed 96 bytes at the end become zeros.
    const Bytes after = RemoveEntry(directory, 128, 2);
    EXPECT_EQ(after[64], directory[160]);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 64),
              Bytes(directory.begin(), directory.begin() + 64));
    EXPECT_EQ(Bytes(after.end() - 96, after.end()), Bytes(96, 0));
    EXPECT_EQ(after[512 - 97], directory[511]);
    // With two long-name slots the group would begin at -32, so the buffer comes back unchanged.
    // Offset 500 is off the 32-byte grid and has under 32 bytes after it, and is also left alone.
    EXPECT_EQ(RemoveEntry(directory, 32, 2), directory); // slots would start before the buffer
    EXPECT_EQ(RemoveEntry(directory, 500, 0), directory);
}

TEST(FatWipeBytes, OnlyAnEntryThatIsStillWhatTheRecordSaysMatches) {
    const Bytes directory = JoinGroups({
        WithLongName(u"gone.txt", 0xE5, ShortEntry("\xE5ONE    TXT", 0x20, 40, 3)),
        {ShortEntry("LIVE    TXT", 0x20, 41, 3)},
    });
    // Records read {StartCluster, DirSector, EntryOffset, LfnCount}. "gone.txt" needs one
    // long-name piece at 0, so its deleted short entry is at 32, and the live entry is at 64. A
    // long-name count of 0 also matches.
    EXPECT_TRUE(EntryMatchesRecord(directory, {40, 0, 32, 1}, false));
    EXPECT_TRUE(EntryMatchesRecord(directory, {40, 0, 32, 0}, false));
    EXPECT_FALSE(EntryMatchesRecord(directory, {41, 0, 32, 1}, false)); // other cluster
    EXPECT_FALSE(EntryMatchesRecord(directory, {41, 0, 64, 0}, false)); // a live entry
    EXPECT_FALSE(EntryMatchesRecord(directory, {40, 0, 0, 0}, false));  // a long-name piece
    EXPECT_FALSE(EntryMatchesRecord(directory, {40, 0, 32, 2}, false)); // slots outside
    EXPECT_FALSE(EntryMatchesRecord(directory, {40, 0, 33, 0}, false)); // not on an entry
}

TEST(FreeSpaceBytes, DirectoryLikeClusters) {
    // A block of zeros starts with an end entry, so it counts as a directory.
    EXPECT_TRUE(LooksLikeDirectory(Bytes(512, 0)));
    Bytes thirdEntryBad =
        Join({ShortEntry("A       TXT", 0x20, 3, 1), ShortEntry("B       TXT", 0x20, 4, 1),
              ShortEntry("C       TXT", 0x30, 5, 1)});
    // One entry with attributes 0x30 and size 1 is enough to reject the whole buffer.
    EXPECT_FALSE(LooksLikeDirectory(thirdEntryBad));
    const Bytes plausible =
        Join({ShortEntry("A       TXT", 0x0F, 3, 1), ShortEntry("B       TXT", 0x20, 4, 1),
              ShortEntry("C          ", 0x10, 5, 0)});
    EXPECT_TRUE(LooksLikeDirectory(plausible));
    // What follows the end mark is not looked at.
    const Bytes endsEarly = Join({ShortEntry("A       TXT", 0x20, 3, 1), Bytes(32, 0),
                                  ShortEntry("C       TXT", 0x30, 5, 1)});
    EXPECT_TRUE(LooksLikeDirectory(endsEarly));
}

TEST(FatDirectoryScan, SameNamedFindsGetTheirOwnNames) {
    // Letter case does not count; a numbered name never takes a name a later find has.
    std::vector<FoundFile> files(5);
    // "A.TXT" clashes with "a.txt" regardless of case. "(2)" is taken by the later "a (2).txt", so
    // it gets "(3)" and keeps its own case, and the second "a.txt" gets "(4)". Unique names are
    // not touched.
    const std::vector<std::string> names = {"a.txt", "A.TXT", "a (2).txt", "a.txt", "README  "};
    for (std::size_t i = 0; i < names.size(); ++i)
        files[i].Name = names[i];
    GiveDistinctNames(files);
    std::vector<std::string> given;
    for (const auto& file : files)
        given.push_back(file.Name);
    EXPECT_EQ(given, (std::vector<std::string>{"a.txt", "A (3).TXT", "a (2).txt", "a (4).txt",
                                               "README  "}));
}

TEST(FatRestoreRule, ChainPlausibility) {
    const std::vector<std::uint64_t> three{5, 6, 7};
    EXPECT_TRUE(ChainIsPlausible(three, 10000, 4096));
    EXPECT_TRUE(ChainIsPlausible(three, 8192, 4096));
    // Five clusters of 4096 bytes are too many for 10000 bytes.
    EXPECT_FALSE(ChainIsPlausible({5, 6, 7, 8, 9}, 10000, 4096));
    EXPECT_FALSE(ChainIsPlausible({5}, 4096, 4096));
    // A chain containing cluster 0 is rejected.
    EXPECT_FALSE(ChainIsPlausible({5, 0, 7}, 10000, 4096));
}

TEST(FatPreviewText, BytesBecomeOneLineOfText) {
    // CR, LF, NUL and tab each become one space, while 0x1F is kept. The valid UTF-8 pair C3 A9
    // stays "é", and the stray bytes 0xE9 and 0x80 are read as Windows-1251 ("é", "€").
    const Bytes bytes{'a', '\r', '\n', 'b', 0, '\t', 0x1F, 0xC3, 0xA9, 0xE9, 0x80, 'z'};
    EXPECT_EQ(PreviewText(bytes), "a  b  \x1F"
                                  "é"
                                  "é€z");
    // The name is trimmed of spaces, and kilobytes are bytes / 1024 rounded down: 5120 gives 5 and
    // 1023 gives 0.
    EXPECT_EQ(PreviewSummary("File", "Size", " report.txt ", 5120),
              "File report.txt, Size 5120 b (5 kb).");
    EXPECT_EQ(PreviewSummary("File", "Size", "a", 1023), "File a, Size 1023 b (0 kb).");
}

} // namespace
