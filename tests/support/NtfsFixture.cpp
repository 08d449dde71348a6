// NTFS fixture volumes: lazarine-ntfs-maker formats with mkntfs and fills through libntfs-3g.
#include "tests/support/NtfsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

// Nothing touches the file here. An existing image counts as formatted already, so the first Apply
// edits it instead of formatting it.
NtfsImage::NtfsImage(fs::path path, const NtfsImageOptions& options)
    : m_path(std::move(path)), m_options(options), m_formatted(options.existing) {}

// The contents are written now to a counter-named scratch file, which must stay there until Apply
// runs the script that refers to it.
std::string NtfsImage::HostFile(const std::vector<std::uint8_t>& contents) {
    const fs::path file = m_scratch / ("content" + std::to_string(++m_fileCounter));
    WriteFileBytes(file, contents);
    return file.string();
}

// Like the other builders, this only appends a tab-separated line to the script; the image changes
// only in Apply.
void NtfsImage::MakeFolder(const std::string& volumePath) {
    m_script += "mkdir\t" + volumePath + "\n";
}

void NtfsImage::CompressFolder(const std::string& volumePath) {
    m_script += "compress\t" + volumePath + "\n";
}

void NtfsImage::AddFile(const std::string& volumePath, const std::vector<std::uint8_t>& contents) {
    m_script += "file\t" + volumePath + "\t" + HostFile(contents) + "\n";
}

void NtfsImage::WriteAt(const std::string& volumePath, std::uint64_t offset,
                        const std::vector<std::uint8_t>& contents) {
    m_script +=
        "writeat\t" + volumePath + "\t" + std::to_string(offset) + "\t" + HostFile(contents) + "\n";
}

void NtfsImage::AddInterleaved(const std::string& path1, const std::vector<std::uint8_t>& contents1,
                               const std::string& path2, const std::vector<std::uint8_t>& contents2,
                               std::uint64_t chunkBytes) {
    m_script += "interleave\t" + path1 + "\t" + HostFile(contents1) + "\t" + path2 + "\t" +
                HostFile(contents2) + "\t" + std::to_string(chunkBytes) + "\n";
}

void NtfsImage::AddStream(const std::string& volumePath, const std::string& streamName,
                          const std::vector<std::uint8_t>& contents) {
    m_script += "stream\t" + volumePath + "\t" + streamName + "\t" + HostFile(contents) + "\n";
}

void NtfsImage::Delete(const std::string& volumePath) {
    m_script += "delete\t" + volumePath + "\n";
}

void NtfsImage::Bulk(const std::string& root, int folders, int files, int deleteEvery,
                     std::uint64_t sizeBytes) {
    m_script += "bulk\t" + root + "\t" + std::to_string(folders) + "\t" + std::to_string(files) +
                "\t" + std::to_string(deleteEvery) + "\t" + std::to_string(sizeBytes) + "\n";
}

// The first run formats at the option's size, passing sector and cluster sizes only when they are
// non-zero. Later runs pass --edit. The script is the command's input; an empty one is replaced by
// a comment line. The image counts as formatted and the script is cleared even when the tool
// failed.
void NtfsImage::Apply() {
    std::vector<std::string> argv{BuildBinary("lazarine-ntfs-maker").string(), m_path.string()};
    if (m_formatted) {
        argv.push_back("--edit");
    } else {
        argv.push_back(std::to_string(m_options.sizeBytes));
        if (m_options.sectorBytes) {
            argv.push_back("-s");
            argv.push_back(std::to_string(m_options.sectorBytes));
        }
        if (m_options.clusterBytes) {
            argv.push_back("-c");
            argv.push_back(std::to_string(m_options.clusterBytes));
        }
    }
    const auto result = RunCommand(argv, m_script.empty() ? "# nothing\n" : m_script);
    EXPECT_EQ(result.exitCode, 0) << result.errors << "\nscript:\n" << m_script;
    m_formatted = true;
    m_script.clear();
}

// Rewrites the whole image. ASSERT_LE returns from the method when the range runs past the end, so
// nothing is written then.
void NtfsImage::Overwrite(std::uint64_t byteOffset, const std::vector<std::uint8_t>& bytes) {
    auto image = Bytes();
    ASSERT_LE(byteOffset + bytes.size(), image.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(byteOffset));
    WriteFileBytes(m_path, image);
}

// The lengths must match so that no byte of the image moves. Each ASCII name becomes UTF-16LE by
// pairing every byte with a 0, so "A.TXT" is 41 00 2E 00 54 00 58 00 54 00. Every match anywhere
// in the image is replaced, and the search resumes right after the replaced bytes.
void NtfsImage::RenameEverywhere(const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    const auto utf16 = [](const std::string& ascii) {
        std::vector<std::uint8_t> bytes;
        for (const char c : ascii)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
        return bytes;
    };
    const auto pattern = utf16(from);
    const auto replacement = utf16(to);
    auto image = Bytes();
    for (auto at = std::search(image.begin(), image.end(), pattern.begin(), pattern.end());
         at != image.end(); at = std::search(at, image.end(), pattern.begin(), pattern.end()))
        at = std::copy(replacement.begin(), replacement.end(), at);
    WriteFileBytes(m_path, image);
}

// A boot sector that cannot be read in full leaves every field 0. A sectors-per-cluster byte above
// 0x80 is a negative power of two: 0xF4 gives 256 − 244 = 12, that is 4096 sectors. The
// record-size byte at 0x40 is signed: −10 (0xF6) means 2^10 = 1024 bytes, while a positive value
// counts clusters. The MFT's cluster number at 0x30 times the cluster size gives its byte offset.
NtfsImageLayout ReadNtfsImageLayout(const fs::path& image) {
    std::vector<std::uint8_t> boot(512);
    std::ifstream in(image, std::ios::binary);
    NtfsImageLayout layout;
    if (!in.read(reinterpret_cast<char*>(boot.data()), static_cast<std::streamsize>(boot.size())))
        return layout;
    auto le = [&](std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = value << 8 | boot[at + static_cast<std::size_t>(i)];
        return value;
    };
    layout.bytesPerSector = static_cast<std::uint32_t>(le(0x0B, 2));
    const unsigned perCluster = boot[0x0D];
    layout.clusterBytes = std::uint64_t{layout.bytesPerSector} *
                          (perCluster > 0x80 ? 1u << (256 - perCluster) : perCluster);
    const auto perRecord = static_cast<std::int8_t>(boot[0x40]);
    layout.recordBytes = perRecord < 0
                             ? 1u << -perRecord
                             : static_cast<std::uint32_t>(perRecord * layout.clusterBytes);
    layout.mftByte = le(0x30, 8) * layout.clusterBytes;
    return layout;
}

// strtoull in base 10 reads only the leading digits, so "64-128-4" gives 64, and a string without
// leading digits gives 0.
std::uint64_t RecordNumberOf(const std::string& flsAddress) {
    return std::strtoull(flsAddress.c_str(), nullptr, 10);
}

} // namespace testsupport
