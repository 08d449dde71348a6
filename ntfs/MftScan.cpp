// The NTFS scan: one pass over the streamed MFT that keeps folder records and matching deleted
// files, then path resolution and filing.
#include "ntfs/MftScan.h"

#include "ntfs/MftLocation.h"
#include "ntfs/MftRecord.h"
#include "ntfs/NtfsLayout.h"
#include "ntfs/NtfsVerdict.h"
#include "ntfs/Unit0NTFS.h"
#include "volume/Endian.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"
#include "volume/Unit0.h"
#include "volume/WildcardMask.h"

#include <chrono>
#include <deque>
#include <new>
#include <unordered_map>

namespace L = ntfs_layout;

std::int64_t FilesScanned = 0;

namespace {

// The system's own folder of metadata files: "$" names below it are the file system's.
constexpr const char* kExtendFolder = "$Extend";
// Filing checks for Stop this often.
constexpr std::size_t kFindsPerStep = 256;
constexpr const char* kFilingLabel = "Filing";

// Extension records read out of turn for the record being decoded, kept until the next.
class ExtensionReader {
public:
    ExtensionReader(MftBytesSource& source, std::uint32_t recordBytes)
        : m_source(source), m_recordBytes(recordBytes) {}

    void Clear() { m_copies.clear(); }

    std::span<std::uint8_t> Read(std::uint64_t number) {
        auto& copy = m_copies.emplace_back(m_recordBytes);
        if (!m_source.ReadRecord(number, copy))
            copy.clear();
        return copy;
    }

private:
    MftBytesSource& m_source;
    std::uint32_t m_recordBytes;
    std::deque<std::vector<std::uint8_t>> m_copies;
};

// The attributes of base record `number` (`record`, fixed up here when its update sequence
// fits; `fixedUp` says whether it did). Empty for an extension record (it holds attributes of
// another file: no file or folder of its own) and when the attribute walk fails.
std::optional<FileAttributes> LocateBaseRecord(std::uint64_t number, std::span<std::uint8_t> record,
                                               ExtensionReader& extensions, bool& fixedUp) {
    fixedUp = ApplyFixup(record);
    if (ReadBaseRecord(record) != 0)
        return std::nullopt;
    const auto attributes = WalkAttributes(record, L::kAttrIndexAllocation);
    if (!attributes)
        return std::nullopt;
    extensions.Clear();
    return LocateFileAttributes(
        number, record, *attributes,
        [&extensions](std::uint64_t extension) { return extensions.Read(extension); });
}

std::optional<FolderFacts> FolderFactsOf(std::uint64_t number, std::span<const std::uint8_t> record,
                                         const FileAttributes& located, std::string& nameStore) {
    const auto parent = ReadParentReference(located.nameRecord, located.fileName);
    nameStore = ReadFileName(located.nameRecord, located.fileName);
    if (!parent || nameStore.empty())
        return std::nullopt;
    const std::uint8_t flags = record[L::kRecordFlags];
    FolderFacts facts;
    facts.recordNumber = number;
    facts.parentReference = *parent;
    facts.name = nameStore;
    facts.sequence = Le16(record, L::kRecordSequence);
    facts.inUse = (flags & L::kRecordInUse) != 0;
    facts.hasIndex = located.hasIndex;
    facts.liveFolder = (flags & L::kRecordInUse) && (flags & L::kRecordIsFolder);
    return facts;
}

// "*" and "*.*" take every name: no need to decode each against them.
bool MatchesAll(const std::string& maskText) {
    return maskText.find_first_not_of('*') == std::string::npos || maskText == "*.*";
}

// The single pass over the records: what paths and finds need, kept compactly.
class RecordPass {
public:
    RecordPass(MftBytesSource& source, const WildcardMask& mask, bool matchesAll,
               std::uint32_t recordBytes, MftScanSink* sink)
        : m_extensions(source, recordBytes), m_mask(mask), m_matchesAll(matchesAll), m_sink(sink) {}

