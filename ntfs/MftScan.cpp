// MFT load, record loop, path building and filing of the NTFS scan.
#include "ntfs/MftScan.h"

#include "ntfs/MftRecord.h"
#include "ntfs/NtfsFoundFiles.h"
#include "ntfs/NtfsLayout.h"
#include "ntfs/NtfsVerdict.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/Endian.h"
#include "volume/FolderTree.h"
#include "volume/HostNames.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"
#include "volume/WildcardMask.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace L = ntfs_layout;

std::int64_t FilesScanned = 0;

namespace {

constexpr std::uint64_t kLoadChunkBytes = 4u << 20;
// The record loop checks for Stop this often; a record costs well under a microsecond.
constexpr std::uint64_t kRecordsPerStep = 256;
// The progress label of the steps that build the folder tree after the record loop.
constexpr const char* kTreeStepLabel = "Building folder tree";
// The system's own folder of metadata files: "$" names below it are the file system's.
constexpr const char* kExtendFolder = "$Extend";

// True once the first `endBytes` of `MftImage` can be read: at once when no load runs beside
// the record loop, otherwise when the load has come that far (false when it ended short of it
// or Stop was asked for while waiting).
bool WaitForImageBytes(std::uint64_t endBytes);
// True when the first `endBytes` of `MftImage` can be read now, without waiting.
bool ImageBytesLoaded(std::uint64_t endBytes);
// A copy of MFT record `number` read straight from the volume, for a record the load has not
// reached yet; kept until the scan ends. Empty when it cannot be read.
std::span<std::uint8_t> EarlyRecordCopy(std::uint64_t number);

// Where the scan reads the name and data of record `number`: in the record itself, or, for a
// file whose attributes fill several records, where its $ATTRIBUTE_LIST says. Empty for a
// damaged record and for an extension record (it holds attributes of another file: it is no
// file or folder of its own).
std::optional<FileAttributes> ReadRecordView(std::uint64_t number) {
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    if (recordBytes == 0 || number >= MftImage.size() / recordBytes ||
        !WaitForImageBytes((number + 1) * recordBytes))
        return std::nullopt;
    const auto record = MftRecordAt(number * recordBytes);
    if (!ApplyFixup(record) || ReadBaseRecord(record) != 0)
        return std::nullopt;
    const auto attributes = WalkAttributes(record, L::kAttrIndexAllocation);
    if (!attributes)
        return std::nullopt;
    // Extension records may lie anywhere in the MFT, also past what is loaded so far.
    return LocateFileAttributes(number, record, *attributes,
                                [recordBytes](std::uint64_t extension) {
                                    return ImageBytesLoaded((extension + 1) * recordBytes)
                                               ? MftRecordAt(extension * recordBytes)
                                               : EarlyRecordCopy(extension);
                                });
}

// Where a load of `MftImage` stands. The record loop may run beside the load (see MftLoader):
// it reads only the part below `loadedBytes`, which grows as chunks arrive, in image order.
struct LoadProgress {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t loadedBytes = 0;
    bool ended = false;
    std::atomic<bool> stop{false};

    void Publish(std::uint64_t bytes) {
        {
            const std::lock_guard lock(mutex);
            loadedBytes = std::max(loadedBytes, bytes);
        }
        changed.notify_all();
    }
};

// Reads `lengthBytes` of a run, from sector `runSector`, into `MftImage` at `imageOffset`, in
// bounded chunks. A chunk that fails is read again record by record (by sector when records are
// smaller): only what still fails stays zeros, and its records are counted in `unreadableRecords`.
bool ReadRun(std::uint64_t runSector, std::uint64_t imageOffset, std::uint64_t lengthBytes,
             const StepHooks& hooks, LoadProgress& progress, std::uint64_t& unreadableRecords) {
    const auto sectorBytes = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    const auto recordBytes = std::max<std::uint64_t>(Geometry.BytesPerRecordMFT, 1);
    const std::uint64_t unitBytes = std::max(sectorBytes, recordBytes);
    std::uint64_t lastCounted = ~std::uint64_t{0};
    for (std::uint64_t done = 0; done < lengthBytes;) {
        if (!hooks.Step() || progress.stop)
            return false;
        const std::uint64_t step = std::min(kLoadChunkBytes, lengthBytes - done);
        if (!ReadSectors(runSector + done / sectorBytes, MftImage.data() + imageOffset + done,
                         static_cast<std::uint32_t>(step))) {
            for (std::uint64_t unit = done; unit < done + step; unit += unitBytes) {
                const std::uint64_t bytes = std::min(unitBytes, done + step - unit);
                if (ReadSectors(runSector + unit / sectorBytes,
                                MftImage.data() + imageOffset + unit,
                                static_cast<std::uint32_t>(bytes)))
                    continue;
                const std::uint64_t first = (imageOffset + unit) / recordBytes;
                const std::uint64_t last = (imageOffset + unit + bytes - 1) / recordBytes;
                unreadableRecords += last - first + 1 - (first == lastCounted ? 1 : 0);
                lastCounted = last;
            }
        }
        done += step;
        progress.Publish(imageOffset + done);
    }
    return true;
}

bool IsLiveFolder(const std::uint8_t* recordHead) {
    constexpr std::uint8_t kLiveFolder = L::kRecordInUse | L::kRecordIsFolder;
    return (recordHead[L::kRecordFlags] & kLiveFolder) == kLiveFolder;
}

// Live folders of the loaded image, looked up by parent record and folded name.
class LiveFolderIndex {
public:
    void Invalidate() {
        m_built = false;
        m_folders.clear();
    }

