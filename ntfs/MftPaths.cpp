// Folder table, path resolution and live-folder index of the NTFS scan.
#include "ntfs/MftPaths.h"

#include "ntfs/MftRecord.h"
#include "ntfs/NtfsLayout.h"
#include "volume/FolderTree.h"
#include "volume/IniTable.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace L = ntfs_layout;

namespace {

// One bit of Row::flags for each of the three FolderFacts flags; FactsOf reads them back.
constexpr std::uint8_t kRowInUse = 0x01;
constexpr std::uint8_t kRowHasIndex = 0x02;
constexpr std::uint8_t kRowLiveFolder = 0x04;
// The live-folder index checks for Stop this often: a folder costs a lookup.
constexpr std::size_t kFoldersPerStep = 256;
constexpr const char* kTreeStepLabel = "Building folder tree";

} // namespace

// The name is appended to the shared arena, and the row keeps its start offset (the arena size
// before the append) and its length. Find uses a binary search, so rows must be added in
// increasing record number.
void FolderTable::Add(const FolderFacts& facts) {
    Row row;
    row.recordNumber = facts.recordNumber;
    row.parentReference = facts.parentReference;
    row.nameOffset = m_names.size();
    // Names come from $FILE_NAME: at most 255 UTF-16 units, so they fit the field.
    row.nameBytes = static_cast<std::uint16_t>(
        std::min<std::size_t>(facts.name.size(), std::numeric_limits<std::uint16_t>::max()));
    row.sequence = facts.sequence;
    row.flags = static_cast<std::uint8_t>((facts.inUse ? kRowInUse : 0) |
                                          (facts.hasIndex ? kRowHasIndex : 0) |
                                          (facts.liveFolder ? kRowLiveFolder : 0));
    m_names.append(facts.name.substr(0, row.nameBytes));
    m_rows.push_back(row);
}

FolderFacts FolderTable::FactsOf(const Row& row) const {
    FolderFacts facts;
    facts.recordNumber = row.recordNumber;
    facts.parentReference = row.parentReference;
    facts.name = std::string_view(m_names).substr(row.nameOffset, row.nameBytes);
    facts.sequence = row.sequence;
    facts.inUse = (row.flags & kRowInUse) != 0;
    facts.hasIndex = (row.flags & kRowHasIndex) != 0;
    facts.liveFolder = (row.flags & kRowLiveFolder) != 0;
    return facts;
}

// Binary search on recordNumber, which holds only because Add is called in increasing record
// order. With two rows of the same number, the first one is found.
std::optional<FolderFacts> FolderTable::Find(std::uint64_t number) const {
    const auto it = std::lower_bound(
        m_rows.begin(), m_rows.end(), number,
        [](const Row& row, std::uint64_t wanted) { return row.recordNumber < wanted; });
    if (it == m_rows.end() || it->recordNumber != number)
        return std::nullopt;
    return FactsOf(*it);
}

FolderFacts FolderTable::At(std::size_t index) const {
    return FactsOf(m_rows[index]);
}

PathResolver::PathResolver(const FolderTable& folders, FolderRecordReader readRecord,
                           std::string drive, const StepHooks& hooks)
    : m_folders(folders), m_readRecord(std::move(readRecord)), m_drive(std::move(drive)),
      m_hooks(hooks) {}

// Successive finds often share a parent, so the one-entry cache answers them without a hash
// lookup, and the memo answers any parent built before. A Stop inside Build returns empty and
// memoises nothing, so the parent is built again on a later call. A path with empty text is
// memoised but kept out of the one-entry cache.
std::optional<ResolvedPath> PathResolver::PathFor(std::uint64_t parent) {
    if (parent == m_cachedParent)
        return m_cachedPath;
    const auto memo = m_memo.find(parent);
    ResolvedPath path;
    if (memo != m_memo.end()) {
        path = memo->second;
    } else {
        auto built = Build(parent);
        if (!built)
            return std::nullopt;
        path = *built;
        m_memo.emplace(parent, path);
    }
    if (!path.path.empty()) {
        m_cachedParent = parent;
        m_cachedPath = path;
    }
    return path;
}

ResolvedPath PathResolver::UnknownFolderPath() const {
    return {Normalise(std::string(kUnknownDeletedFolder) + "\\"), PathDamage::None};
}

// True when the record of `step` is still the folder a reference with `sequence` named. A freed
// record's sequence number is raised by one; a record in use again by another file or folder
// differs from it. References without a sequence number are taken as they are.
bool PathResolver::SameRecord(const Step& step, std::uint16_t sequence) {
    if (sequence == 0 || step.sequence == sequence)
        return true;
    // The raised sequence skips 0 when it wraps. For a reference with sequence 5, a record now at
    // 5 matches. A record at 6 that is not in use matches too: it is the same folder, now freed. A
    // record at 6 that is in use, or one at 7, does not match.
    const std::uint16_t afterFree = sequence == 0xFFFF ? 1 : std::uint16_t(sequence + 1);
    return !step.inUse && step.sequence == afterFree;
}

// The step of record `number`, read once per scan: from the folder table, or, for a record that
// is no folder's now, from the MFT. Empty when the record cannot give one (damaged, no name).
const std::optional<PathResolver::Step>& PathResolver::StepOf(std::uint64_t number) {
    // Failed lookups are stored as empty too, so a damaged record is read only once. The returned
    // reference points into an unordered_map, whose elements keep their address through later
    // inserts and rehashes; this is why Build may hold `const Step*` across further StepOf calls.
    const auto known = m_steps.find(number);
    if (known != m_steps.end())
        return known->second;
    std::string nameStore;
    auto facts = m_folders.Find(number);
    if (!facts && m_readRecord)
        facts = m_readRecord(number, nameStore);
    std::optional<Step> step;
    if (facts && !facts->name.empty()) {
        // The walk stops at a folder whose parent is the root record (or a lower number), or at
        // the root's own "." entry. A record without index attributes is still followed upward,
        // but it is named as the unknown folder.
        const bool goOn =
            RecordNumberOf(facts->parentReference) > L::kRootFolderRecord && facts->name != ".";
        step = Step{facts->hasIndex ? std::string(facts->name) : kUnknownDeletedFolder,
                    facts->parentReference, goOn, facts->sequence, facts->inUse};
    }
    return m_steps.emplace(number, std::move(step)).first->second;
}

