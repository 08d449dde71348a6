// The finds of the NTFS scan, their stored values and their filing.
#include "ntfs/MftFinds.h"

#include "ntfs/NtfsFoundFiles.h"
#include "ntfs/NtfsLayout.h"
#include "volume/FolderTree.h"
#include "volume/HostNames.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace L = ntfs_layout;

namespace {

// Bit flags kept in Row::flags: this one tells a real creation time apart from an absent one,
// since an absent time is stored as 0.
constexpr std::uint8_t kFindHasCreation = 0x01;
constexpr std::uint8_t kFindDamagedRecord = 0x02;
// Low 48 bits of Row::reference hold the record number; the top 16 hold the sequence (record 5
// with sequence 3 packs as 5 | 3 << 48).
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFULL;
// The tree building checks for Stop this often: a folder costs a few lookups.
constexpr std::size_t kFoldersPerStep = 64;
// Label passed to hooks.Report while AddFoldersToTree runs.
constexpr const char* kTreeStepLabel = "Building folder tree";

} // namespace

// Storage for `count` objects from platform::AllocateLargeBuffer; a null result becomes
// std::bad_alloc, so callers never see an empty block.
template <class T> MftFindList::Block<T> MftFindList::NewBlock(std::size_t count) {
    void* block = platform::AllocateLargeBuffer(count * sizeof(T));
    if (!block)
        throw std::bad_alloc();
    return Block<T>(static_cast<T*>(block));
}

// Names are packed end to end into blocks of kNameBlockBytes and rows into blocks of
// kRowsPerBlock, so the list grows without moving stored finds.
void MftFindList::Add(const MftFind& find) {
    // A name is cut to 65535 bytes so its length fits Row::nameBytes.
    const std::size_t nameBytes =
        std::min<std::size_t>(find.name.size(), std::numeric_limits<std::uint16_t>::max());
    // A name never straddles two blocks: when the current block lacks room, a new one is opened
    // and the rest of the old one stays unused.
    if (m_names.empty() || kNameBlockBytes - m_nameBlockUsed < nameBytes) {
        // Names of a million finds take some tens of megabytes: far below the offset's range.
        if ((m_names.size() + 1) * kNameBlockBytes > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
        m_names.push_back(NewBlock<char>(kNameBlockBytes));
        m_nameBlockUsed = 0;
    }
    // A row block is added only when the row index starts a block that does not exist yet.
    if (m_size % kRowsPerBlock == 0 && m_size / kRowsPerBlock == m_rows.size())
        m_rows.push_back(NewBlock<Row>(kRowsPerBlock));
    // The block is raw storage, so the row is constructed in place.
    Row& row = *new (&m_rows[m_size / kRowsPerBlock][m_size % kRowsPerBlock]) Row;
    // Record numbers wider than 48 bits lose their high bits here.
    row.reference = (find.recordNumber & kRecordNumberMask) | std::uint64_t{find.sequence} << 48;
    row.parentReference = find.parentReference;
    row.sizeBytes = find.sizeBytes;
    row.creationTime = find.creationTime.value_or(0);
    // A global offset, block index times kNameBlockBytes plus the position in the block; At splits
    // it back the same way.
    row.nameOffset =
        static_cast<std::uint32_t>((m_names.size() - 1) * kNameBlockBytes + m_nameBlockUsed);
    row.nameBytes = static_cast<std::uint16_t>(nameBytes);
    row.flags = static_cast<std::uint8_t>((find.creationTime ? kFindHasCreation : 0) |
                                          (find.damagedRecord ? kFindDamagedRecord : 0));
    std::memcpy(m_names.back().get() + m_nameBlockUsed, find.name.data(), nameBytes);
    m_nameBlockUsed += nameBytes;
    ++m_size;
}

// Rebuilds a find from its packed row, undoing the packing of Add.
MftFind MftFindList::At(std::size_t index) const {
    const Row& row = RowAt(index);
    MftFind find;
    find.recordNumber = row.reference & kRecordNumberMask;
    find.sequence = static_cast<std::uint16_t>(row.reference >> 48);
    find.parentReference = row.parentReference;
    find.name = std::string_view(m_names[row.nameOffset / kNameBlockBytes].get() +
                                     row.nameOffset % kNameBlockBytes,
                                 row.nameBytes);
    find.sizeBytes = row.sizeBytes;
    if (row.flags & kFindHasCreation)
        find.creationTime = row.creationTime;
    find.damagedRecord = (row.flags & kFindDamagedRecord) != 0;
    return find;
}

// Relies on finds having been added in ascending record order; with repeated numbers the first row
// wins, and an empty list gives nullopt.
std::optional<MftFind> MftFindList::FindRecord(std::uint64_t number) const {
    // Rows are in record order: a binary search.
    std::size_t low = 0;
    std::size_t high = m_size;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((RowAt(middle).reference & kRecordNumberMask) < number)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == m_size || (RowAt(low).reference & kRecordNumberMask) != number)
        return std::nullopt;
    return At(low);
}

