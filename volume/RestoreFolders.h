// The host folders a restore of whole volume folders makes below its target: planned all at once,
// checked before the first is made, one host folder per volume folder.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class RestoreFolderPlan {
public:
    explicit RestoreFolderPlan(std::filesystem::path target);

    // The host folder for the volume folder `volumePath` ("C:\docs\old\"; the drive part is
    // skipped), below the target. Makes nothing. Each name goes through IsUsableHostName (an
    // unusable one becomes `fallbackName`); a name taken by a file or a link gets a free name
    // beside it. A volume folder met again, as a folder of its own or as the ancestor of another,
    // maps to the host folder it got first, so its files never split over "X (2)" and "X (3)".
    std::filesystem::path Plan(const std::string& volumePath, const std::string& fallbackName);

    // Every folder planned, each after its parent.
    const std::vector<std::filesystem::path>& Folders() const { return m_order; }

    // Makes the planned folders, parents first. False, with the folder that failed in `failed`,
    // when one cannot be made as a real folder (a link or file took its name meanwhile).
    bool Make(std::filesystem::path& failed) const;

private:
    std::string FreeName(const std::filesystem::path& parent, const std::string& name) const;

    std::filesystem::path m_target;
    std::map<std::pair<std::filesystem::path, std::string>, std::filesystem::path> m_planned;
    std::set<std::filesystem::path> m_taken; // planned host folders
    std::vector<std::filesystem::path> m_order;
};