    // Builds the index from the live folder records among `records` (the record loop notes them
    // on its way, which spares a second pass over the whole MFT).
    // False when the hooks asked to stop; the index then holds the folders added so far.
    bool BuildFrom(const std::vector<std::uint64_t>& records, const StepHooks& hooks) {
        Invalidate();
        m_built = true;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i % kRecordsPerStep == 0) {
                if (!hooks.Step())
                    return false;
                hooks.Report(i, records.size(), kTreeStepLabel);
            }
            Add(records[i]);
        }
        return true;
    }

    std::optional<std::uint64_t> Find(std::uint64_t parent, const std::string& name) {
        if (!m_built)
            Build();
        const auto it = m_folders.find(Key(parent, IniTable::FoldName(name)));
        if (it == m_folders.end())
            return std::nullopt;
        return it->second;
    }

private:
    static std::string Key(std::uint64_t parent, const std::string& foldedName) {
        return std::to_string(parent) + '\\' + foldedName;
    }

    void Build() {
        m_built = true;
        const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
        if (recordBytes == 0)
            return;
        for (std::uint64_t offset = 0; offset + recordBytes <= MftImage.size();
             offset += recordBytes) {
            if (IsLiveFolder(MftImage.data() + offset))
                Add(offset / recordBytes);
        }
    }

    void Add(std::uint64_t number) {
        const auto view = ReadRecordView(number);
        if (!view)
            return;
        const auto parent = ReadParentRecord(view->nameRecord, view->fileName);
        const std::string name = ReadFileName(view->nameRecord, view->fileName);
        if (parent && !name.empty())
            m_folders.emplace(Key(*parent, IniTable::FoldName(name)), number);
    }

    bool m_built = false;
    std::unordered_map<std::string, std::uint64_t> m_folders;
};

LiveFolderIndex g_liveFolders;

// Builds folder paths from parent references: the one-entry cache of the last parent, and behind
// it a memo of every parent already resolved and of each folder record's step, so each folder
// record is read once per scan.
class PathBuilder {
public:
    explicit PathBuilder(const StepHooks& hooks) : m_hooks(hooks) {
        m_unknownStep.component = kUnknownDeletedFolder;
    }

    bool stopped() const { return m_stopped; }

    // The normalised folder path ("C:\a\b\") of a file whose parent reference (record number
    // and sequence number) is `parent`; empty when the file is to be passed over (or, for the
    // cache's start value, counted but not filed).
    std::optional<std::string> PathFor(std::uint64_t parent) {
        if (parent == m_cachedParent)
            return m_cachedPath;
        const auto memo = m_memo.find(parent);
        std::optional<std::string> path;
        if (memo != m_memo.end()) {
            path = memo->second;
        } else {
            path = Build(parent);
            if (m_stopped)
                return std::nullopt;
            m_memo.emplace(parent, path);
        }
        if (path && !path->empty()) {
            m_cachedParent = parent;
            m_cachedPath = *path;
        }
        return path;
    }

private:
    // What one folder record adds to a path: its component and where the walk goes on.
    struct Step {
        std::string component;
        std::uint64_t next = 0; // the parent reference
        bool goOn = false;
        std::uint16_t sequence = 0;
        bool inUse = false;
    };

    // True when the record of `step` is still the folder a reference with `sequence` named. A
    // freed record's sequence number is raised by one; a record in use again by another file or
    // folder differs from it. References without a sequence number are taken as they are.
    static bool SameRecord(const Step& step, std::uint16_t sequence) {
        if (sequence == 0 || step.sequence == sequence)
            return true;
        const std::uint16_t afterFree = sequence == 0xFFFF ? 1 : std::uint16_t(sequence + 1);
        return !step.inUse && step.sequence == afterFree;
    }

    // The step of record `number`, read once per scan; empty when the record cannot give one
    // (outside the image, damaged, no name).
    const std::optional<Step>& StepOf(std::uint64_t number) {
        const auto known = m_steps.find(number);
        if (known != m_steps.end())
            return known->second;
        std::optional<Step> step;
        const auto view = ReadRecordView(number);
        const auto next =
            view ? ReadParentReference(view->nameRecord, view->fileName) : std::nullopt;
        if (next) {
            std::string name = ReadFileName(view->nameRecord, view->fileName);
            const bool goOn =
                RecordNumberOf(*next) > L::kRootFolderRecord && name != "." && !name.empty();
            step = Step{view->hasIndex ? std::move(name) : kUnknownDeletedFolder, *next, goOn,
                        Le16(view->baseRecord, L::kRecordSequence),
                        (view->baseRecord[L::kRecordFlags] & L::kRecordInUse) != 0};
        }
        return m_steps.emplace(number, std::move(step)).first->second;
    }

