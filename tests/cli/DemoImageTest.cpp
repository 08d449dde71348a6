// The demo volumes of the README's run command: FAT32, NTFS and exFAT volumes whose deleted files
// fls confirms, and whose compressed and fragmented files come back exactly.
#include "tests/support/ExfatFixture.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TEST(DemoImageTest, HoldsDeletedFilesOfSeveralKinds) {
    // Each external tool the demo script and the fls checks need must be on the PATH; the first
    // one missing ends the test as skipped, not failed.
    for (const char* tool : {"mkfs.fat", "mcopy", "python3", "fls"}) {
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    }
    TempDir dir;
    const auto image = dir / "demo" / "demo.img";
    // Builds the demo FAT32 volume with the project's own script. The ASSERT stops the test at
    // once on failure, so nothing below runs against an image that was never made, and the
    // script's stderr is printed.
    const auto made = RunCommand(
        {std::string(LAZARINE_SOURCE_DIR) + "/scripts/make-demo-image.sh", image.string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    // stdout must be exactly "32" and one newline. DetectCliTest's fat32 case expects the same
    // code.
    const auto detect = RunCommand(
        {BuildBinary("lazarine-cli").string(), "--image", image.string(), "detect", "C:"});
    EXPECT_EQ(detect.output, "32\n");

    // Collects the full paths fls gives for deleted entries. Each expected name below is then
    // looked up by exact string match.
    std::vector<std::string> deleted;
    for (const auto& entry : FlsDeleted(image))
        deleted.push_back(entry.path);
    // The expected names cover accented, Cyrillic and Japanese names, long names with spaces and
    // parentheses, and a folder. Each must match as a whole path, so a name whose encoding was
    // mangled or that was cut short fails here.
    for (const char* path :
         {"Documents/Résumé 2026.txt", "Documents/Quarterly budget 2025 (final version).doc",
          "Documents/Привет мир.txt", "Documents/日本語メモ.txt",
          "Pictures/Sunset at the beach.jpg", "Old Projects"}) {
        EXPECT_NE(std::find(deleted.begin(), deleted.end(), path), deleted.end())
            << path << " not deleted";
    }
    // The live files stay: the demo shows deleted files beside live ones.
    const auto live = RunCommand({"fls", "-r", "-u", "-p", image.string()});
    // fls -r -u -p lists the undeleted entries recursively with full paths. Only presence matters,
    // so a substring search over the whole output is enough.
    EXPECT_NE(live.output.find("Documents/Letters/Letter to Anna.txt"), std::string::npos);
    EXPECT_NE(live.output.find("Pictures/holiday.png"), std::string::npos);
}

TEST(DemoImageTest, NtfsVolumeHoldsCompressedAndFragmentedDeletedFiles) {
    // The NTFS script needs mkntfs instead of the mtools used for the FAT demo.
    for (const char* tool : {"mkntfs", "python3", "fls"}) {
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    }
    TempDir dir;
    const auto image = dir / "demo-ntfs.img";
    // The script takes the built lazarine-ntfs-maker binary as its second argument, so that target
    // must be built before this test runs.
    const auto made = RunCommand({std::string(LAZARINE_SOURCE_DIR) + "/scripts/make-demo-ntfs.sh",
                                  image.string(), BuildBinary("lazarine-ntfs-maker").string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    std::vector<std::string> deleted;
    for (const auto& entry : FlsDeleted(image))
        deleted.push_back(entry.path);
    for (const char* path :
         {"Compressed/diary.txt", "Documents/build log.txt", "Documents/Привет мир.txt",
          "Archives/Fotos größer.rar", "Music/Morning song.mp3", "Old Projects/plan.txt"}) {
        EXPECT_NE(std::find(deleted.begin(), deleted.end(), path), deleted.end())
            << path << " not deleted";
    }

    const auto originals = dir / "originals";
    std::filesystem::create_directories(originals);
    // demo-files.py writes reference copies of the demo contents into originals. The restored
    // bytes are compared with these, not with anything read back from the image.
    ASSERT_EQ(RunCommand(
                  {std::string(LAZARINE_SOURCE_DIR) + "/scripts/demo-files.py", originals.string()})
                  .exitCode,
              0);
    const auto restored = dir / "restored";
    // restore --all with mask "*" restores every deleted file below restored, keeping the volume's
    // folders, as the nested paths checked below require.
    const auto restore =
        RunCommand({BuildBinary("lazarine-cli").string(), "--image", image.string(), "restore",
                    "C:", "--to", restored.string(), "--all", "--mask", "*"});
    ASSERT_EQ(restore.exitCode, 0) << restore.errors;
    EXPECT_EQ(ReadFileBytes(restored / "Compressed" / "diary.txt"),
              ReadFileBytes(originals / "diary.txt"));
    // Volume names and reference names differ: "build log.txt" on the volume is "log.txt" from the
    // script, so each pair is spelled out.
    EXPECT_EQ(ReadFileBytes(restored / "Documents" / "build log.txt"),
              ReadFileBytes(originals / "log.txt"));
}

TEST(DemoImageTest, ExfatVolumeGivesBackItsDeletedFilesExactly) {
    // An empty string means exFAT fixtures can be built here; any other text becomes the skip
    // reason.
    if (const std::string problem = ExfatFixtureProblem(); !problem.empty())
        GTEST_SKIP() << problem;
    TempDir dir;
    const auto image = dir / "demo-exfat.img";
    const auto made = RunCommand(
        {std::string(LAZARINE_SOURCE_DIR) + "/scripts/make-demo-exfat.sh", image.string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    const auto cli = BuildBinary("lazarine-cli").string();
    // exFAT's detect code is "128", the same as in DetectCliTest's exfat case.
    EXPECT_EQ(RunCommand({cli, "--image", image.string(), "detect", "C:"}).output, "128\n");

    const auto originals = dir / "originals";
    std::filesystem::create_directories(originals);
    ASSERT_EQ(RunCommand(
                  {std::string(LAZARINE_SOURCE_DIR) + "/scripts/demo-files.py", originals.string()})
                  .exitCode,
              0);
    const auto restored = dir / "restored";
    const auto report = dir / "report.jsonl";
    const auto restore =
        RunCommand({cli, "--image", image.string(), "restore", "C:", "--to", restored.string(),
                    "--report", report.string(), "--all", "--mask", "*"});
    // The fragmented movie's chain is gone: its bytes come back, but the volume cannot vouch for
    // them, and that is the only problem told.
    EXPECT_EQ(restore.exitCode, 1) << restore.errors;
    // The one problem must name MOV_0004.avi and say the volume cannot tell, because its cluster
    // chain is gone.
    EXPECT_NE(restore.errors.find("MOV_0004.avi: restored with problems: the volume cannot tell"),
              std::string::npos)
        << restore.errors;
    // find and rfind of one phrase agree only if it occurs at most once. With the check above
    // finding it, this means exactly one file was restored with problems.
    EXPECT_EQ(restore.errors.find("restored with problems"),
              restore.errors.rfind("restored with problems"))
        << restore.errors;
    // The report gives each file its state, hashes what it wrote and ends with the totals.
    const auto reportBytes = ReadFileBytes(report);
    // The report is searched as plain text, not parsed as JSON. These checks therefore depend on
    // the exact key order and on there being no spaces between tokens.
    const std::string reportText(reportBytes.begin(), reportBytes.end());
    // plan.txt's record must follow its source path directly with "state":"intact" and then the
    // "target" key.
    EXPECT_NE(reportText.find("plan.txt\",\"state\":\"intact\",\"target\""), std::string::npos)
        << reportText;
    EXPECT_NE(reportText.find("\"sha256\":\""), std::string::npos) << reportText;
    EXPECT_NE(reportText.find("{\"totals\":{"), std::string::npos) << reportText;
    // Maps each volume path to the name demo-files.py gave its original. MOV_0004.avi is still
    // compared byte for byte, although it was reported with problems.
    const std::pair<const char*, const char*> expected[] = {
        {"DCIM/100CAMERA/IMG_0002.jpg", "sunset.jpg"},
        {"DCIM/100CAMERA/MOV_0004.avi", "movie.avi"}, // fragmented around a live file
        {"Documents/Привет мир.txt", "cyrillic.txt"},
        {"Old Trip/plan.txt", "old1.txt"}, // in a deleted folder
    };
    for (const auto& [path, original] : expected)
        EXPECT_EQ(ReadFileBytes(restored / path), ReadFileBytes(originals / original)) << path;

    // A deleted folder is browsed, previewed and wiped by its path like a live one.
    const auto browse =
        RunCommand({cli, "--image", image.string(), "--json", "browse", "C:", "/Old Trip"});
    // browse takes the deleted folder by an absolute path with a leading slash, as it would a live
    // folder.
    ASSERT_EQ(browse.exitCode, 0) << browse.errors;
    EXPECT_NE(browse.output.find("\"name\":\"plan.txt\""), std::string::npos) << browse.output;
    // This looks for any contiguous chain in the listing, not only plan.txt's.
    EXPECT_NE(browse.output.find("\"chain\":\"contiguous\""), std::string::npos);
    // preview takes the folder without a leading slash, and the file name as a separate argument.
    const auto preview =
        RunCommand({cli, "--image", image.string(), "preview", "C:", "Old Trip", "plan.txt"});
    EXPECT_EQ(preview.exitCode, 0) << preview.errors;
    EXPECT_NE(preview.output.find("Old project plan"), std::string::npos) << preview.output;
    const auto wipe =
        RunCommand({cli, "--image", image.string(), "wipe", "C:", "Old Trip", "plan.txt"});
    EXPECT_EQ(wipe.output, "1 file(s) wiped !\n") << wipe.errors;
    // fsck.exfat -n only checks and changes nothing. Exit 0 means the wipe left a consistent
    // volume.
    EXPECT_EQ(RunCommand({"fsck.exfat", "-n", image.string()}).exitCode, 0);
    const auto after = RunCommand({cli, "--image", image.string(), "find", "C:"});
    // After the wipe, find no longer lists plan.txt but still lists map.gif, so only the named
    // file was wiped.
    EXPECT_EQ(after.output.find("plan.txt"), std::string::npos) << after.output;
    EXPECT_NE(after.output.find("map.gif"), std::string::npos) << after.output;
}

} // namespace
