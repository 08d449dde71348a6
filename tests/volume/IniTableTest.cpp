// The result store's table: case-insensitive names, order, replacement in place, round trips.
#include "volume/IniTable.h"
#include "tests/support/TestSupport.h"
#include "volume/ResultStore.h"

#include <gtest/gtest.h>

TEST(IniTableTest, LaterSpellingReplacesEntryInPlace) {
    IniTable table;
    table.WriteString("C:\\docs\\", "Readme.txt", "one");
    table.WriteString("C:\\docs\\", "other.doc", "two");
    // A write that differs only in case replaces the entry: the section keeps its first spelling,
    // the key takes the new one, and its place in the order stays first.
    table.WriteString("c:\\DOCS\\", "README.TXT", "three");
    EXPECT_EQ(table.ReadSections(), std::vector<std::string>{"C:\\docs\\"});
    EXPECT_EQ(table.ReadSection("C:\\Docs\\"),
              (std::vector<std::string>{"README.TXT", "other.doc"}));
    EXPECT_EQ(table.ReadString("C:\\DOCS\\", "readme.txt"), "three");
    // A missing key gives back the caller's default; a missing section without a default gives the
    // empty string.
    EXPECT_EQ(table.ReadString("C:\\docs\\", "missing", "dflt"), "dflt");
    EXPECT_EQ(table.ReadString("C:\\none\\", "x"), "");
    EXPECT_FALSE(table.SectionExists("C:\\none\\"));
    // The replacing write made no new entry, so two remain.
    EXPECT_EQ(table.EntryCount(), 2u);
}

TEST(IniTableTest, HasValueOnlyForANonEmptyValue) {
    IniTable table;
    table.WriteString("C:\\docs\\", "Readme.txt", "one");
    // An empty value is stored as an entry, but HasValue does not count it.
    table.WriteString("C:\\docs\\", "blank", "");
    EXPECT_TRUE(table.HasValue("c:\\DOCS\\", "README.TXT"));
    EXPECT_FALSE(table.HasValue("C:\\docs\\", "blank"));
    EXPECT_FALSE(table.HasValue("C:\\docs\\", "missing"));
    EXPECT_FALSE(table.HasValue("C:\\none\\", "Readme.txt"));
}

TEST(IniTableTest, NonAsciiNamesCompareWithoutCase) {
    IniTable table;
    // Folding covers Cyrillic as well, for both section and key.
    table.WriteString("C:\\Привет\\", "Файл.txt", "1");
    EXPECT_TRUE(table.SectionExists("C:\\ПРИВЕТ\\"));
    EXPECT_EQ(table.ReadString("C:\\привет\\", "ФАЙЛ.TXT"), "1");
}

TEST(IniTableTest, NamesWithSpecialCharactersRoundTripThroughText) {
    IniTable table;
    // Each key holds a character that the text form could also read as markup, and each value
    // repeats its key with more such characters; the reloaded table must give back the same
    // sections, keys in write order, and values.
    const std::vector<std::string> keys{"a=b.txt", "100%=full", "[x].doc", ";semi", "plain"};
    for (const auto& key : keys)
        table.WriteString("C:\\we=ird\\", key, "v=" + key + "#%41#");
    IniTable loaded;
    loaded.LoadText(table.ToText());
    EXPECT_EQ(loaded.ReadSections(), table.ReadSections());
    EXPECT_EQ(loaded.ReadSection("C:\\we=ird\\"), keys);
    for (const auto& key : keys)
        EXPECT_EQ(loaded.ReadString("C:\\we=ird\\", key), "v=" + key + "#%41#");
}