    std::optional<std::string> Build(std::uint64_t parent) {
        std::vector<const Step*> steps; // innermost first
        std::unordered_set<std::uint64_t> visited;
        std::size_t pathBytes = 0;
        for (std::uint64_t reference = parent;;) {
            if (!m_hooks.Step()) {
                m_stopped = true;
                return std::nullopt;
            }
            const std::uint64_t current = RecordNumberOf(reference);
            if (visited.size() >= kMaxFolderDepth || !visited.insert(current).second)
                return std::nullopt; // a cycle of parent references
            const std::optional<Step>& step = StepOf(current);
            if (!step)
                return std::nullopt;
            if (!SameRecord(*step, SequenceOf(reference))) {
                // The folder's record belongs to another since: its name and parents are not
                // this file's.
                steps.push_back(&m_unknownStep);
                pathBytes += m_unknownStep.component.size() + 1;
                break;
            }
            steps.push_back(&*step);
            pathBytes += step->component.size() + 1;
            if (pathBytes > kMaxFolderPathBytes)
                return std::nullopt;
            if (!step->goOn)
                break;
            reference = step->next;
        }
        std::string path;
        path.reserve(pathBytes);
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            path.append((*it)->component).push_back('\\');
        return Normalise(path);
    }

    static std::string Normalise(std::string path) {
        if (!path.empty() && path.front() == '\\')
            path.erase(0, 1);
        if (path == ".\\")
            path.clear();
        const std::string driveRoot = Geometry.CurrentDrive + "\\";
        if (path.find(driveRoot) == std::string::npos)
            path.insert(0, driveRoot);
        return path.substr(0, path.rfind('\\') + 1);
    }

    const StepHooks& m_hooks;
    Step m_unknownStep;
    bool m_stopped = false;
    std::uint64_t m_cachedParent = 0;
    std::string m_cachedPath;
    std::unordered_map<std::uint64_t, std::optional<std::string>> m_memo;
    std::unordered_map<std::uint64_t, std::optional<Step>> m_steps;
};

// The live-volume test of the folder tree: a folder exists when the live folder records lead
// to it from the root.
bool LiveFolderExists(const std::string& dir) {
    return LiveFolderRecord(dir).has_value();
}

// Name index entries handed from the record loop to a second thread, which writes them to
// `NameIndex` in the order they came while the loop goes on filing: the two tables fill on two
// cores. The names and folders are the result store's own copies, which stay put.
class NameIndexFeed {
public:
    void Add(std::string_view name, std::string_view folder) {
        m_batch.emplace_back(name, folder);
        if (m_batch.size() >= kBatchEntries)
            Hand(false);
    }

    // No more entries: the writer ends once it has written what it was given.
    void Close() { Hand(true); }

    // The writer's side: runs until Close.
    void WriteAll() {
        std::vector<std::pair<std::string_view, std::string_view>> batch;
        for (bool closed = false; !closed;) {
            {
                std::unique_lock lock(m_mutex);
                m_handed.wait(lock, [&] { return !m_queue.empty() || m_closed; });
                batch.swap(m_queue);
                closed = m_closed && batch.empty();
            }
            for (const auto& [name, folder] : batch)
                NameIndex->WriteString(IniTable::FoldName(name), folder, "");
            batch.clear();
        }
    }

private:
    static constexpr std::size_t kBatchEntries = 256;

    void Hand(bool close) {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.insert(m_queue.end(), m_batch.begin(), m_batch.end());
            m_closed = m_closed || close;
        }
        m_batch.clear();
        m_handed.notify_one();
    }

    std::vector<std::pair<std::string_view, std::string_view>> m_batch; // the loop's side
    std::mutex m_mutex;
    std::condition_variable m_handed;
    std::vector<std::pair<std::string_view, std::string_view>> m_queue;
    bool m_closed = false;
};

// Files one accepted record.
class Filer {
    // The tree building checks for Stop this often: a folder costs a few lookups.
    static constexpr std::size_t kFoldersPerStep = 64;

public:
    // With a `nameFeed` the name index is written by whoever drains it; without, right here.
    Filer(FolderTreeSink& tree, const FiledCallback& filed, NameIndexFeed* nameFeed = nullptr)
        : m_tree(tree), m_filed(filed), m_nameFeed(nameFeed) {}

    void File(const std::string& path, const std::string& name, std::uint64_t recordOffset,
              std::optional<std::uint64_t> creationTime, std::uint64_t sizeBytes) {
        if (path != m_lastPath) {
            if (!ResultStore->SectionExists(path))
                m_newFolders.push_back(path);
            m_lastPath = path;
        }
        const auto [dateText, timeText] = FormatFileTime(creationTime);
        m_value.clear();
        m_value.append(std::to_string(recordOffset))
            .append("#")
            .append(dateText)
            .append("#")
            .append(timeText)
            .append("#")
            .append(std::to_string(sizeBytes));
        const std::string key = KeyFor(path, name, recordOffset);
        const auto [folder, storedName] = ResultStore->WriteString(path, key, m_value);
        if (m_nameFeed)
            m_nameFeed->Add(storedName, folder);
        else
            NameIndex->WriteString(IniTable::FoldName(key), path, "");
        if (m_filed)
            m_filed(path);
    }

