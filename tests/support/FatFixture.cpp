// FAT fixture volumes: mkfs.fat formats, mtools fills and deletes.
#include "tests/support/FatFixture.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Image size used when the options give 0. Any width other than 12 or 32, 16 included, gets 8 MiB.
std::uint64_t DefaultSize(int fatBits) {
    switch (fatBits) {
    case 12:
        return 2 * 1024 * 1024;
    case 32:
        return 34 * 1024 * 1024; // enough clusters of 512 bytes for FAT32
    default:
        return 8 * 1024 * 1024;
    }
}

// Folds letter case through Qt, so names outside ASCII also compare without case: "ОТЧЁТ" and
// "отчёт" fold to the same text.
std::string Folded(const std::string& text) {
    return QString::fromStdString(text).toCaseFolded().toStdString();
}

// Drops the first UTF-8 code point, not just its first byte, by skipping the continuation bytes
// (10xxxxxx) that follow it. For "Отчёт", 'О' takes two bytes, so cut ends at 2. An empty name
// gives an empty result, because cut is clamped to the size.
std::string WithoutFirstCharacter(const std::string& name) {
    std::size_t cut = 1;
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        ++cut;
    return name.substr(std::min(cut, name.size()));
}

// In mtools, the "::" prefix names a path inside the image given with -i.
std::string ImagePath(const std::string& volumePath) {
    return "::" + volumePath;
}

// Reads `width` bytes at `offset` as a little-endian number, walking from the last byte down.
// Bytes 00 02 give 0x0200 = 512. at() throws when the range runs past the buffer.
std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes.at(offset + static_cast<std::size_t>(i));
    return value;
}

} // namespace

// Sets two environment variables for the whole process before any tool runs. Creates the image
// file at the chosen size, then formats it with mkfs.fat at the requested FAT width. Options left
// at 0 are simply not passed, so the formatter picks those values itself.
FatImage::FatImage(fs::path path, const FatImageOptions& options) : m_path(std::move(path)) {
    // mtools refuses odd geometries without this, and decodes long names by the locale's charset.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    CreateSizedFile(m_path, options.sizeBytes ? options.sizeBytes : DefaultSize(options.fatBits));
    std::vector<std::string> argv{"mkfs.fat", "-F", std::to_string(options.fatBits)};
    if (options.sectorsPerCluster) {
        argv.push_back("-s");
        argv.push_back(std::to_string(options.sectorsPerCluster));
    }
    if (options.rootEntries) {
        argv.push_back("-r");
        argv.push_back(std::to_string(options.rootEntries));
    }
    argv.push_back(m_path.string());
    Run(argv);
}

// ADD_FAILURE records the failure but lets the test carry on, so later steps still run on a
// possibly unchanged image.
void FatImage::Run(std::vector<std::string> argv) {
    const auto result = RunCommand(argv);
    if (result.exitCode != 0) {
        std::string command;
        for (const auto& arg : argv)
            command += arg + " ";
        ADD_FAILURE() << command << "failed: " << result.output << result.errors;
    }
}

void FatImage::MakeFolder(const std::string& volumePath) {
    Run({"mmd", "-i", m_path.string(), ImagePath(volumePath)});
}

// The contents go through a host scratch file with a counter-made name, which mcopy copies in. The
// counter is shared with AddFiles, so scratch names never collide.
void FatImage::AddFile(const std::string& volumePath, const std::vector<std::uint8_t>& contents) {
    const fs::path source = m_scratch / ("file" + std::to_string(++m_fileCounter));
    WriteFileBytes(source, contents);
    Run({"mcopy", "-i", m_path.string(), source.string(), ImagePath(volumePath)});
    fs::remove(source);
}

// Each file is written into a fresh scratch folder under its volume name, because mcopy keeps the
// source's name. The trailing "/" makes mcopy treat the target as a folder. Names must therefore
// also be valid host file names.
void FatImage::AddFiles(
    const std::string& volumeFolder,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files) {
    const fs::path folder = m_scratch / ("batch" + std::to_string(++m_fileCounter));
    fs::create_directories(folder);
    std::vector<std::string> argv{"mcopy", "-i", m_path.string()};
    for (const auto& [name, contents] : files) {
        WriteFileBytes(folder / name, contents);
        argv.push_back((folder / name).string());
    }
    argv.push_back(ImagePath(volumeFolder) + "/");
    Run(argv);
    fs::remove_all(folder);
}

void FatImage::Delete(const std::string& volumePath) {
    Run({"mdel", "-i", m_path.string(), ImagePath(volumePath)});
}

// Unlike RemoveFolder, this also removes the folder's contents.
void FatImage::DeleteTree(const std::string& volumePath) {
    Run({"mdeltree", "-i", m_path.string(), ImagePath(volumePath)});
}

void FatImage::RemoveFolder(const std::string& volumePath) {
    Run({"mrd", "-i", m_path.string(), ImagePath(volumePath)});
}

