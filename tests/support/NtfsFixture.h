// NTFS fixture volumes built at test time: mkntfs formats, libntfs-3g (through
// lazarine-ntfs-maker) fills, fragments, compresses and deletes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

struct NtfsImageOptions {
    std::uint64_t sizeBytes = 16u << 20;
    std::uint32_t sectorBytes = 0;  // 0: mkntfs's choice (512)
    std::uint32_t clusterBytes = 0; // 0: mkntfs's choice
    bool existing = false;          // change an image made before instead of formatting
};

// An NTFS image file. The calls below collect steps; Apply() formats the image (the first time)
// and carries them out in order. A failing step is reported as a test failure.
class NtfsImage {
public:
    NtfsImage(std::filesystem::path path, const NtfsImageOptions& options = {});

    const std::filesystem::path& Path() const { return m_path; }

    // Volume paths are "/"-separated and absolute: "/docs/report.doc".
    void MakeFolder(const std::string& volumePath);
    // Files created in the folder from now on are stored compressed.
    void CompressFolder(const std::string& volumePath);
    void AddFile(const std::string& volumePath, const std::vector<std::uint8_t>& contents);
    // Writes `contents` at `offset` of an existing file; the bytes skipped become a hole.
    void WriteAt(const std::string& volumePath, std::uint64_t offset,
                 const std::vector<std::uint8_t>& contents);
    // Two new files written `chunkBytes` at a time in turn, so their clusters interleave.
    void AddInterleaved(const std::string& path1, const std::vector<std::uint8_t>& contents1,
                        const std::string& path2, const std::vector<std::uint8_t>& contents2,
                        std::uint64_t chunkBytes);
    void AddStream(const std::string& volumePath, const std::string& streamName,
                   const std::vector<std::uint8_t>& contents);
    void Delete(const std::string& volumePath);
    // `files` files of `sizeBytes` in all, spread over `folders` folders ROOT/dNNNNN/fNNNNNN.txt;
    // file i is deleted when i % `deleteEvery` is 0.
    void Bulk(const std::string& root, int folders, int files, int deleteEvery,
              std::uint64_t sizeBytes);

    // Formats (first call only) and carries out the collected steps.
    void Apply();

    std::vector<std::uint8_t> Bytes() const { return ReadFileBytes(m_path); }
    void Overwrite(std::uint64_t byteOffset, const std::vector<std::uint8_t>& bytes);
    // Replaces every UTF-16 copy of the ASCII name `from` in the image by `to`, of the same
    // length: gives deleted files one name where the library could not (it hands a freed record
    // out again at once, so same-named files cannot be made and deleted one after another).
    void RenameEverywhere(const std::string& from, const std::string& to);

private:
    std::string HostFile(const std::vector<std::uint8_t>& contents);

    std::filesystem::path m_path;
    NtfsImageOptions m_options;
    bool m_formatted = false;
    std::string m_script;
    TempDir m_scratch;
    int m_fileCounter = 0;
};

// The offsets of an NTFS image needed to find and damage MFT records, from its boot sector.
// Assumes the first MFT run holds the records asked for (true for fresh small volumes).
struct NtfsImageLayout {
    std::uint32_t bytesPerSector = 0;
    std::uint64_t clusterBytes = 0;
    std::uint32_t recordBytes = 0;
    std::uint64_t mftByte = 0;
    std::uint64_t RecordByte(std::uint64_t record) const { return mftByte + record * recordBytes; }
};
NtfsImageLayout ReadNtfsImageLayout(const std::filesystem::path& image);

// The record number of a live or deleted file, from fls's address ("66-128-2" gives 66).
std::uint64_t RecordNumberOf(const std::string& flsAddress);

} // namespace testsupport
