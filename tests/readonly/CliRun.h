// Helpers of the read-only and bad-input tests: lazarine-cli runs with a time limit, its finds,
// and snapshots of host folders.
#pragma once

#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace readonlytest {

namespace fs = std::filesystem;

// Exit status of `timeout` when the time ran out.
constexpr int kTimedOut = 124;

// lazarine-cli on `image` as drive C:, ended after 30 s, where every run on these small volumes
// takes a second or two (a hang shows as kTimedOut; a crash as a status above 128 or -1).
inline testsupport::CommandResult Cli(const fs::path& image, std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "30", testsupport::BuildBinary("lazarine-cli").string(),
                               "--image", image.string()});
    return testsupport::RunCommand(args);
}

struct Find {
    std::string folder; // "C:\docs\"
    std::string name;
    std::uint64_t sizeBytes = 0;
};

// The finds of `find --json` (a FAT list, or the NTFS object with its "files").
inline std::vector<Find> FindAll(const fs::path& image) {
    const auto result = Cli(image, {"--json", "find", "C:", "--mask", "*"});
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(result.output));
    const QJsonArray list = json.isArray() ? json.array() : json.object()["files"].toArray();
    std::vector<Find> finds;
    for (const auto& value : list) {
        const QJsonObject find = value.toObject();
        finds.push_back({find["folder"].toString().toStdString(),
                         find["name"].toString().toStdString(),
                         static_cast<std::uint64_t>(find["size"].toInteger())});
    }
    return finds;
}

// Every path below `root` (folders, files and links, relative), for a before/after comparison.
inline std::set<std::string> TreeOf(const fs::path& root) {
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error))
        paths.insert(fs::relative(it->path(), root).string());
    return paths;
}

} // namespace readonlytest