    // Grows the tree by the folders filed, in the order they were first filed. Done after the
    // record loop: whether a folder still exists is looked up in the whole MFT, which may still
    // be loading while the loop runs. (The results window, which shows the tree, opens after
    // the scan.)
    // Finds in the drive root give the root node, which lists them. After a Stop (`stopped`,
    // or the hooks asking for it here) the rest is added without the live-folder test, as
    // existing folders: quick, so every find stays reachable.
    void AddFoldersToTree(const StepHooks& hooks, bool stopped) {
        const IniTable noSections;
        const auto assumeLive = [](const std::string&) { return true; };
        for (std::size_t i = 0; i < m_newFolders.size(); ++i) {
            if (!stopped && i % kFoldersPerStep == 0) {
                stopped = !hooks.Step();
                hooks.Report(i, m_newFolders.size(), kTreeStepLabel);
            }
            const std::string& path = m_newFolders[i];
            if (stopped)
                AddFolderToTree(m_tree, path, noSections, Geometry.CurrentDrive, assumeLive);
            else
                AddFolderToTree(m_tree, path, noSections, Geometry.CurrentDrive, LiveFolderExists);
        }
        m_newFolders.clear();
    }

    // Gives the plain name of each set of same-named finds to the newest of them (the latest
    // change): the others keep their numbered names in record order. Done once the records are
    // all filed, as the newest may come last.
    void SettleSameNames() {
        for (const auto& [folded, group] : m_sameNames) {
            const auto& members = group.members;
            std::vector<std::optional<std::uint64_t>> times;
            for (const SameNamed& member : members)
                times.push_back(LastChangeTimeAt(member.recordOffset));
            const auto newest = static_cast<std::size_t>(
                std::max_element(times.begin(), times.end()) - times.begin());
            if (newest == 0)
                continue;
            std::vector<std::string> values;
            for (const SameNamed& member : members)
                values.push_back(ResultStore->ReadString(group.path, member.key));
            std::rotate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(newest),
                        values.begin() + static_cast<std::ptrdiff_t>(newest) + 1);
            // The plain entry takes the newest's own spelling of the name.
            ResultStore->WriteString(group.path, members[newest].name, values[0]);
            for (std::size_t i = 1; i < members.size(); ++i)
                ResultStore->WriteString(group.path, members[i].key, values[i]);
        }
        m_sameNames.clear();
        m_numberedKeys.clear();
    }

private:
    struct SameNamed {
        std::string key;  // filed under
        std::string name; // its own name
        std::uint64_t recordOffset = 0;
    };
    struct SameNameGroup {
        std::string path;
        std::vector<SameNamed> members; // the plain name first, then in record order
    };

    static std::optional<std::uint64_t> LastChangeTimeAt(std::uint64_t recordOffset) {
        const auto view =
            ReadRecordView(recordOffset / static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT));
        return view ? ReadLastChangeTime(view->baseRecord, view->base) : std::nullopt;
    }

    static std::uint64_t RecordOffsetOf(const std::string& value) {
        const auto stored = ParseNtfsStoredValue(value);
        return stored ? stored->recordOffset : 0;
    }

    // The key a find is filed under: its name, or, when a find of that name is filed in the
    // folder already, the first "name (k).ext" free there, so each deleted file keeps its own
    // entry.
    std::string KeyFor(const std::string& path, const std::string& name,
                       std::uint64_t recordOffset) {
        if (!ResultStore->HasValue(path, name))
            return name;
        std::string key;
        for (int number = 2; key.empty() || ResultStore->HasValue(path, key); ++number)
            key = NumberedName(name, number);
        const std::string foldedName = path + IniTable::FoldName(name);
        // A name that is itself a number given to another find has no plain entry to share.
        if (!m_numberedKeys.contains(foldedName)) {
            auto [group, added] = m_sameNames.try_emplace(foldedName);
            if (added) {
                group->second.path = path;
                group->second.members.push_back(
                    {name, name, RecordOffsetOf(ResultStore->ReadString(path, name))});
            }
            group->second.members.push_back({key, name, recordOffset});
        }
        m_numberedKeys.insert(path + IniTable::FoldName(key));
        return key;
    }

    FolderTreeSink& m_tree;
    const FiledCallback& m_filed;
    NameIndexFeed* m_nameFeed;
    std::string m_lastPath;
    std::string m_value;
    std::vector<std::string> m_newFolders;
    std::map<std::string, SameNameGroup> m_sameNames; // by folder and folded name
    std::unordered_set<std::string> m_numberedKeys;   // folder and folded key of numbered finds
};

} // namespace