TEST(IniTableTest, ParsesTextAndNeverLoadsAFileLeftBesideIt) {
    testsupport::TempDir dir;
    const auto path = dir / "tmp.ini";
    // The line before any section is skipped, spaces around the equals sign are trimmed, the
    // space-only line is ignored, and g= gives key g with an empty value.
    const std::string text = "junk line\n[C:\\a\\]\nf.txt = A#1#\n  \n[C:\\b\\]\ng=\n";
    testsupport::WriteFileBytes(path, {text.begin(), text.end()});
    IniTable parsed;
    parsed.LoadText(text);
    EXPECT_EQ(parsed.ReadString("C:\\a\\", "f.txt"), "A#1#");
    EXPECT_EQ(parsed.ReadSection("C:\\b\\"), std::vector<std::string>{"g"});
    // A working table starts empty, whatever file of its name lies beside the program.
    ReopenTable(ResultStore, path.string());
    EXPECT_TRUE(ResultStore->ReadSections().empty());
    EXPECT_EQ(ResultStore->FileName(), path.string());
}

TEST(IniTableTest, MillionEntriesStayFast) {
    // No linear scans per write: a million writes and reads finish quickly even unoptimised.
    IniTable table;
    // 1000 sections of 1000 keys each; the read at the end uses upper case, so it also goes
    // through the folded lookup.
    for (int folder = 0; folder < 1000; ++folder) {
        const std::string section = "C:\\f" + std::to_string(folder) + "\\";
        for (int file = 0; file < 1000; ++file)
            table.WriteString(section, "file" + std::to_string(file), "x");
    }
    EXPECT_EQ(table.EntryCount(), 1000000u);
    EXPECT_EQ(table.ReadString("C:\\F999\\", "FILE999"), "x");
}

TEST(IniTableTest, ReplacementWorksInSmallAndLargeSections) {
    // Replacements while the lookup table grows keep one entry per name.
    IniTable table;
    // Round i adds Name i, then rewrites NAME0, NAME(i/2) and NAME i, which all exist, so the
    // section grows by one per round; for i = 5 the rewrites hit NAME0, NAME2 and NAME5.
    for (int i = 0; i < 20; ++i) {
        table.WriteString("C:\\s\\", "Name" + std::to_string(i), "old");
        for (int j : {0, i / 2, i})
            table.WriteString("C:\\s\\", "NAME" + std::to_string(j), "new" + std::to_string(j));
        EXPECT_EQ(table.ReadSection("C:\\s\\").size(), static_cast<std::size_t>(i + 1));
    }
    EXPECT_EQ(table.EntryCount(), 20u);
    // The replacement kept entry 3 in its place but gave it the later spelling.
    EXPECT_EQ(table.ReadSection("C:\\S\\")[3], "NAME3");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(table.ReadString("c:\\s\\", "name" + std::to_string(i)),
                  "new" + std::to_string(i));
}

TEST(IniTableTest, InterleavedWritesKeepEachSectionsOrder) {
    // Finds of several folders arrive mixed; each folder lists its files in the order written.
    IniTable table;
    // Every third i goes to a, so a gets 100 entries (0, 3, ..., 297) and b gets 200; visiting
    // walks section by section, not in write order.
    for (int i = 0; i < 300; ++i)
        table.WriteString(i % 3 == 0 ? "C:\\a\\" : "C:\\b\\", "f" + std::to_string(i),
                          std::to_string(i));
    table.WriteString("C:\\A\\", "F0", "again");
    std::vector<std::string> visited;
    table.VisitEntries([&](std::string_view section, std::string_view key, std::string_view value) {
        visited.push_back(std::string(section) + "|" + std::string(key) + "|" + std::string(value));
    });
    ASSERT_EQ(visited.size(), 300u);
    EXPECT_EQ(visited[0], "C:\\a\\|F0|again");
    EXPECT_EQ(visited[1], "C:\\a\\|f3|3");
    EXPECT_EQ(visited[99], "C:\\a\\|f297|297");
    EXPECT_EQ(visited[100], "C:\\b\\|f1|1");
    EXPECT_EQ(visited[299], "C:\\b\\|f299|299");
    EXPECT_EQ(table.ReadSections(), (std::vector<std::string>{"C:\\a\\", "C:\\b\\"}));
}

