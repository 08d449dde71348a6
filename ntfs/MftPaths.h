// Path resolution of the NTFS scan: the folder records the record stream kept (parent reference
// and name of every folder record, live or deleted, in one table with the names in one arena),
// the folder paths of finds rebuilt from them, and the live folders of the volume by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "volume/Responsiveness.h"

// The folder named for a file whose folder record now belongs to something else, or is damaged.
inline constexpr const char* kUnknownDeletedFolder = "Unknown Deleted Folder";

// What a folder record gives a path: its name, its parent, and whether it is still the folder a
// reference names.
struct FolderFacts {
    std::uint64_t recordNumber = 0;
    std::uint64_t parentReference = 0; // record number and, in the top 16 bits, sequence number
    std::string_view name;             // UTF-8
    std::uint16_t sequence = 0;
    bool inUse = false;
    bool hasIndex = false;   // still holds its index attributes: its name is a folder's
    bool liveFolder = false; // in use and flagged as a folder
};

// The folder records of one scan, by record number (added in increasing order). Fixed-size rows,
// names in one arena.
class FolderTable {
public:
    void Add(const FolderFacts& facts);
    // The folder record `number`; empty when the stream kept none of that number.
    std::optional<FolderFacts> Find(std::uint64_t number) const;
    std::size_t Size() const { return m_rows.size(); }
    FolderFacts At(std::size_t index) const;

private:
    struct Row {
        std::uint64_t recordNumber = 0;
        std::uint64_t parentReference = 0;
        std::uint64_t nameOffset = 0;
        std::uint16_t nameBytes = 0;
        std::uint16_t sequence = 0;
        std::uint8_t flags = 0;
    };
    FolderFacts FactsOf(const Row& row) const;

    std::vector<Row> m_rows;
    std::string m_names;
};

// Reads the facts of a record the table does not hold (a folder record reused by a file, or a
// damaged one), straight from the MFT. `name` points into `nameStore`. Empty when the record is
// unreadable, damaged, an extension record or nameless.
using FolderRecordReader =
    std::function<std::optional<FolderFacts>(std::uint64_t number, std::string& nameStore)>;

// Why a path could not be rebuilt in full: the file is then listed under "Unknown Deleted
// Folder" and the scan warns.
enum class PathDamage {
    None,
    DamagedFolder, // a folder record is unreadable or damaged
    ParentCycle,   // the parent references lead back to a folder already passed (its own, too)
    TooDeep,       // past the depth or length limit of a path
};

struct ResolvedPath {
    std::string path; // normalised section path ("C:\a\b\"); empty: counted but not filed
    PathDamage damage = PathDamage::None;
};

// Rebuilds folder paths from parent references, each folder record read once per scan: the
// cache of the last parent, and behind it a memo of every parent already resolved.
class PathResolver {
public:
    PathResolver(const FolderTable& folders, FolderRecordReader readRecord, std::string drive,
                 const StepHooks& hooks);

    // The path of a file whose parent reference is `parent`; empty on Stop.
    std::optional<ResolvedPath> PathFor(std::uint64_t parent);
    // The path of a file whose own record is damaged: "Unknown Deleted Folder" in the root.
    ResolvedPath UnknownFolderPath() const;

private:
    struct Step {
        std::string component;
        std::uint64_t next = 0; // the parent reference
        bool goOn = false;
        std::uint16_t sequence = 0;
        bool inUse = false;
    };

    static bool SameRecord(const Step& step, std::uint16_t sequence);
    const std::optional<Step>& StepOf(std::uint64_t number);
    std::optional<ResolvedPath> Build(std::uint64_t parent);
    std::string Normalise(std::string path) const;

    const FolderTable& m_folders;
    FolderRecordReader m_readRecord;
    std::string m_drive;
    const StepHooks& m_hooks;
    std::uint64_t m_cachedParent = 0;
    ResolvedPath m_cachedPath;
    std::unordered_map<std::uint64_t, ResolvedPath> m_memo;
    std::unordered_map<std::uint64_t, std::optional<Step>> m_steps;
};

// The live folders of the volume by parent record and folded name, from a scan's folder table.
class LiveFolderIndex {
public:
    // False when the hooks asked to stop; the index then holds the folders added so far.
    bool Build(const FolderTable& folders, const StepHooks& hooks);
    // The folder record of the live volume at a section path ("C:\a\b\") on `drive`; empty when
    // the folder does not exist.
    std::optional<std::uint64_t> RecordOf(const std::string& sectionPath,
                                          const std::string& drive) const;

private:
    std::unordered_map<std::string, std::uint64_t> m_folders;
};