std::pair<std::string, std::string> FormatFileTime(std::optional<std::uint64_t> fileTime) {
    if (!fileTime || *fileTime == 0 || *fileTime >= (std::uint64_t{1} << 63))
        return {};
    // Files are made in bursts: one conversion serves every file of the same second.
    struct Formats {
        QLocale locale = QLocale::system();
        QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        std::uint64_t second = ~std::uint64_t{0};
        std::pair<std::string, std::string> texts;
    };
    static thread_local Formats formats;
    const std::uint64_t ticksPerSecond = 1000 * L::kFileTimeTicksPerMs;
    if (*fileTime / ticksPerSecond == formats.second)
        return formats.texts;
    const auto msSinceUnixEpoch =
        static_cast<std::int64_t>(*fileTime / L::kFileTimeTicksPerMs) - L::kFileTimeUnixEpochMs;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceUnixEpoch);
    if (!local.isValid())
        return {};
    formats.second = *fileTime / ticksPerSecond;
    formats.texts = {formats.locale.toString(local.date(), formats.dateFormat).toStdString(),
                     formats.locale.toString(local.time(), formats.timeFormat).toStdString()};
    return formats.texts;
}

std::vector<std::pair<std::string, std::string>> FileTimeTextSamples() {
    std::vector<std::pair<std::string, std::string>> samples;
    for (int month = 1; month <= 12; ++month) {
        for (const QTime time : {QTime(10, 58, 58), QTime(23, 58, 58)}) {
            const QDateTime local(QDate(2026, month, 28), time);
            const auto ms =
                static_cast<std::uint64_t>(local.toMSecsSinceEpoch() + L::kFileTimeUnixEpochMs);
            samples.push_back(FormatFileTime(ms * L::kFileTimeTicksPerMs));
        }
    }
    return samples;
}

std::optional<std::uint64_t> LiveFolderRecord(const std::string& sectionPath) {
    const std::string driveRoot = Geometry.CurrentDrive + "\\";
    if (sectionPath.compare(0, driveRoot.size(), driveRoot) != 0)
        return std::nullopt;
    std::uint64_t record = L::kRootFolderRecord;
    std::size_t start = driveRoot.size();
    while (start < sectionPath.size()) {
        const auto slash = sectionPath.find('\\', start);
        const auto end = slash == std::string::npos ? sectionPath.size() : slash;
        const auto child = g_liveFolders.Find(record, sectionPath.substr(start, end - start));
        if (!child)
            return std::nullopt;
        record = *child;
        start = end + 1;
    }
    return record;
}

namespace {

// How much of the MFT the device holds: the runs in order up to the first cluster past its end.
struct MftImagePlan {
    std::uint64_t loadBytes = 0;  // the image: what can be read
    std::uint64_t totalBytes = 0; // the whole MFT as its run list gives it
};

MftImagePlan PlanMftImage() {
    MftImagePlan plan;
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    if (clusterBytes == 0)
        return plan;
    const std::uint64_t deviceClusters = CurrentVolumeBytes() / clusterBytes;
    bool cut = false;
    for (const MftExtent& run : Geometry.MftRunList) {
        const auto count = static_cast<std::uint64_t>(run.clusterCount);
        plan.totalBytes += count * clusterBytes;
        if (cut)
            continue;
        const std::uint64_t inside = ClustersWithin(run.firstCluster, count, deviceClusters);
        plan.loadBytes += inside * clusterBytes;
        cut = inside < count;
    }
    // Runs that repeat each other must not make the image larger than the device.
    plan.loadBytes = std::min(plan.loadBytes, deviceClusters * clusterBytes);
    return plan;
}

// Why the scan may have missed files, from what the load could not read; empty when it read all.
std::string LoadWarning(std::uint64_t recordsPastEnd, std::uint64_t unreadableRecords,
                        std::uint64_t recordsNotListed) {
    std::string warning;
    if (recordsPastEnd > 0)
        warning =
            "the MFT lies partly past the end of the device: " + std::to_string(recordsPastEnd) +
            " MFT records cannot be read";
    if (unreadableRecords > 0)
        warning += (warning.empty() ? "" : "; ") + std::to_string(unreadableRecords) +
                   " MFT records cannot be read (read errors)";
    if (recordsNotListed > 0)
        warning += (warning.empty() ? "" : "; ") + std::string("the MFT's run list ends ") +
                   std::to_string(recordsNotListed) + " records short of its size";
    return warning;
}

// Reads the runs of `MftRunList` into the allocated `MftImage` (`plan.loadBytes` of them),
// publishing each chunk.
MftScanResult ReadMftRuns(const MftImagePlan& plan, const StepHooks& hooks,
                          LoadProgress& progress) {
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    std::uint64_t unreadableRecords = 0;
    std::uint64_t writeAt = 0;
    std::optional<std::size_t> firstDamagedRun;
    for (std::size_t i = 0; i < Geometry.MftRunList.size(); ++i) {
        const MftExtent& run = Geometry.MftRunList[i];
        const std::uint64_t runBytes = static_cast<std::uint64_t>(run.clusterCount) * clusterBytes;
        if (writeAt >= plan.loadBytes) {
            firstDamagedRun = firstDamagedRun.value_or(i);
            break;
        }
        const std::uint64_t bytes = std::min(runBytes, plan.loadBytes - writeAt);
        const std::uint64_t unreadableBefore = unreadableRecords;
        if (!ReadRun(NtfsClusterToSector(static_cast<std::uint64_t>(run.firstCluster)), writeAt,
                     bytes, hooks, progress, unreadableRecords))
            return {MftScanOutcome::Stopped};
        if (unreadableRecords != unreadableBefore || bytes < runBytes)
            firstDamagedRun = firstDamagedRun.value_or(i);
        writeAt += bytes;
        hooks.Report(writeAt, plan.loadBytes, "Reading MFT");
    }
    MftScanResult result;
    const std::uint64_t recordsPastEnd =
        recordBytes == 0 ? 0 : (plan.totalBytes - plan.loadBytes + recordBytes - 1) / recordBytes;
    // Records the run list does not reach lie after its last run.
    const std::uint64_t recordsNotListed =
        recordBytes == 0 ? 0 : (MftRunListShortBytes + recordBytes - 1) / recordBytes;
    if (recordsNotListed > 0)
        firstDamagedRun = firstDamagedRun.value_or(Geometry.MftRunList.size());
    result.firstDamagedRun = firstDamagedRun.value_or(0);
    result.unreadableRecords = unreadableRecords + recordsPastEnd + recordsNotListed;
    result.warning = LoadWarning(recordsPastEnd, unreadableRecords, recordsNotListed);
    return result;
}

// Frees `MftImage` and allocates it, uninitialised, for the part of the MFT the device holds.
MftScanResult AllocateMftImage(MftImagePlan& plan) {
    g_liveFolders.Invalidate();
    // Free the last image first, so two never live side by side.
    MftImageBytes().swap(MftImage);
    plan = PlanMftImage();
    try {
        MftImage.resize(plan.loadBytes);
    } catch (const std::bad_alloc&) {
        MftImageBytes().swap(MftImage);
        return {MftScanOutcome::OutOfMemory};
    } catch (const std::length_error&) {
        return {MftScanOutcome::OutOfMemory};
    }
    return {};
}

// Loads `MftImage` on a thread of its own so the record loop can follow right behind the reads
// instead of waiting for the whole MFT: the two cores share reading and decoding. The loop waits
// only where it needs records not loaded yet.
class MftLoader {
public:
    MftLoader() = default;
    MftLoader(const MftLoader&) = delete;
    MftLoader& operator=(const MftLoader&) = delete;
    ~MftLoader() { Finish(true); }

