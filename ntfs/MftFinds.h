// The finds of the NTFS scan and their stored values: the deleted files the record stream kept
// (fixed-size rows, names in one arena), the value text each is filed under, and the filing into
// `ResultStore`, `NameIndex` and the folder tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/LargeBuffer.h"
#include "volume/IniTable.h"
#include "volume/Responsiveness.h"

class FolderTreeSink;

// One deleted file as the record stream saw it.
struct MftFind {
    std::uint64_t recordNumber = 0;
    std::uint16_t sequence = 0;        // of the record: a restore checks it is still the same file
    std::uint64_t parentReference = 0; // record number and, in the top 16 bits, sequence number
    std::string_view name;             // UTF-8
    std::uint64_t sizeBytes = 0;
    std::optional<std::uint64_t> creationTime; // FILETIME (UTC)
    bool damagedRecord = false; // its own record is damaged: its folder cannot be trusted
};

// The finds of one scan in record order.
class MftFindList {
public:
    void Add(const MftFind& find);
    std::size_t Size() const { return m_size; }
    MftFind At(std::size_t index) const;
    // The find of record `number` (rows are added in record order); empty when there is none.
    std::optional<MftFind> FindRecord(std::uint64_t number) const;
    void Clear();

private:
    // 40 bytes a find: a million finds take 40 MB besides their names.
    struct Row {
        std::uint64_t reference = 0; // record number and, in the top 16 bits, sequence number
        std::uint64_t parentReference = 0;
        std::uint64_t sizeBytes = 0;
        std::uint64_t creationTime = 0; // 0: none
        std::uint32_t nameOffset = 0;   // in the names: block number * kNameBlockBytes + offset
        std::uint16_t nameBytes = 0;
        std::uint8_t flags = 0;
    };
    // Rows and names live in blocks of whole large pages that never move, so the list grows
    // without copying what it holds or holding it twice meanwhile.
    static constexpr std::size_t kRowsPerBlock = std::size_t{1} << 18; // 10 MiB
    static constexpr std::size_t kNameBlockBytes = platform::kLargePageBytes;
    struct FreeBlock {
        void operator()(void* block) const noexcept { platform::FreeLargeBuffer(block); }
    };
    template <class T> using Block = std::unique_ptr<T[], FreeBlock>;
    template <class T> static Block<T> NewBlock(std::size_t count);
    const Row& RowAt(std::size_t index) const {
        return m_rows[index / kRowsPerBlock][index % kRowsPerBlock];
    }

    std::vector<Block<Row>> m_rows;
    std::size_t m_size = 0;
    std::vector<Block<char>> m_names;
    std::size_t m_nameBlockUsed = kNameBlockBytes; // of the last block
};

// The date and time texts of a FILETIME (UTC) in local time with the system's short date and
// long time formats; two empty texts when there is no time or it does not convert.
std::pair<std::string, std::string> FormatFileTime(std::optional<std::uint64_t> fileTime);
// FormatFileTime's texts for a morning and an evening of every month: the widths a list column
// must give these texts in the system's formats.
std::vector<std::pair<std::string, std::string>> FileTimeTextSamples();

// The value a find is filed under: "record offset#date#time#size#sequence#file time", and
// "#verdict" when there is one (`verdictField`, as VerdictField writes it).
std::string StoredValueText(std::uint64_t recordOffset, std::optional<std::uint64_t> creationTime,
                            std::uint64_t sizeBytes, std::uint16_t sequence,
                            std::string_view verdictField = {});

// Called once per filed file with its folder path (the windows show it while the scan runs).
using FiledCallback = std::function<void(const std::string& path)>;
// When the file of MFT record `number` last changed (read again from the MFT); empty when unknown.
using LastChangeReader = std::function<std::optional<std::uint64_t>(std::uint64_t number)>;

// Files finds into `ResultStore` and `NameIndex`, one folder after another, and grows the tree.
class FindFiler {
public:
    // `finds` gives the same-name rule the spelling of finds filed earlier, `lastChangeOf` the
    // times it compares (read only for finds that share a name).
    FindFiler(FolderTreeSink& tree, const FiledCallback& filed, std::uint32_t recordBytes,
              const MftFindList& finds, LastChangeReader lastChangeOf);

    // Where a find was filed: the store's own copies of its folder path and of the key it took.
    struct Filed {
        std::string_view folder;
        std::string_view key;
    };
    // Files `find` into `ResultStore` under `path`, with its verdict's field when it has one.
    // Finds of one folder are best filed together: the store then looks the folder up once.
    Filed File(const std::string& path, const MftFind& find, std::string_view verdictField = {});
    // Lists the filed finds in `NameIndex` under the keys they were filed with (finds not filed
    // have no folder). Called in record order, so Find by name meets the names in the order the
    // MFT holds them.
    void IndexNames(std::span<const Filed> filed);

    // Gives the plain name of each set of same-named finds to the newest of them (the latest
    // change): the others keep numbered names in record order, each in its own spelling.
    void SettleSameNames();

    // Grows the tree by the folders filed, in the order they were first filed. Finds in the
    // drive root give the root node. `folderExists` tells live folders from gone ones; after a
    // Stop (`stopped`, or the hooks asking for it here) the rest is added as existing folders:
    // quick, so every find stays reachable.
    void AddFoldersToTree(const StepHooks& hooks, bool stopped,
                          const std::function<bool(const std::string& dir)>& folderExists,
                          const std::string& drive);

private:
    struct SameNamed {
        std::string name; // its own name
        int number = 0;   // 0: the plain name, else "name (number).ext"
        std::optional<std::uint64_t> lastChangeTime;
    };
    struct SameNameGroup {
        std::string path;
        std::vector<SameNamed> members; // the plain name first, then in record order
    };

    // The numbered key `find` is filed under when its plain name is taken in the folder.
    std::string NumberedKeyFor(const std::string& path, const MftFind& find);
    std::optional<MftFind> FiledFind(const std::string& path, const std::string& key) const;

    FolderTreeSink& m_tree;
    const FiledCallback& m_filed;
    std::uint32_t m_recordBytes;
    const MftFindList& m_finds;
    LastChangeReader m_lastChangeOf;
    std::vector<std::string> m_newFolders;
    std::map<std::string, SameNameGroup> m_sameNames; // by folder and folded name
    std::unordered_set<std::string> m_numberedKeys;   // folder and folded key of numbered finds
    // IndexNames' room, kept from call to call: the folded keys side by side, and their entries.
    std::string m_foldedKeys;
    std::vector<std::size_t> m_foldedEnds;
    std::vector<IniTable::NewKey> m_newKeys;
};
