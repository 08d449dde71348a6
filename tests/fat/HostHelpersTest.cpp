// Wildcard masks and host-name checks shared by the FAT and NTFS engines.
#include "tests/support/TestSupport.h"
#include "volume/HostNames.h"
#include "volume/RestoreFolders.h"
#include "volume/WildcardMask.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

struct MaskCase {
    const char* mask;
    const char* name;
    bool matches;
};

class WildcardMaskCases : public ::testing::TestWithParam<MaskCase> {};

// Each row compiles its mask fresh, and a mask that fails to compile stops the row before Matches
// is tried.
TEST_P(WildcardMaskCases, MatchesWholeNameIgnoringCase) {
    const auto& param = GetParam();
    const auto mask = WildcardMask::Compile(param.mask);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->Matches(param.name), param.matches) << param.mask << " vs " << param.name;
}

// The rows show that "*.*" also matches a name with no dot, that "*" matches the empty name while
// "?" needs one character, that sets and Cyrillic letters compare ignoring case, and that "*a*b*c"
// must end exactly at the final c, so several stars have to be retried.
INSTANTIATE_TEST_SUITE_P(
    Table, WildcardMaskCases,
    ::testing::Values(MaskCase{"*.doc", "хEPORT.DOC", true},
                      MaskCase{"report.doc", "хEPORT.DOC", false},
                      MaskCase{"?EPORT.DOC", "хEPORT.DOC", true}, // one character, two bytes
                      MaskCase{"*.*", "хEADME  .", true}, MaskCase{"*.*", "README", true},
                      MaskCase{"*", "README", true}, MaskCase{"*", "", true},
                      MaskCase{"r*.*", "Readme", true}, MaskCase{"*.t*", "README", false},
                      MaskCase{"?", "", false}, MaskCase{"*.jpeg", "хHOTO~1.JPE", false},
                      MaskCase{"[a-f]*", "Delta", true}, MaskCase{"[a-f]*", "golf", false},
                      MaskCase{"[!a-f]*", "golf", true}, MaskCase{"[!a-f]*", "Echo", false},
                      MaskCase{"*a*b*c", "aXbYbZc", true}, MaskCase{"*a*b*c", "aXbYc Z", false},
                      MaskCase{"ДОК*", "док.txt", true}, MaskCase{"*.TXT", "notes.txt", true},
                      MaskCase{"a*", "\xff\xfe", false}));

// A bracket that is never closed makes Compile fail, but "[]" compiles.
TEST(WildcardMask, UnclosedSetIsRejected) {
    EXPECT_FALSE(WildcardMask::Compile("*.[ch"));
    EXPECT_FALSE(WildcardMask::Compile("["));
    EXPECT_TRUE(WildcardMask::Compile("[]"));
}

// Spaces, wildcard characters and non-ASCII letters are accepted. Empty and dot-only names, either
// path separator, control characters and the listed byte sequences are refused.
TEST(HostNames, UsableNames) {
    for (const char* good :
         {"report.doc", "Отчёт 2005.doc", "хEADME  ", "a b", "???", "日本語.txt"})
        EXPECT_TRUE(IsUsableHostName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "tab\there", "bell\x07", "\xff\xfe",
                            "bad\xef\xbf\xbdname", "c1\xc2\x85"})
        EXPECT_FALSE(IsUsableHostName(bad)) << bad;
}

// The number goes before the last dot only. A dot at the very start does not count as an
// extension, so ".profile" takes the number at its end.
TEST(HostNames, NumberedNames) {
    EXPECT_EQ(NumberedName("report.doc", 2), "report (2).doc");
    EXPECT_EQ(NumberedName("README", 3), "README (3)");
    EXPECT_EQ(NumberedName(".profile", 2), ".profile (2)");
    EXPECT_EQ(NumberedName("a.tar.gz", 2), "a.tar (2).gz");
}

// "report.doc" is taken by a real file and "report (2).doc" by a dangling link, so CreateExclusive
// has to pass both and create "report (3).doc".
TEST(HostNames, CreateExclusiveNeverOverwritesNorFollowsLinks) {
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "report.doc", {'m', 'i', 'n', 'e'});
    std::filesystem::create_symlink(dir / "elsewhere", dir / "report (2).doc");

    platform::NewFile file;
    const auto created = CreateExclusive(dir.Path(), "report.doc", file);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->filename(), "report (3).doc");
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());

    // The first file keeps its bytes, and the link's target never appears, so the link was not
    // written through.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "report.doc"),
              (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    // FreeNameBeside skips all three taken names, and a name that is already free comes back
    // unchanged.
    EXPECT_EQ(FreeNameBeside(dir.Path(), "report.doc"), "report (4).doc");
    EXPECT_EQ(FreeNameBeside(dir.Path(), "other.doc"), "other.doc");

    // CreateExclusive fails when the folder is missing; it does not create the folder.
    EXPECT_FALSE(CreateExclusive(dir / "missing-folder", "x.txt", file));
}

TEST(HostNames, RecreatedVolumeFoldersStayInsideTheTarget) {
    testsupport::TempDir dir;
    const auto target = dir / "out";
    std::filesystem::create_directories(target);
    // A file or a link where a folder should be is passed by, never followed.
    testsupport::WriteFileBytes(target / "file", {1});
    std::filesystem::create_directory_symlink(dir.Path(), target / "link");
    RestoreFolderPlan plan(target);
    // The volume root maps to the target itself.
    EXPECT_EQ(plan.Plan("C:\\", "Folder1"), target);
    EXPECT_EQ(plan.Plan("C:\\docs\\old\\", "Folder1"), target / "docs" / "old");
    // Every unusable component, here ".." and one containing "/", is replaced by the fallback name
    // given to Plan.
    EXPECT_EQ(plan.Plan("C:\\..\\a/b\\", "Folder2"), target / "Folder2" / "Folder2");
    // A plain file named "file" already sits in the target, so the folder takes the first free
    // numbered name.
    EXPECT_EQ(plan.Plan("C:\\file\\", "F"), target / "file (2)");
    EXPECT_EQ(plan.Plan("C:\\link\\x\\", "F"), target / "link (2)" / "x");
    // One volume folder, one host folder: its subfolders and later mentions join it.
    EXPECT_EQ(plan.Plan("C:\\file\\sub\\", "F"), target / "file (2)" / "sub");
    EXPECT_EQ(plan.Plan("C:\\file\\", "F"), target / "file (2)");
    // Plan only works out paths; nothing is created until Make.
    EXPECT_FALSE(std::filesystem::exists(target / "docs")) << "planning makes nothing";
    std::filesystem::path failed;
    // On failure, Make reports the folder it could not create through `failed`.
    ASSERT_TRUE(plan.Make(failed)) << failed;
    for (const auto& folder : plan.Folders())
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder)))
            << folder;
    // Neither was anything created through the link, nor a third "file" folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    EXPECT_FALSE(std::filesystem::exists(target / "file (3)"));

    EXPECT_TRUE(MakeFolderOneLevel(dir / "one"));
    // Only one level is created: a path whose parent is missing fails.
    EXPECT_FALSE(MakeFolderOneLevel(dir / "two" / "levels"));
}

} // namespace