    // Allocates the image and starts reading it; once read, the same thread writes the name
    // index entries of `nameFeed` until it is closed (the loop's filing outlasts the reads).
    MftScanResult Start(NameIndexFeed& nameFeed) {
        MftImagePlan plan;
        const MftScanResult allocated = AllocateMftImage(plan);
        if (allocated.outcome != MftScanOutcome::Finished)
            return allocated;
        m_nameFeed = &nameFeed;
        m_thread = std::thread([this, plan, &nameFeed] {
            StepHooks readerHooks; // the reader never touches the windows; Stop comes as a flag
            const MftScanResult result = ReadMftRuns(plan, readerHooks, m_progress);
            {
                const std::lock_guard lock(m_progress.mutex);
                m_result = result;
                m_progress.ended = true;
            }
            m_progress.changed.notify_all();
            nameFeed.WriteAll();
        });
        return {};
    }

    // True once the first `endBytes` of the image are loaded; false when the load ended short
    // of them or the hooks asked to stop while waiting.
    bool WaitFor(std::uint64_t endBytes, const StepHooks& hooks) {
        if (endBytes <= m_knownLoaded)
            return true;
        std::unique_lock lock(m_progress.mutex);
        while (m_progress.loadedBytes < endBytes && !m_progress.ended) {
            lock.unlock();
            if (!hooks.Step()) {
                m_stopped = true;
                return false;
            }
            lock.lock();
            m_progress.changed.wait_for(lock, std::chrono::milliseconds(20), [&] {
                return m_progress.loadedBytes >= endBytes || m_progress.ended;
            });
        }
        m_knownLoaded = m_progress.loadedBytes;
        return m_knownLoaded >= endBytes;
    }

    // True when the first `endBytes` of the image are loaded already.
    bool Loaded(std::uint64_t endBytes) {
        if (endBytes <= m_knownLoaded)
            return true;
        const std::lock_guard lock(m_progress.mutex);
        m_knownLoaded = m_progress.loadedBytes;
        return endBytes <= m_knownLoaded;
    }

    // True when Stop was asked for while waiting for the load.
    bool Stopped() const { return m_stopped; }

    // Ends the load (asking the reader to stop when `stop`) and the name index writing, and says
    // how the load ended. An image not
    // read to its end keeps only its loaded part: nothing may use bytes no read wrote.
    MftScanResult Finish(bool stop) {
        if (!m_thread.joinable())
            return m_result;
        if (stop)
            m_progress.stop = true;
        m_nameFeed->Close();
        m_thread.join();
        if (m_progress.loadedBytes < MftImage.size())
            MftImage.resize(m_progress.loadedBytes);
        return m_result;
    }

private:
    std::thread m_thread;
    NameIndexFeed* m_nameFeed = nullptr;
    LoadProgress m_progress;
    MftScanResult m_result;
    std::uint64_t m_knownLoaded = 0; // what the loop saw last; spares a lock per record
    bool m_stopped = false;
};

} // namespace

