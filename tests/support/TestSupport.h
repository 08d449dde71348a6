// Test helpers shared by every engine test: temporary folders, running tools, the fls oracle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs a program with arguments (no shell), capturing its output.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = {});

// True when a program is on PATH.
bool HaveTool(const std::string& name);

// Path of a binary of this build (lazarine-cli, helpers).
std::filesystem::path BuildBinary(const std::string& name);

// Whole-file helpers.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Creates (or truncates) a sparse file of the given size.
void CreateSizedFile(const std::filesystem::path& path, std::uint64_t sizeBytes);
std::string Sha256Of(const std::filesystem::path& path);

// Deterministic pseudo-random content of a given length (distinct per seed).
std::vector<std::uint8_t> PatternBytes(std::size_t length, std::uint32_t seed);

// One deleted entry as The Sleuth Kit lists it (fls -r -d -p -l).
struct OracleEntry {
    std::string type;    // "r/r", "d/d", ...
    std::string address; // inode field as printed ("8", "64-128-2", "6(realloc)")
    std::string path;    // full path inside the volume, "/" separated
    std::uint64_t size = 0;
    bool reallocated = false;
};

// Deleted entries of the volume at `offsetSectors` of `image` as fls reports them.
std::vector<OracleEntry> FlsDeleted(const std::filesystem::path& image,
                                    std::uint64_t offsetSectors = 0);

// Contents of an inode as icat prints them (empty on failure).
std::vector<std::uint8_t> IcatBytes(const std::filesystem::path& image, const std::string& address);

} // namespace testsupport
