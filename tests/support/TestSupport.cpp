// Test helpers: temporary folders, child processes, fls and icat as the independent oracle.
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

// The folder gets a unique random suffix. Auto-removal is turned off so the QTemporaryDir going
// out of scope at the end of the constructor leaves the folder in place; only this class's
// destructor removes it.
TempDir::TempDir() {
    QTemporaryDir dir(QDir::tempPath() + "/lazarine-test-XXXXXX");
    dir.setAutoRemove(false);
    m_path = dir.path().toStdString();
}

// The error_code overload keeps a failed removal from throwing out of the destructor; anything
// left behind simply stays.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// argv[0] is the program and the rest are its arguments, passed without a shell. An empty argv, or
// a program that does not start within 10 seconds, returns exitCode -1 with empty output.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    if (argv.empty())
        return result;
    QProcess process;
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i)
        arguments << QString::fromStdString(argv[i]);
    process.start(QString::fromStdString(argv[0]), arguments);
    if (!process.waitForStarted(10000))
        return result;
    if (!input.empty())
        process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing stdin even when there is no input gives children that read stdin an end of file
    // instead of a wait.
    process.closeWriteChannel();
    process.waitForFinished(600000);
    result.output = process.readAllStandardOutput().toStdString();
    result.errors = process.readAllStandardError().toStdString();
    // A crashed child reports -1 rather than whatever exitCode() holds.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

bool HaveTool(const std::string& name) {
    return !QStandardPaths::findExecutable(QString::fromStdString(name)).isEmpty();
}

fs::path BuildBinary(const std::string& name) {
    const char* bin = std::getenv("LAZARINE_TEST_BIN");
    return fs::path(bin ? bin : ".") / name;
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The inner scope closes the stream before resize_file, so the resize acts on a closed, empty
// file.
void CreateSizedFile(const fs::path& path, std::uint64_t sizeBytes) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    fs::resize_file(path, sizeBytes);
}

// Returns lowercase hex, or an empty string when the file cannot be opened.
std::string Sha256Of(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

// Each byte is the low 8 bits of one mt19937 output, so the same seed always gives the same bytes.
std::vector<std::uint8_t> PatternBytes(std::size_t length, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(generator());
    return bytes;
}

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        // On the last field, tab is npos, so the count is huge and substr takes the rest of the
        // line; "a\tb" gives {"a", "b"}.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

std::vector<OracleEntry> FlsDeleted(const fs::path& image, std::uint64_t offsetSectors) {
    std::vector<OracleEntry> entries;
    const auto result = RunCommand(
        {"fls", "-r", "-d", "-p", "-l", "-o", std::to_string(offsetSectors), image.string()});
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "r/r * 8(realloc):\tpath\tmtime\tatime\tctime\tcrtime\tsize\tuid\tgid"
        const auto colon = line.find(":\t");
        if (colon == std::string::npos)
            continue;
        OracleEntry entry;
        std::istringstream head(line.substr(0, colon));
        std::string star;
        // "r/r * 8(realloc):" reads type "r/r", star "*", address "8(realloc)". A line without the
        // star puts the address in the second token, which the next step takes over.
        head >> entry.type >> star >> entry.address;
        if (star != "*") {
            entry.address = star;
        }
        entry.reallocated = entry.address.find("(realloc)") != std::string::npos;
        const auto fields = SplitTabs(line.substr(colon + 2));
        entry.path = fields.empty() ? std::string{} : fields[0];
        // The fields after the colon are path, mtime, atime, ctime, crtime, size, so index 5 is
        // the size.
        if (fields.size() >= 6)
            entry.size = std::strtoull(fields[5].c_str(), nullptr, 10);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::uint8_t> IcatBytes(const fs::path& image, const std::string& address) {
    // Drops a "(realloc)" suffix before icat sees it, so "6(realloc)" becomes "6" and "64-128-2"
    // passes unchanged.
    std::string inode = address.substr(0, address.find('('));
    const auto result = RunCommand({"icat", image.string(), inode});
    return {result.output.begin(), result.output.end()};
}

} // namespace testsupport