TEST(IniTableTest, WriteIfFreeTakesOnlyKeysWithoutAValue) {
    IniTable table;
    table.WriteString("C:\\d\\", "Taken.txt", "old");
    table.WriteString("C:\\d\\", "blank.txt", "");
    // An empty result means nothing was written because the key already held a value; the stored
    // spelling and value stay as they were.
    const auto taken = table.WriteStringIfFree("c:\\D\\", "TAKEN.TXT", "new");
    EXPECT_FALSE(taken);
    EXPECT_EQ(table.ReadSection("C:\\d\\")[0], "Taken.txt");
    EXPECT_EQ(table.ReadString("C:\\d\\", "taken.txt"), "old");
    // An empty value counts as free, as HasValue says: the entry takes the new spelling in place.
    const auto blank = table.WriteStringIfFree("C:\\d\\", "Blank.TXT", "v");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->first, "C:\\d\\");
    EXPECT_EQ(blank->second, "Blank.TXT");
    // A key in a section that does not exist yet is free as well.
    const auto added = table.WriteStringIfFree("C:\\e\\", "f.txt", "w");
    ASSERT_TRUE(added);
    EXPECT_EQ(table.ReadSection("C:\\d\\"), (std::vector<std::string>{"Taken.txt", "Blank.TXT"}));
    EXPECT_EQ(table.ReadString("C:\\e\\", "F.TXT"), "w");
    EXPECT_EQ(table.EntryCount(), 3u);
}

TEST(IniTableTest, AppendedKeysReadAsWrittenAndLaterWritesFindThem) {
    IniTable table;
    const std::string folders[] = {"C:\\one\\", "C:\\two\\"};
    const std::string names[] = {"NAME0", "NAME1", "NAME2", "NAME3"};
    std::vector<IniTable::NewKey> keys;
    for (int i = 0; i < 40; ++i)
        keys.push_back({names[i % 4], folders[i / 4 % 2]});
    table.AppendNewKeys(keys);
    table.AppendNewKeys(std::vector<IniTable::NewKey>{{"NAME0", "C:\\three\\"}});
    EXPECT_EQ(table.ReadSections(), (std::vector<std::string>{"NAME0", "NAME1", "NAME2", "NAME3"}));
    const auto inName0 = table.ReadSection("name0");
    ASSERT_EQ(inName0.size(), 11u);
    EXPECT_EQ(inName0[0], "C:\\one\\");
    EXPECT_EQ(inName0[1], "C:\\two\\");
    EXPECT_EQ(inName0[10], "C:\\three\\");
    // Asked by key before any keyed write, then written by key: the appended entry is the one.
    EXPECT_TRUE(table.SectionExists("NAME3"));
    // Appended entries have empty values: HasValue is false, and ReadString gives the empty value
    // rather than the default, which only a missing key gets.
    EXPECT_FALSE(table.HasValue("NAME0", "c:\\THREE\\"));
    EXPECT_EQ(table.ReadString("NAME0", "c:\\THREE\\", "absent"), "");
    EXPECT_EQ(table.ReadString("NAME0", "C:\\four\\", "absent"), "absent");
    // This keyed write finds the appended entry despite the case and replaces it at index 10, so
    // the count stays 40 + 1 = 41.
    table.WriteString("NAME0", "c:\\three\\", "x");
    EXPECT_EQ(table.EntryCount(), 41u);
    EXPECT_EQ(table.ReadSection("NAME0")[10], "c:\\three\\");
    EXPECT_EQ(table.ReadString("NAME0", "C:\\THREE\\"), "x");
}

TEST(IniTableTest, NamesThatFoldAlikeAreOneName) {
    // A dotless i folds to an ASCII I: both spellings must find the same entry and section.
    IniTable table;
    // The second write is expected to replace this entry rather than add one; the section keeps
    // the first spelling.
    table.WriteString("C:\\\u0131\\", "f\u0131le.txt", "1");
    table.WriteString("C:\\I\\", "FILE.TXT", "2");
    EXPECT_EQ(table.ReadSections(), std::vector<std::string>{"C:\\\u0131\\"});
    EXPECT_EQ(table.EntryCount(), 1u);
    EXPECT_EQ(table.ReadString("C:\\i\\", "file.txt"), "2");
}
