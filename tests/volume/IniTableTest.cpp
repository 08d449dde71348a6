// The result store's table: case-insensitive names, order, replacement in place, round trips.
#include "volume/IniTable.h"
#include "tests/support/TestSupport.h"
#include "volume/ResultStore.h"

#include <gtest/gtest.h>

TEST(IniTableTest, LaterSpellingReplacesEntryInPlace) {
    IniTable table;
    table.WriteString("C:\\docs\\", "Readme.txt", "one");
    table.WriteString("C:\\docs\\", "other.doc", "two");
    table.WriteString("c:\\DOCS\\", "README.TXT", "three");
    EXPECT_EQ(table.ReadSections(), std::vector<std::string>{"C:\\docs\\"});
    EXPECT_EQ(table.ReadSection("C:\\Docs\\"),
              (std::vector<std::string>{"README.TXT", "other.doc"}));
    EXPECT_EQ(table.ReadString("C:\\DOCS\\", "readme.txt"), "three");
    EXPECT_EQ(table.ReadString("C:\\docs\\", "missing", "dflt"), "dflt");
    EXPECT_EQ(table.ReadString("C:\\none\\", "x"), "");
    EXPECT_FALSE(table.SectionExists("C:\\none\\"));
    EXPECT_EQ(table.EntryCount(), 2u);
}

TEST(IniTableTest, HasValueOnlyForANonEmptyValue) {
    IniTable table;
    table.WriteString("C:\\docs\\", "Readme.txt", "one");
    table.WriteString("C:\\docs\\", "blank", "");
    EXPECT_TRUE(table.HasValue("c:\\DOCS\\", "README.TXT"));
    EXPECT_FALSE(table.HasValue("C:\\docs\\", "blank"));
    EXPECT_FALSE(table.HasValue("C:\\docs\\", "missing"));
    EXPECT_FALSE(table.HasValue("C:\\none\\", "Readme.txt"));
}

TEST(IniTableTest, NonAsciiNamesCompareWithoutCase) {
    IniTable table;
    table.WriteString("C:\\Привет\\", "Файл.txt", "1");
    EXPECT_TRUE(table.SectionExists("C:\\ПРИВЕТ\\"));
    EXPECT_EQ(table.ReadString("C:\\привет\\", "ФАЙЛ.TXT"), "1");
}

TEST(IniTableTest, NamesWithSpecialCharactersRoundTripThroughText) {
    IniTable table;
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
    for (int i = 0; i < 20; ++i) {
        table.WriteString("C:\\s\\", "Name" + std::to_string(i), "old");
        for (int j : {0, i / 2, i})
            table.WriteString("C:\\s\\", "NAME" + std::to_string(j), "new" + std::to_string(j));
        EXPECT_EQ(table.ReadSection("C:\\s\\").size(), static_cast<std::size_t>(i + 1));
    }
    EXPECT_EQ(table.EntryCount(), 20u);
    EXPECT_EQ(table.ReadSection("C:\\S\\")[3], "NAME3");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(table.ReadString("c:\\s\\", "name" + std::to_string(i)),
                  "new" + std::to_string(i));
}

TEST(IniTableTest, InterleavedWritesKeepEachSectionsOrder) {
    // Finds of several folders arrive mixed; each folder lists its files in the order written.
    IniTable table;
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