    bool Visit(std::uint64_t number, std::span<std::uint8_t> record) {
        if (number == 0) {
            OfferLiveRecord(number, record); // the MFT's own record is no find and no folder
            return true;
        }
        ++FilesScanned;
        // The cheap tests first: most records are live files and end here.
        const std::uint8_t flags = record[L::kRecordFlags];
        const bool signature = record[0] == 'F' && record[1] == 'I';
        const bool liveFolder = (flags & L::kRecordInUse) != 0 && (flags & L::kRecordIsFolder) != 0;
        const bool candidate = flags == 0 && number >= L::kFirstUserRecord && signature;
        if (!(liveFolder || candidate)) {
            OfferLiveRecord(number, record); // a live file or an extension record
            return true;
        }
        bool fixedUp = false;
        const auto located = LocateBaseRecord(number, record, m_extensions, fixedUp);
        if (liveFolder)
            OfferLiveRecord(number, record);
        if (!located) {
            if (candidate && ReadBaseRecord(record) == 0)
                ++m_damage.unnamedRecords;
            return true;
        }
        if (located->hasIndex || liveFolder) {
            if (fixedUp) {
                if (const auto facts = FolderFactsOf(number, record, *located, m_nameStore))
                    m_folders.Add(*facts);
            }
        } else if (candidate) {
            KeepFind(number, record, *located, !fixedUp);
        }
        return true;
    }

    FolderTable& Folders() { return m_folders; }
    MftFindList& Finds() { return m_finds; }
    MftScanDamage& Damage() { return m_damage; }

private:
    // Hands a record in use to the sink; without a sink the record is not touched.
    void OfferLiveRecord(std::uint64_t number, std::span<std::uint8_t> record) {
        if (m_sink && (record[L::kRecordFlags] & L::kRecordInUse) != 0 && record[0] == 'F' &&
            record[1] == 'I')
            m_sink->LiveRecord(number, record);
    }

    void KeepFind(std::uint64_t number, std::span<const std::uint8_t> record,
                  const FileAttributes& located, bool damagedRecord) {
        const auto parent = ReadParentReference(located.nameRecord, located.fileName);
        m_nameStore = ReadFileName(located.nameRecord, located.fileName);
        if (!parent || m_nameStore.empty()) {
            // A name attribute that does not read is damage; a record without one is not.
            m_damage.unnamedRecords += damagedRecord || located.fileName != 0 ? 1 : 0;
            return;
        }
        if (!m_matchesAll && !m_mask.Matches(m_nameStore))
            return;
        MftFind find;
        find.recordNumber = number;
        find.sequence = Le16(record, L::kRecordSequence);
        find.parentReference = *parent;
        find.name = m_nameStore;
        const auto data = ReadDataAttribute(located.dataRecord, located.data);
        find.sizeBytes = data ? data->sizeBytes : 0;
        find.creationTime = ReadCreationTime(located.baseRecord, located.base);
        find.damagedRecord = damagedRecord;
        m_finds.Add(find);
        ++DeletedFound; // for the running count; filing settles it
        if (m_sink)
            m_sink->Found(find, located);
    }

