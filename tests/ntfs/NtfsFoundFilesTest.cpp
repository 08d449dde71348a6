// The results window's rules without a window: the stored value, sort order, find by name and
// the tree walk that Find ends with.
#include "ntfs/NtfsFoundFiles.h"
#include "volume/FolderTree.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <gtest/gtest.h>

namespace {

TEST(NtfsStoredValue, ParsesFourFieldsWithSixtyFourBitSizes) {
    const auto value = ParseNtfsStoredValue("41984#01.02.2022#10:11:12#5000000000");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->recordOffset, 41984u);
    EXPECT_EQ(value->date, "01.02.2022");
    EXPECT_EQ(value->time, "10:11:12");
    EXPECT_EQ(value->sizeBytes, 5000000000u);
    EXPECT_TRUE(ParseNtfsStoredValue("1024###0")); // no time known, size 0
    EXPECT_EQ(ParseNtfsStoredValue("1024#d#t#1#5#132000000000000000")->fileTime,
              132000000000000000u);
    // The verdict closes the value; one that does not read leaves the find without a verdict.
    EXPECT_EQ(ParseNtfsStoredValue("1024#d#t#1#5#0#p1/2:1+1")->verdict,
              VerdictFromLosses(2, {{0, 1}}));
    EXPECT_FALSE(ParseNtfsStoredValue("1024#d#t#1#5#0#z")->verdict);
    EXPECT_FALSE(ParseNtfsStoredValue("1024#d#t#1#5#0")->verdict);
    for (const char* bad :
         {"", "1024", "1024#d#t", "0#d#t#1", "x#d#t#1", "1024#d#t#1x", "1024#d#t#-1",
          "1024#d#t#99999999999999999999", "1024#d#t#1#x", "1024#d#t#1#5#x"})
        EXPECT_FALSE(ParseNtfsStoredValue(bad)) << bad;
}

// The stored file time decides the order, whatever its texts say: a two-digit year that reads
// back as 19xx, or a time in a form that does not read back at all.
TEST(NtfsListing, SortsByTheStoredFileTimeNotItsTexts) {
    constexpr std::uint64_t kTicksPerDay = 864000000000ull;
    constexpr std::uint64_t kJan2030 = 135379296000000000ull; // 2030-01-01 00:00 UTC
    ResultStore = std::make_unique<IniTable>();
    // Later by days, earlier in the day (in every zone); the texts claim the opposite or nothing.
    ResultStore->WriteString(
        "C:\\", "later", "1024#01/01/30#(CET)#1#1#" + std::to_string(kJan2030 + 2 * kTicksPerDay));
    ResultStore->WriteString("C:\\", "earlier",
                             "2048#01/01/99#23:59:59 (CET)#1#1#" +
                                 std::to_string(kJan2030 + kTicksPerDay / 2));
    const auto files = ListNtfsFolder("C:\\");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_GT(CompareListedFiles(files[0], files[1], NtfsSortColumn::Date), 0);
    // Twelve hours apart on the clock, whatever the zone: not equal, and each time known.
    EXPECT_NE(CompareListedFiles(files[0], files[1], NtfsSortColumn::Time), 0);
    EXPECT_GE(files[0].timeOfDay, 0);
    EXPECT_GE(files[1].timeOfDay, 0);
}

TEST(NtfsListing, SortsSizesAsSixtyFourBitNumbersAndNamesIgnoringCase) {
    const NtfsListedFile big{"big.iso", {1024, "", "", 5000000000}};
    const NtfsListedFile small{"Small.txt", {2048, "", "", 700}};
    EXPECT_GT(CompareListedFiles(big, small, NtfsSortColumn::Size), 0);
    EXPECT_LT(CompareListedFiles(small, big, NtfsSortColumn::Size), 0);
    EXPECT_LT(CompareListedFiles(big, small, NtfsSortColumn::File), 0);
    EXPECT_EQ(CompareListedFiles(big, big, NtfsSortColumn::File), 0);
}

TEST(NtfsListing, ListsAFolderInFilingOrderSkippingUnusableValues) {
    ResultStore = std::make_unique<IniTable>();
    ResultStore->WriteString("C:\\docs\\", "b.txt", "2048#d#t#10");
    ResultStore->WriteString("C:\\docs\\", "broken", "no value");
    ResultStore->WriteString("C:\\docs\\", "a.txt", "1024#d#t#20");
    const auto files = ListNtfsFolder("C:\\docs\\");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "b.txt");
    EXPECT_EQ(files[1].name, "a.txt");
    EXPECT_TRUE(ListNtfsFolder("C:\\none\\").empty());
}

