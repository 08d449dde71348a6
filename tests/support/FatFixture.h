// FAT fixture volumes built at test time with mkfs.fat and mtools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

struct FatImageOptions {
    int fatBits = 16;            // 12, 16 or 32
    std::uint64_t sizeBytes = 0; // 0: a small size that suits the FAT type
    int sectorsPerCluster = 0;   // 0: the formatter's choice
    int rootEntries = 0;         // FAT12/16 root directory entries; 0: the formatter's choice
};

// A FAT image file, formatted at construction; every change goes through mtools. A failing tool
// is reported as a test failure with its output.
class FatImage {
public:
    FatImage(std::filesystem::path path, const FatImageOptions& options = {});

    const std::filesystem::path& Path() const { return m_path; }

    // Volume paths are "/"-separated and absolute: "/docs/Отчёт 2005.doc".
    void MakeFolder(const std::string& volumePath);
    void AddFile(const std::string& volumePath, const std::vector<std::uint8_t>& contents);
    // Adds files to one folder with one run of mcopy, in the order given.
    void AddFiles(const std::string& volumeFolder,
                  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files);
    void Delete(const std::string& volumePath);
    void DeleteTree(const std::string& volumePath);
    // Removes an empty folder.
    void RemoveFolder(const std::string& volumePath);

    // Marks the live short entry with this 11-byte name ("FRAG    BIN") deleted, the way a
    // system that leaves the FAT alone deletes: the chain stays intact.
    void MarkDeletedKeepingChain(const std::string& shortName11);

    std::vector<std::uint8_t> Bytes() const;
    void Overwrite(std::uint64_t byteOffset, const std::vector<std::uint8_t>& bytes);

private:
    void Run(std::vector<std::string> argv);

    std::filesystem::path m_path;
    TempDir m_scratch;
    int m_fileCounter = 0;
};

// A small tmpfs mounted on `folder` while it lives: a restore folder that fills up. Not mounted
// where the machine cannot mount one (not root); callers skip then.
class SmallTmpfs {
public:
    SmallTmpfs(std::filesystem::path folder, std::uint64_t sizeBytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

// The offsets of a FAT image needed to damage it on purpose, read from its boot sector.
struct FatImageLayout {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint64_t firstFatByte = 0;
    std::uint64_t fatBytes = 0; // one FAT copy
    std::uint32_t fatCount = 0;
    std::uint64_t firstDataByte = 0; // cluster 2
    int fatBits = 0;
    std::uint64_t ClusterByte(std::uint64_t cluster) const {
        return firstDataByte + (cluster - 2) * sectorsPerCluster * bytesPerSector;
    }
};
FatImageLayout ReadFatImageLayout(const std::filesystem::path& image);

// Deleted files keyed so that our finds and fls's can be compared: the folder ("docs/old") and
// the name without its first character (the deletion mark of an 8.3 name), letter case and
// padding blanks aside; the value is the size. fls gives a folder the size of its clusters while
// its entry holds 0, so folders count as size 0.
using ComparableListing = std::map<std::string, std::uint64_t>;
std::string ComparableKey(const std::string& folder, const std::string& name);
// fls's deleted files whose parent folder is a live folder.
ComparableListing FlsDeletedInLiveFolders(const std::filesystem::path& image);

} // namespace testsupport