    ExtensionReader m_extensions;
    const WildcardMask& m_mask;
    bool m_matchesAll;
    MftScanSink* m_sink;
    std::string m_nameStore;
    FolderTable m_folders;
    MftFindList m_finds;
    MftScanDamage m_damage;
};

// Reads a record the folder table lacks, for the path of a file that names it as its folder.
FolderRecordReader OutOfTurnReader(MftBytesSource& source, std::uint32_t recordBytes) {
    return [&source, recordBytes](std::uint64_t number,
                                  std::string& nameStore) -> std::optional<FolderFacts> {
        std::vector<std::uint8_t> record(recordBytes);
        if (!source.ReadRecord(number, record) || record.size() != recordBytes)
            return std::nullopt;
        ExtensionReader extensions(source, recordBytes);
        bool fixedUp = false;
        const auto located = LocateBaseRecord(number, record, extensions, fixedUp);
        if (!located || !fixedUp)
            return std::nullopt;
        return FolderFactsOf(number, record, *located, nameStore);
    };
}

// Reads when a find's file last changed, for the same-name rule (a few finds at most).
LastChangeReader LastChangeOutOfTurn(MftBytesSource& source, std::uint32_t recordBytes) {
    return [&source, recordBytes](std::uint64_t number) -> std::optional<std::uint64_t> {
        std::vector<std::uint8_t> record(recordBytes);
        if (!source.ReadRecord(number, record) || record.size() != recordBytes)
            return std::nullopt;
        ExtensionReader extensions(source, recordBytes);
        bool fixedUp = false;
        const auto located = LocateBaseRecord(number, record, extensions, fixedUp);
        if (!located)
            return std::nullopt;
        return ReadLastChangeTime(located->baseRecord, located->base);
    };
}

// True for the folders of the file system's own files, whose "$" names are no user's.
bool IsSystemFolder(const std::string& path) {
    const std::string extend = Geometry.CurrentDrive + "\\" + kExtendFolder + "\\";
    return path.size() >= extend.size() &&
           IniTable::FoldName(path.substr(0, extend.size())) == IniTable::FoldName(extend);
}

void CountDamage(PathDamage damage, MftScanDamage& counts) {
    switch (damage) {
    case PathDamage::None:
        break;
    case PathDamage::DamagedFolder:
        ++counts.damagedFolder;
        break;
    case PathDamage::ParentCycle:
        ++counts.parentCycle;
        break;
    case PathDamage::TooDeep:
        ++counts.tooDeep;
        break;
    }
}

// Files the finds of the pass a batch at a time. Each batch's folder paths are found in record
// order, then its finds are filed folder by folder (each folder's finds in record order, the
// folders in the order they first came), so the store looks each folder up once per batch rather
// than once per find, and the folders, their files and the same-name numbers come out as if filed
// one after another. The names are then indexed in record order. False on Stop; what was filed
// stays.
class BatchFiler {
public:
    BatchFiler(const MftFindList& finds, const ntfs::FindVerdicts& verdicts, PathResolver& paths,
               FindFiler& filer, MftScanDamage& damage, const StepHooks& hooks)
        : m_finds(finds), m_verdicts(verdicts), m_paths(paths), m_filer(filer), m_damage(damage),
          m_hooks(hooks) {}

    bool FileAll() {
        for (std::size_t first = 0; first < m_finds.Size(); first += kBatchFinds) {
            const std::size_t end = std::min(m_finds.Size(), first + kBatchFinds);
            const std::size_t placed = PlaceBatch(first, end);
            if (!FileBatch(first) || placed < end - first)
                return false;
        }
        return true;
    }

private:
    // Large enough that a folder's finds usually share a batch, small enough that after a Stop
    // the short grace still files what was counted.
    static constexpr std::size_t kBatchFinds = std::size_t{1} << 16;
    // A find's place: its folder's number, or one of these.
    static constexpr std::uint32_t kCountedOnly = ~std::uint32_t{0}; // counted, not filed
    static constexpr std::uint32_t kPassedOver = kCountedOnly - 1;   // the system's own file

    struct Place {
        std::uint32_t folder = kPassedOver;
        PathDamage damage = PathDamage::None;
    };

    // The folder of each find of [first, end); the number placed (fewer on Stop).
    std::size_t PlaceBatch(std::size_t first, std::size_t end) {
        m_places.clear();
        for (std::size_t i = first; i < end; ++i) {
            if (i % kFindsPerStep == 0 && !m_hooks.Step())
                break;
            const MftFind find = m_finds.At(i);
            const auto place = find.damagedRecord ? PlaceInUnknownFolder() : PlaceIn(find);
            if (!place)
                break;
            m_places.push_back(*place);
        }
        return m_places.size();
    }

    std::optional<Place> PlaceIn(const MftFind& find) {
        auto known = m_placeOfParent.find(find.parentReference);
        if (known == m_placeOfParent.end()) {
            const auto path = m_paths.PathFor(find.parentReference);
            if (!path)
                return std::nullopt;
            known =
                m_placeOfParent
                    .emplace(find.parentReference, Place{FolderNumber(path->path), path->damage})
                    .first;
        }
        Place place = known->second;
        if (find.name.front() == '$' && place.folder != kCountedOnly &&
            IsSystemFolder(m_folderPaths[place.folder]))
            place.folder = kPassedOver;
        return place;
    }

