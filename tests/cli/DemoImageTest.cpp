// The demo volume of the README's run command: a FAT32 volume whose deleted files fls confirms.
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TEST(DemoImageTest, HoldsDeletedFilesOfSeveralKinds) {
    for (const char* tool : {"mkfs.fat", "mcopy", "python3", "fls"}) {
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    }
    TempDir dir;
    const auto image = dir / "demo" / "demo.img";
    const auto made = RunCommand(
        {std::string(LAZARINE_SOURCE_DIR) + "/scripts/make-demo-image.sh", image.string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    const auto detect = RunCommand(
        {BuildBinary("lazarine-cli").string(), "--image", image.string(), "detect", "C:"});
    EXPECT_EQ(detect.output, "32\n");

    std::vector<std::string> deleted;
    for (const auto& entry : FlsDeleted(image))
        deleted.push_back(entry.path);
    for (const char* path :
         {"Documents/Résumé 2026.txt", "Documents/Quarterly budget 2025 (final version).doc",
          "Documents/Привет мир.txt", "Documents/日本語メモ.txt",
          "Pictures/Sunset at the beach.jpg", "Old Projects"}) {
        EXPECT_NE(std::find(deleted.begin(), deleted.end(), path), deleted.end())
            << path << " not deleted";
    }
    // The live files stay: the demo shows deleted files beside live ones.
    const auto live = RunCommand({"fls", "-r", "-u", "-p", image.string()});
    EXPECT_NE(live.output.find("Documents/Letters/Letter to Anna.txt"), std::string::npos);
    EXPECT_NE(live.output.find("Pictures/holiday.png"), std::string::npos);
}

} // namespace
