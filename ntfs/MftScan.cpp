// MFT load, record loop, path building and filing of the NTFS scan.
#include "ntfs/MftScan.h"

#include "ntfs/MftRecord.h"
#include "ntfs/NtfsLayout.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/Endian.h"
#include "volume/FolderTree.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"
#include "volume/WildcardMask.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace L = ntfs_layout;

std::int64_t FilesScanned = 0;

namespace {

constexpr int kMaxLoadPieces = 9;
constexpr std::uint64_t kLoadChunkBytes = 16u << 20;
// The record loop checks for Stop this often; a record costs well under a microsecond.
constexpr std::uint64_t kRecordsPerStep = 256;
// Deeper folder chains than this are taken for damage (a cycle or garbage parent numbers).
constexpr std::size_t kMaxPathDepth = 1024;
constexpr std::size_t kMaxPathBytes = 32767 * 3;

enum class ReadResult { Ok, Failed, Stopped };

// Where the scan reads the name and data of record `number`: in the record itself, or, for a
// file whose attributes fill several records, where its $ATTRIBUTE_LIST says. Empty for a
// damaged record and for an extension record (it holds attributes of another file: it is no
// file or folder of its own).
std::optional<FileAttributes> ReadRecordView(std::uint64_t number) {
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    if (recordBytes == 0 || number >= MftImage.size() / recordBytes)
        return std::nullopt;
    const auto record = MftRecordAt(number * recordBytes);
    if (!ApplyFixup(record) || ReadBaseRecord(record) != 0)
        return std::nullopt;
    const auto attributes = WalkAttributes(record, L::kAttrIndexAllocation);
    if (!attributes)
        return std::nullopt;
    return LocateFileAttributes(number, record, *attributes);
}

// Reads `lengthBytes` at `sector` into `target` in bounded chunks. With `strict` the first chunk
// that fails fails the whole read; otherwise it stays zero-filled and reading goes on.
ReadResult ReadInChunks(std::uint64_t sector, std::uint8_t* target, std::uint64_t lengthBytes,
                        bool strict, const StepHooks& hooks) {
    const auto sectorBytes = static_cast<std::uint64_t>(Geometry.BytesPerSector);
    for (std::uint64_t done = 0; done < lengthBytes;) {
        if (!hooks.Step())
            return ReadResult::Stopped;
        const std::uint64_t step = std::min(kLoadChunkBytes, lengthBytes - done);
        if (!ReadSectors(sector + done / sectorBytes, target + done,
                         static_cast<std::uint32_t>(step)) &&
            strict)
            return ReadResult::Failed;
        done += step;
    }
    return ReadResult::Ok;
}

// Live folders of the loaded image, looked up by parent record and folded name.
class LiveFolderIndex {
public:
    void Invalidate() {
        m_built = false;
        m_folders.clear();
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
            const std::uint8_t flags = MftImage[offset + L::kRecordFlags];
            if ((flags & (L::kRecordInUse | L::kRecordIsFolder)) !=
                (L::kRecordInUse | L::kRecordIsFolder))
                continue;
            const auto view = ReadRecordView(offset / recordBytes);
            if (!view)
                continue;
            const auto parent = ReadParentRecord(view->nameRecord, view->fileName);
            const std::string name = ReadFileName(view->nameRecord, view->fileName);
            if (parent && !name.empty())
                m_folders.emplace(Key(*parent, IniTable::FoldName(name)), offset / recordBytes);
        }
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
    explicit PathBuilder(const StepHooks& hooks) : m_hooks(hooks) {}

    bool stopped() const { return m_stopped; }

    // The normalised folder path ("C:\a\b\") of a file whose parent record is `parent`; empty
    // when the file is to be passed over (or, for the cache's start value, counted but not filed).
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
        std::uint64_t next = 0;
        bool goOn = false;
    };