    std::optional<Place> PlaceInUnknownFolder() {
        if (!m_unknownFolder)
            m_unknownFolder = FolderNumber(m_paths.UnknownFolderPath().path);
        return Place{*m_unknownFolder, PathDamage::None};
    }

    std::uint32_t FolderNumber(const std::string& path) {
        if (path.empty())
            return kCountedOnly;
        const auto [it, added] =
            m_folderNumbers.try_emplace(path, static_cast<std::uint32_t>(m_folderPaths.size()));
        if (added)
            m_folderPaths.push_back(path);
        return it->second;
    }

    bool FileBatch(std::size_t first) {
        // Finds of the batch grouped by folder number, record order kept within each folder.
        std::vector<std::uint32_t> starts(m_folderPaths.size() + 1, 0);
        for (const Place& place : m_places)
            if (place.folder < m_folderPaths.size())
                ++starts[place.folder + 1];
        for (std::size_t f = 1; f < starts.size(); ++f)
            starts[f] += starts[f - 1];
        std::vector<std::uint32_t> order(starts.back());
        for (std::uint32_t i = 0; i < m_places.size(); ++i)
            if (m_places[i].folder < m_folderPaths.size())
                order[starts[m_places[i].folder]++] = i;
        m_filed.assign(m_places.size(), {});
        bool stopped = false;
        std::size_t done = 0;
        for (const std::uint32_t i : order) {
            if (done++ % kFindsPerStep == 0) {
                stopped = !m_hooks.Step();
                if (stopped)
                    break;
                m_hooks.Report(first + done, m_finds.Size(), kFilingLabel);
            }
            const MftFind find = m_finds.At(first + i);
            Count(find, m_places[i]);
            m_filed[i] =
                m_filer.File(m_folderPaths[m_places[i].folder], find, m_verdicts.Field(first + i));
        }
        m_filer.IndexNames(m_filed);
        for (std::size_t i = 0; i < m_places.size(); ++i) {
            if (m_filed[i].folder.empty() && !stopped && m_places[i].folder == kCountedOnly)
                Count(m_finds.At(first + i), m_places[i]);
        }
        return !stopped;
    }

    void Count(const MftFind& find, const Place& place) {
        CountDamage(place.damage, m_damage);
        m_damage.damagedRecord += find.damagedRecord ? 1 : 0;
        ++DeletedFound;
    }