// Scans in 32-byte steps from the first FAT byte to the end of the image and stops at the first
// match of the 11 name bytes. It skips slots whose attribute byte (offset 11) is 0x0F, the
// long-name entries. Only byte 0 becomes 0xE5; the FAT and the cluster chain stay untouched.
void FatImage::MarkDeletedKeepingChain(const std::string& shortName11) {
    auto bytes = Bytes();
    const FatImageLayout layout = ReadFatImageLayout(m_path);
    // The bound keeps every compared slot a whole 32-byte entry inside the image.
    for (std::size_t offset = layout.firstFatByte; offset + 32 <= bytes.size(); offset += 32) {
        if (std::equal(shortName11.begin(), shortName11.end(), bytes.begin() + offset) &&
            bytes[offset + 11] != 0x0F) {
            Overwrite(offset, {0xE5});
            return;
        }
    }
    ADD_FAILURE() << "no entry " << shortName11 << " in " << m_path;
}

std::vector<std::uint8_t> FatImage::Bytes() const {
    std::vector<std::uint8_t> bytes(fs::file_size(m_path));
    std::ifstream in(m_path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Opening for both input and output keeps the rest of the file instead of truncating it, so only
// the given bytes change.
void FatImage::Overwrite(std::uint64_t byteOffset, const std::vector<std::uint8_t>& bytes) {
    std::fstream file(m_path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(byteOffset));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

SmallTmpfs::SmallTmpfs(std::filesystem::path folder, std::uint64_t sizeBytes)
    : m_folder(std::move(folder)) {
    std::filesystem::create_directories(m_folder);
    // Mounted only when mount succeeds; the destructor unmounts only in that case.
    m_mounted = RunCommand({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(sizeBytes),
                            "tmpfs", m_folder.string()})
                    .exitCode == 0;
}

SmallTmpfs::~SmallTmpfs() {
    if (m_mounted)
        RunCommand({"umount", m_folder.string()});
}

// Reads the BIOS parameter block from the boot sector. The 16-bit total-sector and FAT-size fields
// are 0 on volumes that need the 32-bit fields at 32 and 36, so those are read instead. The root
// directory's sectors are rounded up: 512 entries × 32 bytes / 512 gives 32 sectors. FAT32 has
// rootEntries 0, so it has none.
FatImageLayout ReadFatImageLayout(const fs::path& image) {
    std::vector<std::uint8_t> boot(512);
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char*>(boot.data()), 512);
    FatImageLayout layout;
    layout.bytesPerSector = Le(boot, 11, 2);
    layout.sectorsPerCluster = boot[13];
    const std::uint32_t reserved = Le(boot, 14, 2);
    const std::uint32_t fats = boot[16];
    const std::uint32_t rootEntries = Le(boot, 17, 2);
    std::uint32_t fatSectors = Le(boot, 22, 2);
    std::uint32_t totalSectors = Le(boot, 19, 2);
    if (totalSectors == 0)
        totalSectors = Le(boot, 32, 4);
    if (fatSectors == 0)
        fatSectors = Le(boot, 36, 4);
    const std::uint32_t rootSectors =
        (rootEntries * 32 + layout.bytesPerSector - 1) / layout.bytesPerSector;
    const std::uint64_t firstDataSector = reserved + std::uint64_t(fats) * fatSectors + rootSectors;
    layout.firstFatByte = std::uint64_t(reserved) * layout.bytesPerSector;
    layout.fatBytes = std::uint64_t(fatSectors) * layout.bytesPerSector;
    layout.fatCount = fats;
    layout.firstDataByte = firstDataSector * layout.bytesPerSector;
    const std::uint64_t clusters = (totalSectors - firstDataSector) / layout.sectorsPerCluster;
    // The FAT width follows from the cluster count alone: 4084 clusters give 12, 4085 give 16 and
    // 65525 give 32.
    layout.fatBits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    return layout;
}

// Trailing blanks are trimmed before the first character is dropped. Folder "Docs" and name
// "_EPORT.TXT " give "docs|eport.txt".
std::string ComparableKey(const std::string& folder, const std::string& name) {
    std::string trimmed = name;
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
    return Folded(folder) + "|" + Folded(WithoutFirstCharacter(trimmed));
}

// A first fls run lists only live directories (-D, -u), recursively with full paths. The path
// follows the tab on each line. Deleted entries are then kept only when their folder is among
// those. Volume-label entries ("v/v", "V/V") are skipped, and a key seen twice keeps the later
// size.
ComparableListing FlsDeletedInLiveFolders(const fs::path& image) {
    const auto live = RunCommand({"fls", "-r", "-p", "-D", "-u", image.string()});
    // Entries in the root have folder "", which is seeded here so they are always kept.
    std::set<std::string> liveFolders{""};
    std::istringstream lines(live.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            liveFolders.insert(Folded(line.substr(tab + 1)));
    }
    ComparableListing listing;
    for (const auto& entry : FlsDeleted(image)) {
        const auto slash = entry.path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : entry.path.substr(0, slash);
        const std::string name = entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (entry.type == "v/v" || entry.type == "V/V" || !liveFolders.count(Folded(folder)))
            continue;
        listing[ComparableKey(folder, name)] = entry.type[0] == 'd' ? 0 : entry.size;
    }
    return listing;
}

} // namespace testsupport