// Marking the name block full makes the next Add open a fresh block.
void MftFindList::Clear() {
    m_rows.clear();
    m_names.clear();
    m_size = 0;
    m_nameBlockUsed = kNameBlockBytes;
}

// Turns a file time into local date and time texts; absent, zero or top-bit-set values give two
// empty strings, and the top-bit test keeps the millisecond count within the int64_t cast.
std::pair<std::string, std::string> FormatFileTime(std::optional<std::uint64_t> fileTime) {
    if (!fileTime || *fileTime == 0 || *fileTime >= (std::uint64_t{1} << 63))
        return {};
    // Files are made in bursts: one conversion serves every file of the same second.
    struct Formats {
        // Built once per thread on first use, so the locale and its formats are those in force at
        // that moment.
        QLocale locale = QLocale::system();
        QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        std::uint64_t second = ~std::uint64_t{0};
        std::pair<std::string, std::string> texts;
    };
    static thread_local Formats formats;
    const std::uint64_t ticksPerSecond = 1000 * L::kFileTimeTicksPerMs;
    // Only the last second is cached: a repeat of that second returns the stored texts without
    // touching Qt.
    if (*fileTime / ticksPerSecond == formats.second)
        return formats.texts;
    const auto msSinceUnixEpoch =
        static_cast<std::int64_t>(*fileTime / L::kFileTimeTicksPerMs) - L::kFileTimeUnixEpochMs;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceUnixEpoch);
    // An out-of-range time gives empty texts and leaves the cache as it was.
    if (!local.isValid())
        return {};
    formats.second = *fileTime / ticksPerSecond;
    formats.texts = {formats.locale.toString(local.date(), formats.dateFormat).toStdString(),
                     formats.locale.toString(local.time(), formats.timeFormat).toStdString()};
    return formats.texts;
}

// Returns 24 date and time text pairs, two times on one day of each month, one before and one
// after noon, made through FormatFileTime so they match the texts finds get.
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

// Builds "offset#date#time#size#sequence#creation" with an optional trailing "#verdict"; offset
// 4096, no time, size 10, sequence 1 gives "4096###10#1#0".
std::string StoredValueText(std::uint64_t recordOffset, std::optional<std::uint64_t> creationTime,
                            std::uint64_t sizeBytes, std::uint16_t sequence,
                            std::string_view verdictField) {
    const auto [dateText, timeText] = FormatFileTime(creationTime);
    // One allocation a find: the numbers are written in place.
    std::string value;
    // Four numbers of up to 20 digits, the texts and their separators.
    value.reserve(4 * 21 + dateText.size() + timeText.size() + verdictField.size() + 6);
    const auto appendNumber = [&value](std::uint64_t number) {
        // 20 characters hold the largest uint64_t in decimal.
        char digits[20];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
        value.append(digits, end);
    };
    appendNumber(recordOffset);
    value.append("#").append(dateText).append("#").append(timeText).append("#");
    appendNumber(sizeBytes);
    value.append("#");
    appendNumber(sequence);
    value.append("#");
    appendNumber(creationTime.value_or(0));
    if (!verdictField.empty())
        value.append("#").append(verdictField);
    return value;
}