    const MftFindList& m_finds;
    const ntfs::FindVerdicts& m_verdicts; // by find index; none when not judged
    PathResolver& m_paths;
    FindFiler& m_filer;
    MftScanDamage& m_damage;
    const StepHooks& m_hooks;
    std::vector<std::string> m_folderPaths; // by folder number, in the order first met
    std::unordered_map<std::string, std::uint32_t> m_folderNumbers;
    std::unordered_map<std::uint64_t, Place> m_placeOfParent;
    std::optional<std::uint32_t> m_unknownFolder;
    std::vector<Place> m_places;           // of the batch's finds
    std::vector<FindFiler::Filed> m_filed; // of the batch's finds
};

// Files the finds of the pass with their verdicts. False on Stop; what was filed stays.
bool FileFinds(const MftFindList& finds, const ntfs::FindVerdicts& verdicts, PathResolver& paths,
               FindFiler& filer, std::int64_t countedBefore, MftScanDamage& damage,
               const StepHooks& hooks) {
    DeletedFound = countedBefore;
    return BatchFiler(finds, verdicts, paths, filer, damage, hooks).FileAll();
}

// Hooks that go on for a few tens of milliseconds, for the short work after a Stop.
StepHooks ShortGrace(const StepHooks& hooks) {
    constexpr auto kGrace = std::chrono::milliseconds(60);
    const auto end = std::chrono::steady_clock::now() + kGrace;
    StepHooks grace;
    grace.keepGoing = [end] { return std::chrono::steady_clock::now() < end; };
    grace.progress = hooks.progress;
    return grace;
}

// The run of `MftRunList` that holds MFT record `number`.
std::size_t RunOfRecord(std::uint64_t number) {
    const std::uint64_t clusterBytes = NtfsClusterBytes();
    const std::uint64_t byte = number * static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    std::uint64_t runStart = 0;
    for (std::size_t i = 0; i < Geometry.MftRunList.size(); ++i) {
        runStart += static_cast<std::uint64_t>(Geometry.MftRunList[i].clusterCount) * clusterBytes;
        if (byte < runStart)
            return i;
    }
    return Geometry.MftRunList.size();
}

std::string JoinWarning(const std::string& warning, const std::string& more) {
    return warning.empty() ? more : warning + "; " + more;
}

// Why the scan may have missed files or could not place them, in English; empty when neither.
std::string ScanWarning(std::uint64_t recordsPastEnd, std::uint64_t unreadableRecords,
                        std::uint64_t recordsNotListed, const MftScanDamage& damage) {
    std::string warning;
    if (recordsPastEnd > 0)
        warning =
            "the MFT lies partly past the end of the device: " + std::to_string(recordsPastEnd) +
            " MFT records cannot be read";
    if (unreadableRecords > 0)
        warning = JoinWarning(warning, std::to_string(unreadableRecords) +
                                           " MFT records cannot be read (read errors)");
    if (recordsNotListed > 0)
        warning =
            JoinWarning(warning, "the MFT's run list ends " + std::to_string(recordsNotListed) +
                                     " records short of its size");
    const std::string unknown = std::string(" listed under \"") + kUnknownDeletedFolder + "\"";
    const auto note = [&](std::uint64_t count, const std::string& why) {
        if (count > 0)
            warning = JoinWarning(warning, std::to_string(count) + " files" + why + unknown);
    };
    note(damage.damagedFolder, " whose folder record is damaged are");
    note(damage.parentCycle, " whose folders name each other as parents are");
    note(damage.tooDeep, " whose folder path is too deep or too long are");
    note(damage.damagedRecord, " with a damaged MFT record are");
    if (damage.unnamedRecords > 0)
        warning = JoinWarning(warning, std::to_string(damage.unnamedRecords) +
                                           " deleted MFT records are too damaged to name");
    return warning;
}

} // namespace

