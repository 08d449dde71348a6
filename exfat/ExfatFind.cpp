// The exFAT search: live folder walk, deleted entry sets, deleted folders while still free.
#include "exfat/ExfatFind.h"
#include "exfat/ExfatLayout.h"
#include "platform/TextEncoding.h"
#include "volume/HostNames.h"
#include "volume/IniTable.h"

#include <set>
#include <unordered_set>

using namespace exfat_layout;

namespace exfat {

namespace {

// Deeper folders than this are not walked: a hostile tree cannot make the walk endless.
constexpr std::size_t kMaxFolderDepth = 64;

// Units are packed low byte first to form the UTF-16LE bytes that the UTF-8 conversion expects.
std::string NameText(const std::u16string& name) {
    std::string bytes;
    bytes.reserve(name.size() * 2);
    for (const char16_t unit : name) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return platform::Utf16LeToUtf8(bytes);
}

// "C:\docs\" of "C:\docs", "c:\DOCS\" and so on: the drive part and the folder names.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    // Both slash kinds act as separators. Empty parts from doubled or trailing separators are
    // dropped.
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

bool SameName(const std::string& a, const std::string& b) {
    // Names match when they are equal after IniTable::FoldName, the same folding that
    // GiveDistinctNames uses.
    return IniTable::FoldName(a) == IniTable::FoldName(b);
}

// The live subfolders held in a directory's bytes: name and clusters.
std::vector<std::pair<std::string, std::vector<std::uint64_t>>>
LiveSubfolders(const Directory& directory, Volume& volume) {
    std::vector<std::pair<std::string, std::vector<std::uint64_t>>> folders;
    const auto bytes = std::span<const std::uint8_t>(directory.bytes);
    for (std::size_t offset = 0; offset + kEntryBytes <= bytes.size(); offset += kEntryBytes) {
        // The live walk stops at the end-of-directory marker, unlike ScanDirectory.
        if (bytes[offset] == kEndOfDirectory)
            break;
        const auto set = DecodeEntrySet(bytes, offset, volume.Upcase(), volume.DataBytes());
        if (!set || !set->inUse)
            continue;
        // This skips the set's secondaries, and the loop step then adds the last entry.
        // Undecodable and deleted offsets advance by one entry only.
        offset += (set->entryCount - 1) * kEntryBytes;
        if (!set->IsFolder())
            continue;
        auto clusters = volume.StreamClusters(set->firstCluster, set->dataLength, set->noFatChain);
        // A folder whose clusters cannot be gathered is left out, so every returned list has a
        // first cluster.
        if (!clusters.empty())
            folders.emplace_back(NameText(set->name), std::move(clusters));
    }
    return folders;
}

// The live folder `path` resolved from the root; empty clusters when there is none.
std::optional<LiveFolder> ResolveFolder(Volume& volume, const std::string& path) {
    const std::vector<std::string> parts = PathParts(path);
    if (parts.empty())
        return std::nullopt;
    // The first part is taken as the drive. It is kept as typed and maps to the root's clusters.
    LiveFolder folder{parts.front() + "\\", volume.ReadRoot().clusters};
    for (std::size_t i = 1; i < parts.size(); ++i) {
        bool found = false;
        for (auto& [name, clusters] :
             LiveSubfolders(volume.ReadDirectory(folder.clusters), volume)) {
            // The first subfolder whose name matches wins. The path takes the name as stored on
            // the volume, not as typed.
            if (SameName(name, parts[i])) {
                folder.path += name + "\\";
                folder.clusters = std::move(clusters);
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return folder;
}

// The chain state of a deleted file: contiguous, a FAT chain that survived, or gone.
ChainState CheckChain(Volume& volume, const EntrySet& set) {
    // Sets with no FAT chain, or with no data, give NoFatChain without the FAT being read.
    if (set.noFatChain || set.dataLength == 0)
        return ChainState::NoFatChain;
    // This is a ceiling division: 10000 bytes in 4096-byte clusters need 3 clusters.
    const std::uint64_t wanted =
        (set.dataLength + volume.ClusterBytes() - 1) / volume.ClusterBytes();
    // The limit passed is one more than needed, so a chain that runs on fails the size test. That
    // test also runs before back(), so an empty chain is never indexed.
    const auto chain = volume.FollowChain(set.firstCluster, wanted + 1);
    if (chain.size() != wanted || volume.FatEntry(chain.back()) != kEndOfChain)
        return ChainState::ChainGone;
    for (const std::uint64_t cluster : chain) {
        // Any cluster now marked used means the deleted file's data has been taken over.
        if (!volume.IsFree(cluster))
            return ChainState::ChainGone;
    }
    return ChainState::FatChain;
}

// The clusters of a deleted folder when all of them are still free; empty otherwise.
std::vector<std::uint64_t> FreeFolderClusters(Volume& volume, const FoundFile& folder) {
    const EntrySet& set = folder.Set;
    const std::uint64_t wanted =
        (set.dataLength + volume.ClusterBytes() - 1) / volume.ClusterBytes();
    if (wanted == 0)
        return {};
    // A surviving FAT chain is followed. Otherwise the clusters are taken as a contiguous run from
    // the first cluster.
    auto clusters = folder.Chain == ChainState::FatChain
                        ? volume.StreamClusters(set.firstCluster, set.dataLength, false)
                        : volume.StreamClusters(set.firstCluster, set.dataLength, true);
    // Every cluster must be found and still free, or the folder is not walked.
    if (clusters.size() != wanted)
        return {};
    for (const std::uint64_t cluster : clusters) {
        if (!volume.IsFree(cluster))
            return {};
    }
    return clusters;
}

// Collects finds of one folder and, depth first, of the deleted folders below it.
class DeletedCollector {
public:
    DeletedCollector(Volume& volume, const WildcardMask* mask, SearchResult& result,
                     const StepHooks& hooks)
        : m_volume(volume), m_mask(mask), m_result(result), m_hooks(hooks) {}

    // False when Stop was asked for.
    bool Collect(const std::vector<std::uint64_t>& clusters, const std::string& path,
                 bool insideDeleted, std::size_t depth, bool descend) {
        // A false Step ends the whole search, and the false return passes back up through every
        // level.
        if (!m_hooks.Step())
            return false;
        const Directory directory = m_volume.ReadDirectory(clusters);
        // A folder read only in part is recorded as unreadable, but whatever was read is still
        // scanned.
        if (!directory.complete || directory.truncated)
            m_result.damage.unreadableFolders.push_back(path);
        // Inside a deleted folder all of the data is deleted, so sets still marked in use are
        // taken too.
        std::vector<FoundFile> finds = ScanDirectory(directory, m_volume, path, insideDeleted);
        // Names are made distinct before the mask is applied, so the numbering sees every find in
        // the folder.
        GiveDistinctNames(finds);
        for (FoundFile& find : finds) {
            find.Chain = CheckChain(m_volume, find.Set);
            find.InDeletedFolder = insideDeleted;
        }
        for (const FoundFile& find : finds) {
            // The mask only filters what is reported: every folder find is still considered for
            // descent, matched or not. A null mask, as BrowseFolder passes, reports everything.
            if (!m_mask || m_mask->Matches(find.Name))
                m_result.finds.push_back(find);
        }
        if (!descend)
            return true;
        for (const FoundFile& find : finds) {
            if (!find.IsFolder())
                continue;
            // Folders at the depth limit are flagged and skipped, not walked.
            if (depth + 1 >= kMaxFolderDepth) {
                m_result.damage.foldersTooDeep = true;
                continue;
            }
            const auto folderClusters = FreeFolderClusters(m_volume, find);
            // Each folder is walked only once per collector, keyed by its first cluster. Two sets
            // pointing at the same clusters, or a loop of folders, are not repeated.
            if (folderClusters.empty() || !m_visited.insert(folderClusters.front()).second)
                continue;
            if (!Collect(folderClusters, path + find.Name + "\\", true, depth + 1, true))
                return false;
        }
        return true;
    }

private:
    Volume& m_volume;
    const WildcardMask* m_mask;
    SearchResult& m_result;
    const StepHooks& m_hooks;
    // This set lives as long as the collector, so it also spans the live folders that FindDeleted
    // passes in turn.
    std::unordered_set<std::uint64_t> m_visited;
};

} // namespace

std::string FoundFile::AttrText() const {
    // Folders show only "Dir". Other finds list R, H, S and A in that order, or nothing at all.
    if (IsFolder())
        return "Dir";
    std::string text;
    if (Set.attributes & kAttrReadOnly)
        text += "R";
    if (Set.attributes & kAttrHidden)
        text += "H";
    if (Set.attributes & kAttrSystem)
        text += "S";
    if (Set.attributes & kAttrArchive)
        text += "A";
    return text;
}

std::vector<LiveFolder> CollectLiveFolders(Volume& volume, const std::string& start,
                                           VolumeDamage& damage, const StepHooks& hooks) {
    std::vector<LiveFolder> folders;
    auto first = ResolveFolder(volume, start);
    if (!first)
        return folders;
    // The first clusters already seen keep a folder reached twice from being listed twice. An
    // empty root list is keyed by 0.
    std::unordered_set<std::uint64_t> seen{first->clusters.empty() ? 0 : first->clusters.front()};
    std::vector<std::size_t> depths{0};
    folders.push_back(std::move(*first));
    // The walk is breadth first: folders grows while i moves through it, and depths holds one
    // entry per folder, index for index.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // A false Step ends the walk and returns the folders found so far.
        if (!hooks.Step())
            break;
        const Directory directory = volume.ReadDirectory(folders[i].clusters);
        for (auto& [name, clusters] : LiveSubfolders(directory, volume)) {
            // At the depth limit, the rest of this folder's subfolders are skipped and the damage
            // flag is set.
            if (depths[i] + 1 >= kMaxFolderDepth) {
                damage.foldersTooDeep = true;
                break;
            }
            // Calling clusters.front() is safe because LiveSubfolders drops folders that have no
            // clusters.
            if (!seen.insert(clusters.front()).second)
                continue;
            folders.push_back({folders[i].path + name + "\\", std::move(clusters)});
            depths.push_back(depths[i] + 1);
        }
    }
    return folders;
}

bool ListSubfolders(Volume& volume, const std::string& path, std::vector<std::string>& names) {
    const auto folder = ResolveFolder(volume, path);
    if (!folder)
        return false;
    // names is cleared only once the folder resolves. On failure it is left as it was.
    names.clear();
    for (auto& [name, clusters] : LiveSubfolders(volume.ReadDirectory(folder->clusters), volume))
        names.push_back(name);
    return true;
}

std::vector<FoundFile> ScanDirectory(const Directory& directory, const Volume& volume,
                                     const std::string& folder, bool takeLive) {
    std::vector<FoundFile> finds;
    const auto bytes = std::span<const std::uint8_t>(directory.bytes);
    // heapByte is the volume byte where the first data cluster starts. VolumeByteOf uses it to
    // turn a directory offset into a volume position.
    const std::uint64_t heapByte = volume.ClusterByte(kFirstDataCluster);
    for (std::size_t offset = 0; offset + kEntryBytes <= bytes.size(); offset += kEntryBytes) {
        // Deleted sets may follow an end marker only where a driver wrote one over a tail it no
        // longer uses, so the scan goes on to the end of the directory's clusters.
        const auto set = DecodeEntrySet(bytes, offset, volume.Upcase(), volume.DataBytes());
        if (!set)
            continue;
        // Deleted sets are always kept, and live ones only when takeLive is true.
        if (!set->inUse || takeLive) {
            FoundFile find;
            find.Name = NameText(set->name);
            find.Folder = folder;
            find.Set = *set;
            // One position is recorded per entry of the set, file entry first, because the entries
            // may lie in different clusters.
            for (std::size_t e = 0; e < set->entryCount; ++e)
                find.Positions.push_back(directory.VolumeByteOf(offset + e * kEntryBytes,
                                                                volume.ClusterBytes(), heapByte));
            finds.push_back(std::move(find));
        }
        // A decoded set, kept or not, is skipped as a whole. A failed offset moves on by one
        // entry, so a set that starts inside garbage is still found.
        offset += (set->entryCount - 1) * kEntryBytes;
    }
    return finds;
}

void GiveDistinctNames(std::vector<FoundFile>& finds) {
    // reserved holds every find's original folded name, so a new number never takes a name that
    // another find already has.
    std::set<std::string> reserved;
    std::set<std::string> given;
    for (const FoundFile& find : finds)
        reserved.insert(IniTable::FoldName(find.Name));
    for (FoundFile& find : finds) {
        // The first find with a given folded name keeps it, and later ones are numbered from 2.
        if (given.insert(IniTable::FoldName(find.Name)).second)
            continue;
        // For two finds named a.txt and A.TXT, the second tries NumberedName("A.TXT", 2), then 3
        // and so on. It stops at the first folded result that is neither an original name nor one
        // already given.
        for (int number = 2;; ++number) {
            std::string numbered = NumberedName(find.Name, number);
            const std::string folded = IniTable::FoldName(numbered);
            if (!reserved.count(folded) && given.insert(folded).second) {
                find.Name = std::move(numbered);
                break;
            }
        }
    }
}

SearchResult FindDeleted(Volume& volume, const std::string& startFolder, const std::string& mask,
                         const StepHooks& hooks) {
    SearchResult result;
    // A mask that is empty or holds only spaces is rejected before compiling.
    if (mask.find_first_not_of(' ') == std::string::npos) {
        result.status = SearchStatus::MaskEmpty;
        return result;
    }
    const auto compiled = WildcardMask::Compile(mask);
    if (!compiled) {
        result.status = SearchStatus::MaskInvalid;
        return result;
    }
    // The volume's damage flags are copied before the folder walk, so every result past the mask
    // checks carries them.
    result.damage.usedBackupBootRegion = volume.UsedBackupBootRegion();
    result.damage.heapPastDeviceEnd = volume.HeapPastDeviceEnd();
    // Live folders are gathered first, so progress can be reported against a known total.
    const std::vector<LiveFolder> folders =
        CollectLiveFolders(volume, startFolder, result.damage, hooks);
    if (folders.empty()) {
        result.status = SearchStatus::FolderNotFound;
        return result;
    }
    DeletedCollector collector(volume, &*compiled, result, hooks);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        hooks.Report(i, folders.size(), folders[i].path);
        // Each live folder is scanned at depth 0 for deleted sets only, descending into deleted
        // subfolders that are still free. A stop returns at once with the finds gathered so far.
        if (!collector.Collect(folders[i].clusters, folders[i].path, false, 0, true)) {
            result.status = SearchStatus::Stopped;
            return result;
        }
    }
    // A final report with equal counts marks the search as complete.
    hooks.Report(folders.size(), folders.size());
    return result;
}

SearchResult BrowseFolder(Volume& volume, const std::string& path) {
    SearchResult result;
    const auto folder = ResolveFolder(volume, path);
    if (!folder) {
        result.status = SearchStatus::FolderNotFound;
        return result;
    }
    // A default StepHooks is passed here, and the result of Collect is not checked.
    const StepHooks noHooks;
    DeletedCollector collector(volume, nullptr, result, noHooks);
    // Only the deleted sets of this one folder are collected, with no mask and no descent.
    collector.Collect(folder->clusters, folder->path, false, 0, false);
    return result;
}

} // namespace exfat