// The tree sink and the find list are held by reference and must outlive the filer.
FindFiler::FindFiler(FolderTreeSink& tree, const FiledCallback& filed, std::uint32_t recordBytes,
                     const MftFindList& finds, LastChangeReader lastChangeOf)
    : m_tree(tree), m_filed(filed), m_recordBytes(recordBytes), m_finds(finds),
      m_lastChangeOf(std::move(lastChangeOf)) {}

// Stores one find under its own name in the folder `path`, or under a numbered name when that is
// taken, and returns where it landed.
FindFiler::Filed FindFiler::File(const std::string& path, const MftFind& find,
                                 std::string_view verdictField) {
    const std::size_t foldersBefore = ResultStore->SectionCount();
    // The record offset is the record number times the record size, the value FiledFind divides
    // back.
    const std::string value = StoredValueText(find.recordNumber * m_recordBytes, find.creationTime,
                                              find.sizeBytes, find.sequence, verdictField);
    auto filed = ResultStore->WriteStringIfFree(path, find.name, value);
    // The numbered write is taken to succeed, as its result is used without a check.
    if (!filed)
        filed = ResultStore->WriteString(path, NumberedKeyFor(path, find), value);
    // A section count that grew means this write created the folder, so AddFoldersToTree will add
    // it to the tree.
    if (ResultStore->SectionCount() > foldersBefore)
        m_newFolders.push_back(path);
    if (m_filed)
        m_filed(path);
    return {filed->first, filed->second};
}

// Hands each filed entry's folded key and folder to NameIndex; entries with an empty folder are
// skipped.
void FindFiler::IndexNames(std::span<const Filed> filed) {
    m_foldedKeys.clear();
    m_foldedEnds.clear();
    m_newKeys.clear();
    for (const Filed& find : filed) {
        if (!find.folder.empty()) {
            // All folded keys go into one string first, and the views are taken only in the second
            // pass, because appending could move the string and leave earlier views dangling.
            m_foldedKeys += IniTable::FoldName(find.key);
            m_foldedEnds.push_back(m_foldedKeys.size());
        }
    }
    // Keys of one folder differ however their letters are cased, so each folder is new to the
    // section of its key's folded name.
    std::size_t start = 0;
    auto end = m_foldedEnds.begin();
    for (const Filed& find : filed) {
        if (!find.folder.empty()) {
            m_newKeys.push_back(
                {std::string_view(m_foldedKeys).substr(start, *end - start), find.folder});
            start = *end++;
        }
    }
    NameIndex->AppendNewKeys(m_newKeys);
}

// Looks up the find whose stored value sits at path/key; a value that does not parse, or a zero
// record size (which would divide by zero), gives nullopt.
std::optional<MftFind> FindFiler::FiledFind(const std::string& path, const std::string& key) const {
    const auto value = ParseNtfsStoredValue(ResultStore->ReadString(path, key));
    if (!value || m_recordBytes == 0)
        return std::nullopt;
    // A stored offset of 4096 with 1024-byte records looks up record 4.
    return m_finds.FindRecord(value->recordOffset / m_recordBytes);
}