MftScanResult ScanMftRecords(MftBytesSource& source, const std::string& maskText,
                             FolderTreeSink& tree, const StepHooks& hooks,
                             const FiledCallback& filed, const MftScanSettings& settings) {
    const auto mask = WildcardMask::Compile(maskText);
    if (!mask)
        return {MftScanOutcome::BadMask};
    const auto recordBytes = static_cast<std::uint32_t>(std::max(Geometry.BytesPerRecordMFT, 0));
    const auto sectorBytes = static_cast<std::uint32_t>(std::max(Geometry.BytesPerSector, 1));
    if (recordBytes == 0 || source.ReadableBytes() < 2 * std::uint64_t{recordBytes})
        return {};
    const std::int64_t countedBefore = DeletedFound;
    MftScanResult result;
    try {
        // The verdicts ride along the pass and are given before the finds are filed.
        std::optional<ntfs::VerdictCollector> collector;
        if (settings.judge)
            collector.emplace(recordBytes, settings.sink);
        RecordPass pass(source, *mask, MatchesAll(maskText), recordBytes,
                        collector ? &*collector : settings.sink);
        const MftStreamResult stream = StreamMftRecords(
            source, recordBytes, sectorBytes, settings.chunkBytes, hooks,
            [&pass](std::uint64_t number, std::span<std::uint8_t> record) {
                return pass.Visit(number, record);
            },
            collector ? &*collector : nullptr);
        // After a Stop in the pass, the finds kept so far are filed for a moment more, so what
        // was counted can be listed, and Stop is still answered at once.
        const StepHooks filingHooks = stream.stopped ? ShortGrace(hooks) : hooks;
        const ntfs::FindVerdicts verdicts =
            collector ? collector->Judge(hooks) : ntfs::FindVerdicts{};
        collector.reset();
        PathResolver paths(pass.Folders(), OutOfTurnReader(source, recordBytes),
                           Geometry.CurrentDrive, filingHooks);
        FindFiler filer(tree, filed, recordBytes, pass.Finds(),
                        LastChangeOutOfTurn(source, recordBytes));
        // Room for every find at once: the tables never move while filling.
        ResultStore->Reserve(0, pass.Finds().Size());
        NameIndex->Reserve(pass.Finds().Size(), pass.Finds().Size());
        const bool filedAll = FileFinds(pass.Finds(), verdicts, paths, filer, countedBefore,
                                        pass.Damage(), filingHooks) &&
                              !stream.stopped;
        filer.SettleSameNames();
        pass.Finds().Clear(); // all filed: their room goes to the tree
        LiveFolderIndex liveFolders;
        const bool indexed = filedAll && liveFolders.Build(pass.Folders(), hooks);
        filer.AddFoldersToTree(
            hooks, !indexed,
            [&liveFolders](const std::string& dir) {
                return liveFolders.RecordOf(dir, Geometry.CurrentDrive).has_value();
            },
            Geometry.CurrentDrive);
        result.outcome = filedAll ? MftScanOutcome::Finished : MftScanOutcome::Stopped;
        result.damage = pass.Damage();
        result.unreadableRecords = stream.unreadableRecords;
        if (stream.unreadableRecords > 0)
            result.firstDamagedRun = RunOfRecord(stream.firstUnreadableRecord);
        result.warning = ScanWarning(0, stream.unreadableRecords, 0, result.damage);
    } catch (const std::bad_alloc&) {
        return {MftScanOutcome::OutOfMemory};
    }
    return result;
}

MftScanResult ScanMft(const std::string& maskText, FolderTreeSink& tree, const StepHooks& hooks,
                      const FiledCallback& filed, const MftScanSettings& settings) {
    if (maskText.find_first_not_of(' ') == std::string::npos)
        return {MftScanOutcome::EmptyMask};
    if (!WildcardMask::Compile(maskText))
        return {MftScanOutcome::BadMask};
    FilesScanned = 0;
    DeletedFound = 0;
    ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
    ReopenTable(NameIndex, WorkingTablePath("opt.ini"));
    // The reading thread and the out-of-turn record reads share one open drive.
    const KeepDriveOpen heldDrive;
    VolumeMftSource source;
    const MftReadPlan plan = PlanMftRead();
    MftScanSettings withVerdicts = settings;
    withVerdicts.judge = true;
    MftScanResult result = ScanMftRecords(source, maskText, tree, hooks, filed, withVerdicts);
    const auto recordBytes = static_cast<std::uint64_t>(Geometry.BytesPerRecordMFT);
    if (recordBytes > 0) {
        const std::uint64_t recordsPastEnd =
            (plan.totalBytes - plan.readableBytes + recordBytes - 1) / recordBytes;
        // Records the run list does not reach lie after its last run.
        const std::uint64_t recordsNotListed =
            (Geometry.MftRunListShortBytes + recordBytes - 1) / recordBytes;
        if (result.unreadableRecords == 0 && (recordsPastEnd > 0 || recordsNotListed > 0))
            result.firstDamagedRun = recordsPastEnd > 0
                                         ? RunOfRecord(plan.readableBytes / recordBytes)
                                         : Geometry.MftRunList.size();
        const std::uint64_t readErrors = result.unreadableRecords;
        result.unreadableRecords += recordsPastEnd + recordsNotListed;
        result.warning = ScanWarning(recordsPastEnd, readErrors, recordsNotListed, result.damage);
    }
    if (DeletedFound == 0) {
        ReopenTable(ResultStore, WorkingTablePath("tmp.ini"));
        ReopenTable(NameIndex, WorkingTablePath("opt.ini"));
    }
    return result;
}