// Climbs from `parent` toward the root and collects the steps innermost first, then appends them
// outermost first. If b's parent is a, and a's parent is the root, the steps are [b, a], the text
// is "a\b\", and Normalise makes it "C:\a\b\" on drive "C:". A cycle or an overlong path replaces
// the whole path with the unknown folder in the root. A missing or reused folder only caps the
// path with it.
std::optional<ResolvedPath> PathResolver::Build(std::uint64_t parent) {
    std::vector<const Step*> steps; // innermost first
    std::unordered_set<std::uint64_t> visited;
    std::size_t pathBytes = 0;
    const Step unknown{kUnknownDeletedFolder};
    PathDamage damage = PathDamage::None;
    for (std::uint64_t reference = parent;;) {
        if (!m_hooks.Step())
            return std::nullopt;
        const std::uint64_t current = RecordNumberOf(reference);
        if (!visited.insert(current).second) {
            damage = PathDamage::ParentCycle;
            break;
        }
        if (visited.size() > kMaxFolderDepth) {
            damage = PathDamage::TooDeep;
            break;
        }
        const std::optional<Step>& step = StepOf(current);
        // Only a missing step marks DamagedFolder. A record reused by something else also gets the
        // unknown folder, but its damage stays None.
        if (!step || !SameRecord(*step, SequenceOf(reference))) {
            // A damaged folder record, or one that belongs to another since: its name and
            // parents are not this file's. The folders below it still are.
            if (!step)
                damage = PathDamage::DamagedFolder;
            steps.push_back(&unknown);
            pathBytes += unknown.component.size() + 1;
            break;
        }
        steps.push_back(&*step);
        pathBytes += step->component.size() + 1;
        if (pathBytes > kMaxFolderPathBytes) {
            damage = PathDamage::TooDeep;
            break;
        }
        if (!step->goOn)
            break;
        reference = step->next;
    }
    if (damage == PathDamage::ParentCycle || damage == PathDamage::TooDeep)
        return ResolvedPath{UnknownFolderPath().path, damage};
    std::string path;
    path.reserve(pathBytes);
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        path.append((*it)->component).push_back('\\');
    return ResolvedPath{Normalise(path), damage};
}

// Drops one leading backslash and turns the root's ".\" into the drive root. It puts "drive\" in
// front unless the text already contains it, then cuts everything after the last backslash. Drive
// "C:" and "a\b\" give "C:\a\b\"; ".\" gives "C:\".
std::string PathResolver::Normalise(std::string path) const {
    if (!path.empty() && path.front() == '\\')
        path.erase(0, 1);
    if (path == ".\\")
        path.clear();
    const std::string driveRoot = m_drive + "\\";
    if (path.find(driveRoot) == std::string::npos)
        path.insert(0, driveRoot);
    return path.substr(0, path.rfind('\\') + 1);
}

namespace {

// Key is the parent's record number, a backslash, then the folded name, so a name lookup matches
// in the same way for any spelling that folds alike.
std::string LiveFolderKey(std::uint64_t parent, std::string_view name) {
    return std::to_string(parent) + '\\' + IniTable::FoldName(name);
}

} // namespace

// Clears the index first. It checks for Stop and reports progress at index 0, 256, 512, and so on.
// Only live folders that have a name are indexed. When two folders give the same key, emplace
// keeps the first one in table order.
bool LiveFolderIndex::Build(const FolderTable& folders, const StepHooks& hooks) {
    m_folders.clear();
    for (std::size_t i = 0; i < folders.Size(); ++i) {
        if (i % kFoldersPerStep == 0) {
            if (!hooks.Step())
                return false;
            hooks.Report(i, folders.Size(), kTreeStepLabel);
        }
        const FolderFacts facts = folders.At(i);
        if (facts.liveFolder && !facts.name.empty())
            m_folders.emplace(LiveFolderKey(RecordNumberOf(facts.parentReference), facts.name),
                              facts.recordNumber);
    }
    return true;
}

// Starts at the root record and looks up each component under the record found for the one before
// it. For "C:\a\b\", it looks up (root, a) and then (a's record, b). The trailing backslash puts
// `start` at the end, which ends the loop. "C:\" alone returns the root record. A path on another
// drive, or any component not found, returns empty.
std::optional<std::uint64_t> LiveFolderIndex::RecordOf(const std::string& sectionPath,
                                                       const std::string& drive) const {
    const std::string driveRoot = drive + "\\";
    if (sectionPath.compare(0, driveRoot.size(), driveRoot) != 0)
        return std::nullopt;
    std::uint64_t record = L::kRootFolderRecord;
    std::size_t start = driveRoot.size();
    while (start < sectionPath.size()) {
        const auto slash = sectionPath.find('\\', start);
        const auto end = slash == std::string::npos ? sectionPath.size() : slash;
        const auto child = m_folders.find(
            LiveFolderKey(record, std::string_view(sectionPath).substr(start, end - start)));
        if (child == m_folders.end())
            return std::nullopt;
        record = child->second;
        start = end + 1;
    }
    return record;
}