TEST(NtfsListing, SortsDatesByDayAsWrittenInTheSystemFormat) {
    const QLocale locale = QLocale::system();
    const auto value = [&](QDate date) {
        return "1024#" +
               locale.toString(date, locale.dateFormat(QLocale::ShortFormat)).toStdString() + "##1";
    };
    ResultStore = std::make_unique<IniTable>();
    ResultStore->WriteString("C:\\", "later", value(QDate(2022, 2, 1)));
    ResultStore->WriteString("C:\\", "earlier", value(QDate(2021, 12, 31)));
    ResultStore->WriteString("C:\\", "unknown", "1024###1");
    const auto files = ListNtfsFolder("C:\\");
    ASSERT_EQ(files.size(), 3u);
    // By the day, not the text; a date that does not parse sorts first.
    EXPECT_GT(CompareListedFiles(files[0], files[1], NtfsSortColumn::Date), 0);
    EXPECT_LT(CompareListedFiles(files[2], files[1], NtfsSortColumn::Date), 0);
    EXPECT_EQ(CompareListedFiles(files[2], files[2], NtfsSortColumn::Date), 0);
}

// The long time format may end in the time zone; the time is still read back for sorting.
TEST(NtfsListing, SortsTimesWrittenInTheSystemFormat) {
    const auto value = [](QTime time) {
        const QLocale locale = QLocale::system();
        return "1024##" +
               locale.toString(time, locale.timeFormat(QLocale::LongFormat)).toStdString() + "#1";
    };
    ResultStore = std::make_unique<IniTable>();
    ResultStore->WriteString("C:\\", "evening", value(QTime(21, 0, 5)));
    ResultStore->WriteString("C:\\", "morning", value(QTime(9, 30, 0)));
    ResultStore->WriteString("C:\\", "unknown", "1024###1");
    const auto files = ListNtfsFolder("C:\\");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_GT(CompareListedFiles(files[0], files[1], NtfsSortColumn::Time), 0);
    EXPECT_LT(CompareListedFiles(files[2], files[1], NtfsSortColumn::Time), 0);
}

class NtfsNameFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        NameIndex = std::make_unique<IniTable>();
        NameIndex->WriteString("A.TXT", "C:\\one\\", "");
        NameIndex->WriteString("NOTES.DOC", "C:\\", "");
        NameIndex->WriteString("A.TXT", "C:\\one\\two\\", "");
        NameIndex->WriteString("B.TXT", "C:\\three\\", "");
    }
    void TearDown() override { NameIndex.reset(); }

    NtfsNameFinder m_finder;
};

TEST_F(NtfsNameFinderTest, StepsThroughEveryFolderOfEachNameAndWrapsAround) {
    std::vector<std::string> shown;
    for (int click = 0; click < 4; ++click)
        shown.push_back(m_finder.Next("txt").value_or("none"));
    EXPECT_EQ(shown, (std::vector<std::string>{"C:\\one\\", "C:\\one\\two\\", "C:\\three\\",
                                               "C:\\one\\"}));
    // A changed text counts once the folders of the current name are through.
    EXPECT_EQ(m_finder.Next("notes"), "C:\\one\\two\\");
    EXPECT_EQ(m_finder.Next("notes"), "C:\\");
}

TEST_F(NtfsNameFinderTest, TextInNoNameFindsNothingAndStartsOver) {
    EXPECT_EQ(m_finder.Next("b.t"), "C:\\three\\");
    EXPECT_FALSE(m_finder.Next("zzz"));
    EXPECT_EQ(m_finder.Next("TXT"), "C:\\one\\");
    StepHooks stop;
    stop.keepGoing = [] { return false; };
    m_finder.Reset();
    EXPECT_FALSE(m_finder.Next("TXT", stop));
}

TEST(FindFolderNode, WalksFromTheRootByNameIgnoringCase) {
    FolderTree tree;
    const auto root = tree.AddRoot("C:");
    const auto docs = tree.AddChild(root, "Docs", 0);
    const auto old = tree.AddChild(docs, "old", 1);
    EXPECT_EQ(FindFolderNode(tree, "C:\\"), root);
    EXPECT_EQ(FindFolderNode(tree, "c:\\DOCS\\Old\\"), old);
    EXPECT_EQ(FindFolderNode(tree, "C:\\docs\\gone\\"), FolderTreeSink::kNone);
    EXPECT_EQ(FindFolderNode(FolderTree(), "C:\\"), FolderTreeSink::kNone);
}

} // namespace
