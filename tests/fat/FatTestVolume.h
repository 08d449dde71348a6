// Shared set-up of the FAT volume tests: an image attached as C: with its geometry read.
#pragma once

#include "fat/FatRestore.h"
#include "fat/FoundRecord.h"
#include "fat/Unit0FAT.h"
#include "platform/Drives.h"
#include "tests/support/FatFixture.h"
#include "volume/FolderTree.h"
#include "volume/ResultStore.h"

#include <gtest/gtest.h>

namespace fattest {

// Attaches `image` as C: and reads its FAT geometry; false when the geometry cannot be read.
inline bool AttachAsC(const std::filesystem::path& image) {
    platform::DriveTable::DetachAll();
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::AttachImage(image.string(), "C:");
    ResetVolumeGeometry();
    Geometry.CurrentDrive = "C:";
    return ReadFatGeometry();
}

// The restore job of a listed find.
inline FatRestoreJob JobOf(const FoundFile& file, const std::filesystem::path& saveDir,
                           int rowIndex = 0) {
    return {file.Name, file.Attr, file.Size, ToFatStoredValue(file).Record, rowIndex, saveDir};
}

// Restores a listed find into `saveDir` under its own name.
inline RestoreOutcome RestoreFound(const FoundFile& file, const std::filesystem::path& saveDir,
                                   int rowIndex = 0) {
    return UndeleteFile(JobOf(file, saveDir, rowIndex), {});
}

// A test with a scratch folder and the working tables kept inside it.
class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorkingTablesFolder = m_dir.Path().string();
        ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
        DeletedFound = 0;
    }
    void TearDown() override { platform::DriveTable::DetachAll(); }

    std::filesystem::path Scratch(const std::string& name) const { return m_dir / name; }

    testsupport::TempDir m_dir;
    FolderTree m_tree;
};

} // namespace fattest