// The first "name (k).ext" free in the folder, for a find whose name is filed there already, so
// each deleted file keeps its own entry.
std::string FindFiler::NumberedKeyFor(const std::string& path, const MftFind& find) {
    const std::string name(find.name);
    std::string key;
    int number = 2;
    // Numbers start at 2 and rise until the store has no value under the key.
    for (;; ++number) {
        key = NumberedName(name, number);
        if (!ResultStore->HasValue(path, key))
            break;
    }
    const std::string foldedName = path + IniTable::FoldName(name);
    // A name that is itself a number given to another find has no plain entry to share.
    if (!m_numberedKeys.contains(foldedName)) {
        // The first clash in a folder starts a group whose member 0 is the find already holding
        // the plain name, or, when it cannot be found, this find's name with no change time.
        auto [group, added] = m_sameNames.try_emplace(foldedName);
        if (added) {
            group->second.path = path;
            const auto plain = FiledFind(path, name);
            group->second.members.push_back(
                {plain ? std::string(plain->name) : name, 0,
                 plain ? m_lastChangeOf(plain->recordNumber) : std::nullopt});
        }
        group->second.members.push_back({name, number, m_lastChangeOf(find.recordNumber)});
    }
    // Numbered keys handed out are remembered so a later find literally named like one does not
    // open a group.
    m_numberedKeys.insert(path + IniTable::FoldName(key));
    return key;
}

// Must run after a batch of File calls: it reorders each group's entries and then forgets all
// groups.
void FindFiler::SettleSameNames() {
    for (auto& [folded, group] : m_sameNames) {
        auto& members = group.members;
        // Empty change times order below every real one, and among equal times the first member
        // counts as newest.
        const auto newest = static_cast<std::size_t>(
            std::max_element(members.begin(), members.end(),
                             [](const SameNamed& a, const SameNamed& b) {
                                 return a.lastChangeTime < b.lastChangeTime;
                             }) -
            members.begin());
        // The plain entry already holds the newest find, so nothing moves.
        if (newest == 0)
            continue;
        const auto keyOf = [](const std::string& name, int number) {
            return number == 0 ? name : NumberedName(name, number);
        };
        std::vector<std::string> values;
        for (const SameNamed& member : members)
            values.push_back(
                ResultStore->ReadString(group.path, keyOf(member.name, member.number)));
        // The newest takes the plain entry; those before it move one entry on. Each entry keeps
        // its number and takes the spelling of the find it now holds.
        std::vector<std::size_t> owners(members.size());
        for (std::size_t i = 0; i < owners.size(); ++i)
            owners[i] = i;
        // With the newest at 2, owners becomes [2, 0, 1]: the plain key takes member 2's value,
        // number slot 1 takes member 0's, slot 2 takes member 1's; members after the newest keep
        // their entries.
        std::rotate(owners.begin(), owners.begin() + static_cast<std::ptrdiff_t>(newest),
                    owners.begin() + static_cast<std::ptrdiff_t>(newest) + 1);
        for (std::size_t slot = 0; slot <= newest; ++slot)
            ResultStore->WriteString(group.path,
                                     keyOf(members[owners[slot]].name, members[slot].number),
                                     values[owners[slot]]);
    }
    m_sameNames.clear();
    m_numberedKeys.clear();
}

// Adds every folder created since the last call to the tree, polling Step and reporting progress
// every kFoldersPerStep folders.
void FindFiler::AddFoldersToTree(const StepHooks& hooks, bool stopped,
                                 const std::function<bool(const std::string& dir)>& folderExists,
                                 const std::string& drive) {
    const IniTable noSections;
    const auto assumeLive = [](const std::string&) { return true; };
    for (std::size_t i = 0; i < m_newFolders.size(); ++i) {
        // Once stopped, here or by the caller, polling ends but the remaining folders are still
        // added, skipping the existence test, so the tree keeps every filed folder.
        if (!stopped && i % kFoldersPerStep == 0) {
            stopped = !hooks.Step();
            hooks.Report(i, m_newFolders.size(), kTreeStepLabel);
        }
        const std::string& path = m_newFolders[i];
        if (stopped)
            AddFolderToTree(m_tree, path, noSections, drive, assumeLive);
        else
            AddFolderToTree(m_tree, path, noSections, drive, folderExists);
    }
    // Each folder is added once; the next batch starts from an empty list.
    m_newFolders.clear();
}
