// Planning and making the host folders of a restore of whole volume folders.
#include "volume/RestoreFolders.h"
#include "volume/HostNames.h"

namespace fs = std::filesystem;

RestoreFolderPlan::RestoreFolderPlan(fs::path target) : m_target(std::move(target)) {}

// Tries the name itself, then NumberedName(name, 2) up to NumberedName(name, kMaxNumberedNames). A
// candidate is free when nothing exists at its path or a real folder does, so an existing folder
// is reused and merged into. A path already planned for another volume folder is also passed over.
// Returns empty when no candidate in reach is free.
std::string RestoreFolderPlan::FreeName(const fs::path& parent, const std::string& name) const {
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const std::string candidate = number == 1 ? name : NumberedName(name, number);
        const fs::path path = parent / candidate;
        std::error_code error;
        // symlink_status does not follow links, so a link to a folder is not a folder here. If the
        // path cannot be inspected, the type is not not_found, so the candidate is not used.
        const auto type = fs::symlink_status(path, error).type();
        const bool usable = type == fs::file_type::not_found || type == fs::file_type::directory;
        if (usable && !m_taken.count(path))
            return candidate;
    }
    return {};
}

// Skips everything before the first backslash and walks the names between backslashes. For
// "C:\docs\old\": start is 2, the names are "docs" and then "old", and at the trailing backslash
// start + 1 equals the size, which ends the loop.
fs::path RestoreFolderPlan::Plan(const std::string& volumePath, const std::string& fallbackName) {
    fs::path folder = m_target;
    std::size_t start = volumePath.find('\\');
    while (start != std::string::npos && start + 1 < volumePath.size()) {
        const std::size_t end = volumePath.find('\\', start + 1);
        std::string name = volumePath.substr(start + 1, end - start - 1);
        start = end;
        // A doubled backslash yields an empty name, which adds no level.
        if (name.empty())
            continue;
        // Keyed by the host parent and the volume name, so the same volume folder under the same
        // planned parent always resolves to one host folder.
        const auto key = std::make_pair(folder, name);
        if (const auto known = m_planned.find(key); known != m_planned.end()) {
            folder = known->second;
            continue;
        }
        const std::string hostName = FreeName(folder, IsUsableHostName(name) ? name : fallbackName);
        // No free name in reach: the folder itself stands in, so nothing lands outside it.
        const fs::path planned = hostName.empty() ? folder : folder / hostName;
        m_planned.emplace(key, planned);
        // When the folder stands in for itself it is already taken, so it is not listed twice and
        // m_order stays parent-first.
        if (m_taken.insert(planned).second)
            m_order.push_back(planned);
        folder = planned;
    }
    return folder;
}

// create_directory makes one level only, so this relies on m_order listing parents first. Its
// error is ignored: the check after it decides success, so a folder that already existed counts as
// made. Folders made before a failure stay.
bool RestoreFolderPlan::Make(fs::path& failed) const {
    for (const fs::path& folder : m_order) {
        std::error_code error;
        fs::create_directory(folder, error);
        if (!fs::is_directory(fs::symlink_status(folder, error))) {
            failed = folder;
            return false;
        }
    }
    return true;
}