    // The step of record `number`, read once per scan; empty when the record cannot give one
    // (outside the image, damaged, no name).
    const std::optional<Step>& StepOf(std::uint64_t number) {
        const auto known = m_steps.find(number);
        if (known != m_steps.end())
            return known->second;
        std::optional<Step> step;
        const auto view = ReadRecordView(number);
        const auto next = view ? ReadParentRecord(view->nameRecord, view->fileName) : std::nullopt;
        if (next) {
            std::string name = ReadFileName(view->nameRecord, view->fileName);
            const bool goOn = *next > L::kRootFolderRecord && name != "." && !name.empty();
            step = Step{view->hasIndex ? std::move(name) : kUnknownDeletedFolder, *next, goOn};
        }
        return m_steps.emplace(number, std::move(step)).first->second;
    }

    std::optional<std::string> Build(std::uint64_t parent) {
        std::vector<const Step*> steps; // innermost first
        std::unordered_set<std::uint64_t> visited;
        std::size_t pathBytes = 0;
        for (std::uint64_t current = parent;;) {
            if (!m_hooks.Step()) {
                m_stopped = true;
                return std::nullopt;
            }
            if (visited.size() >= kMaxPathDepth || !visited.insert(current).second)
                return std::nullopt; // a cycle of parent references
            const std::optional<Step>& step = StepOf(current);
            if (!step)
                return std::nullopt;
            steps.push_back(&*step);
            pathBytes += step->component.size() + 1;
            if (pathBytes > kMaxPathBytes)
                return std::nullopt;
            if (!step->goOn)
                break;
            current = step->next;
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

// Files one accepted record.
class Filer {
public:
    Filer(FolderTreeSink& tree, const FiledCallback& filed) : m_tree(tree), m_filed(filed) {}

    void File(const std::string& path, const std::string& name, std::uint64_t recordOffset,
              std::optional<std::uint64_t> creationTime, std::uint64_t sizeBytes) {
        // AddFolderToTree returns at once for a known section; skip even that for a run of
        // files in one folder.
        if (path != m_lastPath) {
            AddFolderToTree(m_tree, path, *ResultStore, Geometry.CurrentDrive, LiveFolderExists);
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
        ResultStore->WriteString(path, name, m_value);
        NameIndex->WriteString(IniTable::FoldName(name), path, "");
        if (m_filed)
            m_filed(path);
    }

private:
    FolderTreeSink& m_tree;
    const FiledCallback& m_filed;
    std::string m_lastPath;
    std::string m_value;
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

// Reads every run of `MftRunList` into the allocated `MftImage`.
MftScanResult ReadMftRuns(std::uint64_t clusterBytes, std::uint64_t imageBytes,
                          const StepHooks& hooks) {
    std::uint64_t writeAt = 0;
    for (std::size_t i = 0; i < Geometry.MftRunList.size(); ++i) {
        const MftExtent& run = Geometry.MftRunList[i];
        const auto runClusters = static_cast<std::uint64_t>(run.clusterCount);
        const auto firstCluster = static_cast<std::uint64_t>(run.firstCluster);
        int pieces = 0;
        for (int k = 1; k <= kMaxLoadPieces && pieces == 0; ++k) {
            if (runClusters % static_cast<std::uint64_t>(k) != 0)
                continue;
            // The trial read of the first piece lands in place; it is not read again.
            const std::uint64_t pieceBytes = runClusters / k * clusterBytes;
            const ReadResult trial =
                ReadInChunks(NtfsClusterToSector(firstCluster), MftImage.data() + writeAt,
                             pieceBytes, true, hooks);
            if (trial == ReadResult::Stopped)
                return {MftScanOutcome::Stopped};
            if (trial == ReadResult::Ok)
                pieces = k;
        }
        if (pieces == 0)
            return {MftScanOutcome::MftPartUnreadable, i};
        const std::uint64_t pieceClusters = runClusters / static_cast<std::uint64_t>(pieces);
        for (int j = 1; j < pieces; ++j) {
            const std::uint64_t pieceStart =
                firstCluster + static_cast<std::uint64_t>(j) * pieceClusters;
            if (ReadInChunks(NtfsClusterToSector(pieceStart),
                             MftImage.data() + writeAt + j * pieceClusters * clusterBytes,
                             pieceClusters * clusterBytes, false, hooks) == ReadResult::Stopped)
                return {MftScanOutcome::Stopped};
        }
        writeAt += runClusters * clusterBytes;
        hooks.Report(writeAt, imageBytes, "Reading MFT");
    }
    return {};
}

} // namespace

MftScanResult LoadMftImage(const StepHooks& hooks) {
    g_liveFolders.Invalidate();
    // Free the last image first, so two never live side by side.
    MftImageBytes().swap(MftImage);
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    std::uint64_t imageBytes = 0;
    for (const MftExtent& run : Geometry.MftRunList)
        imageBytes += static_cast<std::uint64_t>(run.clusterCount) * clusterBytes;
    try {
        MftImage.resize(imageBytes);
    } catch (const std::bad_alloc&) {
        MftImageBytes().swap(MftImage);
        return {MftScanOutcome::OutOfMemory};
    } catch (const std::length_error&) {
        return {MftScanOutcome::OutOfMemory};
    }
    const MftScanResult result = ReadMftRuns(clusterBytes, imageBytes, hooks);
    // An image not read to its end holds bytes no read wrote: nothing may use it.
    if (result.outcome != MftScanOutcome::Finished)
        MftImageBytes().swap(MftImage);
    return result;
}

MftScanResult ScanMftImage(const std::string& maskText, FolderTreeSink& tree,
                           const StepHooks& hooks, const FiledCallback& filed) {
    const auto mask = WildcardMask::Compile(maskText);
    if (!mask)
        return {MftScanOutcome::BadMask};
    g_liveFolders.Invalidate();
    // "*" takes every name: no need to decode each against it.
    const bool matchesAll = maskText.find_first_not_of('*') == std::string::npos;
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    const std::uint64_t imageBytes = MftImage.size();
    if (recordBytes == 0 || imageBytes < 2 * recordBytes)
        return {};
    const std::uint64_t recordCount = imageBytes / recordBytes;
    PathBuilder paths(hooks);
    Filer filer(tree, filed);
    TMFTFile& file = CurrentMftFile;
    std::uint64_t nextReport = 0;
    for (std::uint64_t index = 1; index < recordCount; ++index) {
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
        if (head[L::kRecordFlags] != 0 || index < L::kFirstUserRecord || head[0] != 'F' ||
            head[1] != 'I')
            continue;
        const auto view = ReadRecordView(index);
        if (!view || view->hasIndex)
            continue;
        const auto parent = ReadParentRecord(view->nameRecord, view->fileName);
        file.Name = ReadFileName(view->nameRecord, view->fileName);
        if (!parent || file.Name.empty() || file.Name.front() == '$' ||
            (!matchesAll && !mask->Matches(file.Name)))
            continue;
        file.Date = ReadCreationTime(view->baseRecord, view->base);
        const auto data = ReadDataAttribute(view->dataRecord, view->data);
        file.Resident = data && data->resident;
        file.Size = data ? static_cast<std::int64_t>(data->sizeBytes) : 0;
        file.RecordNumber = Le32(view->baseRecord, L::kRecordNumber);
        file.ParentRecord = static_cast<std::int64_t>(*parent);
        auto path = paths.PathFor(*parent);
        if (paths.stopped())
            return {MftScanOutcome::Stopped};
        if (!path)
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

MftScanResult ScanMft(const std::string& mask, FolderTreeSink& tree, const StepHooks& hooks,
                      const FiledCallback& filed) {
    if (mask.find_first_not_of(' ') == std::string::npos)
        return {MftScanOutcome::EmptyMask};
    if (!WildcardMask::Compile(mask))
        return {MftScanOutcome::BadMask};
    FilesScanned = 0;
    DeletedFound = 0;
    ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
    ReopenTable(NameIndex, WorkingTablePath("opt.ini"));
    MftScanResult result = LoadMftImage(hooks);
    if (result.outcome == MftScanOutcome::Finished)
        result = ScanMftImage(mask, tree, hooks, filed);
    if (DeletedFound == 0) {
        ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
        ReopenTable(NameIndex, WorkingTablePath("opt.ini"));
    }
    return result;
}