MftScanResult LoadMftImage(const StepHooks& hooks) {
    MftImagePlan plan;
    const MftScanResult allocated = AllocateMftImage(plan);
    if (allocated.outcome != MftScanOutcome::Finished)
        return allocated;
    LoadProgress progress;
    const MftScanResult result = ReadMftRuns(plan, hooks, progress);
    // An image not read to its end holds bytes no read wrote: nothing may use it.
    if (result.outcome != MftScanOutcome::Finished)
        MftImageBytes().swap(MftImage);
    return result;
}

namespace {

// The load the record loop follows, while ScanMft runs one beside it.
MftLoader* g_followedLoad = nullptr;
const StepHooks* g_followedLoadHooks = nullptr;

bool WaitForImageBytes(std::uint64_t endBytes) {
    return !g_followedLoad || g_followedLoad->WaitFor(endBytes, *g_followedLoadHooks);
}

bool ImageBytesLoaded(std::uint64_t endBytes) {
    return !g_followedLoad || g_followedLoad->Loaded(endBytes);
}

// Records read ahead of the load by EarlyRecordCopy, by record number.
std::map<std::uint64_t, std::vector<std::uint8_t>> g_earlyRecords;

} // namespace

bool ReadMftRecordFromVolume(std::uint64_t number, std::vector<std::uint8_t>& record) {
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    const auto sectorBytes = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    if (recordBytes == 0 || sectorBytes == 0 || clusterBytes == 0 ||
        number > std::numeric_limits<std::uint64_t>::max() / recordBytes)
        return false;
    record.assign(recordBytes, 0);
    const std::uint64_t recordStart = number * recordBytes;
    std::uint64_t filled = 0;
    std::uint64_t runStart = 0; // image offset of the run
    std::vector<std::uint8_t> sectors;
    for (const MftExtent& run : Geometry.MftRunList) {
        const std::uint64_t runBytes = static_cast<std::uint64_t>(run.clusterCount) * clusterBytes;
        const std::uint64_t at = recordStart + filled;
        if (filled < recordBytes && at >= runStart && at - runStart < runBytes) {
            const std::uint64_t inRun = at - runStart;
            const std::uint64_t take = std::min(recordBytes - filled, runBytes - inRun);
            const std::uint64_t skip = inRun % sectorBytes;
            sectors.resize((skip + take + sectorBytes - 1) / sectorBytes * sectorBytes);
            const std::uint64_t sector =
                NtfsClusterToSector(static_cast<std::uint64_t>(run.firstCluster)) +
                inRun / sectorBytes;
            if (!ReadSectors(sector, sectors.data(), static_cast<std::uint32_t>(sectors.size())))
                return false;
            std::copy_n(sectors.begin() + static_cast<std::ptrdiff_t>(skip), take,
                        record.begin() + static_cast<std::ptrdiff_t>(filled));
            filled += take;
        }
        runStart += runBytes;
    }
    return filled == recordBytes;
}

