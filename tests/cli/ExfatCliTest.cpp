// The command-line tool on an exFAT card whose deleted files later files took over: the verdict
// in the find document FAT uses too, the State filter, and restores that say what was lost.
#include "tests/support/ExfatFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace testsupport;

namespace {

TEST(ExfatCli, FindsCarryTheirStateAndRestoresSayWhatWasOverwritten) {
    if (const std::string problem = ExfatFixtureProblem(); !problem.empty())
        GTEST_SKIP() << problem;
    TempDir dir;
    const auto image = dir / "reuse.img";
    ASSERT_EQ(MakeExfatReuseCard(image, dir / "mnt"), "");
    const auto cli = BuildBinary("lazarine-cli").string();
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {cli, "--image", image.string()});
        return RunCommand(args);
    };

    // One document for FAT and exFAT: FAT's members in FAT's order, exFAT's own facts after them,
    // then the state. As measured on this driver: B took A's start, D (live) A's tail and C's
    // start.
    const auto json = run({"--json", "find", "C:"});
    ASSERT_EQ(json.exitCode, 0) << json.errors;
    const auto object = [](const std::string& name, const std::string& rest) {
        return std::regex(R"(\{"folder":"C:\\\\","name":")" + name +
                          R"(","attr":"A","date":"\d{4}/\d\d/\d\d","time":"\d\d:\d\d","size":\d+,)"
                          R"("firstCluster":\d+,"dirSector":\d+,"entryOffset":\d+,"entryCount":3,)"
                          R"("chain":"contiguous",)" +
                          rest + R"(\})");
    };
    EXPECT_TRUE(std::regex_search(json.output, object("A\\.bin", R"("state":"overwritten")")))
        << json.output;
    EXPECT_TRUE(std::regex_search(json.output, object("B\\.bin", R"("state":"intact")")));
    EXPECT_TRUE(std::regex_search(
        json.output, object("C\\.bin", R"("state":"partial","intactClusters":1,"clusters":2)")));
    EXPECT_TRUE(std::regex_search(json.output, object("E\\.bin", R"("state":"intact")")));

    const auto table = run({"find", "C:", "--state", "intact,partial"});
    ASSERT_EQ(table.exitCode, 0) << table.errors;
    EXPECT_NE(table.output.find("State"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("partial 1/2"), std::string::npos) << table.output;
    EXPECT_EQ(table.output.find("A.bin"), std::string::npos) << table.output;
    EXPECT_EQ(run({"find", "C:", "--state", "whole"}).exitCode, 2);

    const auto report = dir / "report.jsonl";
    const auto restore = run({"restore", "C:", "--to", (dir / "out").string(), "--report",
                              report.string(), "/", "C.bin", "E.bin"});
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_NE(restore.errors.find("C.bin: restored with problems: 1 of 2 clusters overwritten"),
              std::string::npos)
        << restore.errors;
    EXPECT_NE(restore.output.find("1 file(s) restored !"), std::string::npos) << restore.output;
    const auto lines = ReadFileBytes(report);
    const std::string text(lines.begin(), lines.end());
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex(
            R"("clusters":2,"intactClusters":1,.*"source":"C:\\\\C\.bin","state":"partial")")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"("source":"C:\\\\E\.bin","state":"intact")")));
}

} // namespace