namespace {

std::span<std::uint8_t> EarlyRecordCopy(std::uint64_t number) {
    auto [it, added] = g_earlyRecords.try_emplace(number);
    if (added && !ReadMftRecordFromVolume(number, it->second))
        it->second.clear();
    return it->second;
}

// True for the folders of the file system's own files, whose "$" names are no user's.
bool IsSystemFolder(const std::string& path) {
    const std::string extend = Geometry.CurrentDrive + "\\" + kExtendFolder + "\\";
    return path.size() >= extend.size() &&
           IniTable::FoldName(path.substr(0, extend.size())) == IniTable::FoldName(extend);
}

// The record loop over `MftImage` (or the part of it `load` has read so far): counts and files
// every match. Folders filed are added to the tree when the loop ends, however it ends.
MftScanResult RunRecordLoop(const WildcardMask& mask, bool matchesAll, Filer& filer,
                            const StepHooks& hooks, MftLoader* load,
                            std::vector<std::uint64_t>& liveFolders) {
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    const std::uint64_t imageBytes = MftImage.size();
    if (recordBytes == 0 || imageBytes < 2 * recordBytes)
        return {};
    const std::uint64_t recordCount = imageBytes / recordBytes;
    PathBuilder paths(hooks);
    TMFTFile& file = CurrentMftFile;
    std::uint64_t nextReport = 0;
    for (std::uint64_t index = 1; index < recordCount; ++index) {
        if (load && !load->WaitFor((index + 1) * recordBytes, hooks))
            return {load->Stopped() ? MftScanOutcome::Stopped : MftScanOutcome::Finished};
        ++FilesScanned;
        if (index % kRecordsPerStep == 0 && !hooks.Step())
            return {MftScanOutcome::Stopped};
        if (index >= nextReport) {
            hooks.Report(index, recordCount, "Scanning MFT");
            nextReport = index + recordCount / 100 + 1;
        }
        // The cheap tests first: most records are in use and end here.
        const std::uint64_t offset = index * recordBytes;
        const std::uint8_t* head = MftImage.data() + offset;
        if (IsLiveFolder(head))
            liveFolders.push_back(index);
        if ((head[L::kRecordFlags] & L::kRecordInUse) != 0)
            ntfs::NoteLiveRecord(MftRecordAt(offset));
        if (head[L::kRecordFlags] != 0 || index < L::kFirstUserRecord || head[0] != 'F' ||
            head[1] != 'I')
            continue;
        const auto view = ReadRecordView(index);
        if (load && load->Stopped())
            return {MftScanOutcome::Stopped};
        if (!view || view->hasIndex)
            continue;
        const auto parent = ReadParentReference(view->nameRecord, view->fileName);
        file.Name = ReadFileName(view->nameRecord, view->fileName);
        if (!parent || file.Name.empty() || (!matchesAll && !mask.Matches(file.Name)))
            continue;
        file.Date = ReadCreationTime(view->baseRecord, view->base);
        const auto data = ReadDataAttribute(view->dataRecord, view->data);
        file.Resident = data && data->resident;
        file.Size = data ? static_cast<std::int64_t>(data->sizeBytes) : 0;
        file.RecordNumber = Le32(view->baseRecord, L::kRecordNumber);
        file.ParentRecord = static_cast<std::int64_t>(RecordNumberOf(*parent));
        auto path = paths.PathFor(*parent);
        if (paths.stopped() || (load && load->Stopped()))
            return {MftScanOutcome::Stopped};
        if (!path || (file.Name.front() == '$' && IsSystemFolder(*path)))
            continue;
        ++DeletedFound;
        if (path->empty())
            continue;
        file.Path = std::move(*path);
        filer.File(file.Path, file.Name, offset, file.Date, static_cast<std::uint64_t>(file.Size));
    }
    hooks.Report(recordCount, recordCount, "Scanning MFT");
    return {};
}

// Grows the tree by the folders `filer` filed. The live folders the loop noted are all there are
// when it went through; after a Stop the index is built from what was loaded.
void AddFoldersToTree(Filer& filer, const MftScanResult& loop,
                      const std::vector<std::uint64_t>& liveFolders, const StepHooks& hooks) {
    bool stopped = loop.outcome != MftScanOutcome::Finished;
    if (!stopped)
        stopped = !g_liveFolders.BuildFrom(liveFolders, hooks);
    if (stopped)
        g_liveFolders.Invalidate();
    filer.SettleSameNames();
    filer.AddFoldersToTree(hooks, stopped);
}

// "*" and "*.*" take every name: no need to decode each against them.
bool MatchesAll(const std::string& maskText) {
    return maskText.find_first_not_of('*') == std::string::npos || maskText == "*.*";
}

} // namespace

MftScanResult ScanMftImage(const std::string& maskText, FolderTreeSink& tree,
                           const StepHooks& hooks, const FiledCallback& filed) {
    const auto mask = WildcardMask::Compile(maskText);
    if (!mask)
        return {MftScanOutcome::BadMask};
    Filer filer(tree, filed);
    std::vector<std::uint64_t> liveFolders;
    const MftScanResult result =
        RunRecordLoop(*mask, MatchesAll(maskText), filer, hooks, nullptr, liveFolders);
    AddFoldersToTree(filer, result, liveFolders, hooks);
    ntfs::JudgeFinds(hooks);
    return result;
}

MftScanResult ScanMft(const std::string& maskText, FolderTreeSink& tree, const StepHooks& hooks,
                      const FiledCallback& filed) {
    if (maskText.find_first_not_of(' ') == std::string::npos)
        return {MftScanOutcome::EmptyMask};
    const auto mask = WildcardMask::Compile(maskText);
    if (!mask)
        return {MftScanOutcome::BadMask};
    FilesScanned = 0;
    DeletedFound = 0;
    ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
    ReopenTable(NameIndex, WorkingTablePath("opt.ini"));
    // The loader's reads and the loop's early record reads share one open drive.
    const KeepDriveOpen heldDrive;
    NameIndexFeed nameFeed;
    MftLoader load;
    MftScanResult result = load.Start(nameFeed);
    if (result.outcome == MftScanOutcome::Finished) {
        // At most one find per record: with room for all, the tables never move while filling.
        const auto recordBytes = static_cast<std::size_t>(Geometry.BytesPerRecordMFT);
        const std::size_t records = recordBytes == 0 ? 0 : MftImage.size() / recordBytes;
        ResultStore->Reserve(0, records);
        NameIndex->Reserve(records, records);
        Filer filer(tree, filed, &nameFeed);
        g_followedLoad = &load;
        g_followedLoadHooks = &hooks;
        std::vector<std::uint64_t> liveFolders;
        result = RunRecordLoop(*mask, MatchesAll(maskText), filer, hooks, &load, liveFolders);
        g_followedLoad = nullptr;
        g_followedLoadHooks = nullptr;
        g_earlyRecords.clear();
        const MftScanResult loaded = load.Finish(result.outcome == MftScanOutcome::Stopped);
        result.unreadableRecords = loaded.unreadableRecords;
        result.firstDamagedRun = loaded.firstDamagedRun;
        result.warning = loaded.warning;
        AddFoldersToTree(filer, result, liveFolders, hooks);
        ntfs::JudgeFinds(hooks);
    }
    if (DeletedFound == 0) {
        ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
        ReopenTable(NameIndex, WorkingTablePath("opt.ini"));
    }
    return result;
}
