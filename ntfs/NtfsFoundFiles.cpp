// The NTFS results window's rules, kept apart from the window.
#include "ntfs/NtfsFoundFiles.h"

#include "ntfs/NtfsLayout.h"
#include "volume/IniTable.h"
#include "volume/ResultStore.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <charconv>

namespace {

// Accepts only a whole unsigned decimal: "12a", "-1", "" and values past 64 bits all give nullopt,
// because `from_chars` must succeed and stop at the text's end.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

// A three-way comparison built only on `<`, so -1, 0 or 1 works for strings, days and sizes alike.
template <class T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// True when `path` starts with `prefix` + "\", letter case aside; the rest is left in `path`.
bool TakeComponent(std::string& path, const std::string& component) {
    // Example: component "C:" and path "c:\Temp\" give the prefix "c:\", and "Temp\" is left. A
    // path that is the bare component with no trailing "\" does not match.
    const std::string prefix = IniTable::FoldName(component) + "\\";
    const std::string head = IniTable::FoldName(path.substr(0, prefix.size()));
    if (head != prefix)
        return false;
    path.erase(0, prefix.size());
    return true;
}

// A long time format may name the time zone ("13:05:07 UTC"), which Qt does not read back. The
// zone is the system's for every file of a listing, so the time is read without that word.
QTime ReadTime(const QLocale& locale, const QString& text, const QString& format) {
    const QTime time = locale.toTime(text, format);
    const QString trimmedFormat = format.trimmed();
    const bool zoneFirst = trimmedFormat.startsWith('t');
    // Only formats that begin or end with the zone letter 't' get a second try; a valid first
    // reading is returned as it is.
    if (time.isValid() || !(zoneFirst || trimmedFormat.endsWith('t')))
        return time;
    const QString trimmedText = text.trimmed();
    // Example: format "HH:mm:ss t" and text "13:05:07 UTC" fail first; the last space cuts the
    // text to "13:05:07" and the format to "HH:mm:ss". Text without a space keeps the invalid
    // time.
    const int space = zoneFirst ? trimmedText.indexOf(' ') : trimmedText.lastIndexOf(' ');
    if (space < 0)
        return time;
    const QString bareFormat =
        (zoneFirst ? trimmedFormat.mid(1) : trimmedFormat.chopped(1)).trimmed();
    const QString bareText = zoneFirst ? trimmedText.mid(space + 1) : trimmedText.left(space);
    return locale.toTime(bareText, bareFormat);
}

// The local date and time of a stored file time, as the scan wrote its texts; empty for 0 or a
// time past what the texts can show.
std::optional<QDateTime> LocalTimeOf(std::uint64_t fileTime) {
    // The bound keeps the tick count inside the signed 64-bit range of the cast below.
    if (fileTime == 0 || fileTime >= (std::uint64_t{1} << 63))
        return std::nullopt;
    // Ticks are divided into milliseconds, then shifted by the epoch offset to Unix milliseconds,
    // which Qt turns into local time.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        static_cast<std::int64_t>(fileTime / ntfs_layout::kFileTimeTicksPerMs) -
        ntfs_layout::kFileTimeUnixEpochMs);
    return local.isValid() ? std::optional(local) : std::nullopt;
}

} // namespace

NtfsStoredFields SplitNtfsStoredValue(std::string_view value) {
    NtfsStoredFields fields;
    // Splits on '#' into at most `text.size()` fields. The last slot takes the rest, '#' included.
    // An empty value gives one empty field.
    while (fields.count < fields.text.size()) {
        const bool last = fields.count + 1 == fields.text.size();
        const auto hash = last ? std::string_view::npos : value.find('#');
        fields.text[fields.count++] = value.substr(0, hash);
        if (hash == std::string_view::npos)
            break;
        value.remove_prefix(hash + 1);
    }
    return fields;
}

std::optional<NtfsStoredValue> ParseNtfsStoredValue(std::string_view value) {
    const NtfsStoredFields fields = SplitNtfsStoredValue(value);
    // Offset, date text, time text and size are required; sequence, file time and verdict follow
    // in that order and are optional.
    if (fields.count < 4)
        return std::nullopt;
    const auto offset = ParseNumber(fields.text[0]);
    const auto size = ParseNumber(fields.text[3]);
    // An offset of 0 is refused as well as an unreadable one.
    if (!offset || *offset == 0 || !size)
        return std::nullopt;
    NtfsStoredValue stored{*offset,
                           std::string(fields.text[1]),
                           std::string(fields.text[2]),
                           *size,
                           std::nullopt,
                           0,
                           std::nullopt};
    if (fields.count >= 5) {
        const auto sequence = ParseNumber(fields.text[4]);
        // A sequence field that is present but unreadable or above 16 bits rejects the whole value
        // rather than dropping the field.
        if (!sequence || *sequence > 0xFFFF)
            return std::nullopt;
        stored.sequence = static_cast<std::uint16_t>(*sequence);
    }
    if (fields.count >= 6) {
        const auto fileTime = ParseNumber(fields.text[5]);
        if (!fileTime)
            return std::nullopt;
        stored.fileTime = *fileTime;
    }
    if (fields.count == 7)
        stored.verdict = ParseVerdictField(fields.text[6]);
    return stored;
}

// Entries whose values do not parse are skipped. Day 0 and time -1 mark a date or time that could
// not be read, so they sort before every readable one.
std::vector<NtfsListedFile> ListNtfsFolder(const std::string& folder) {
    std::vector<NtfsListedFile> files;
    if (!ResultStore)
        return files;
    // The system formats the scan wrote the dates and times in.
    const QLocale locale = QLocale::system();
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    for (std::string& name : ResultStore->ReadSection(folder)) {
        const auto value = ParseNtfsStoredValue(ResultStore->ReadString(folder, name));
        if (!value)
            continue;
        QDate date;
        QTime time;
        // A stored file time wins. The texts are read back in the system formats only for values
        // without one or with one out of range.
        if (const auto stored = LocalTimeOf(value->fileTime)) {
            date = stored->date();
            time = stored->time();
        } else {
            date = locale.toDate(QString::fromStdString(value->date), dateFormat);
            time = ReadTime(locale, QString::fromStdString(value->time), timeFormat);
        }
        files.push_back({std::move(name), *value, date.isValid() ? date.toJulianDay() : 0,
                         time.isValid() ? time.msecsSinceStartOfDay() : -1});
    }
    return files;
}

int CompareListedFiles(const NtfsListedFile& a, const NtfsListedFile& b, NtfsSortColumn column) {
    switch (column) {
    case NtfsSortColumn::File:
        return Order(IniTable::FoldName(a.name), IniTable::FoldName(b.name));
    case NtfsSortColumn::Date:
        return Order(a.day, b.day);
    case NtfsSortColumn::Time:
        return Order(a.timeOfDay, b.timeOfDay);
    case NtfsSortColumn::Size:
        return Order(a.value.sizeBytes, b.value.sizeBytes);
    }
    // Reached only for a value outside the listed columns; it counts as equal.
    return 0;
}

void NtfsNameFinder::Reset() {
    // -1 makes the next search start at section 0, since (-1 + 1) % count is 0.
    m_section = -1;
    m_key = 0;
    m_newSearch = true;
}

// Each call returns one folder of the matching name section. Once the folders are used up, the
// next call searches on from the section after it, wrapping round. Example: sections [a, ab, b]
// and text "b" give ab's folders first, then b's, then ab's again.
std::optional<std::string> NtfsNameFinder::Next(const std::string& text, const StepHooks& hooks) {
    if (!NameIndex || text.empty())
        return std::nullopt;
    const std::string wanted = IniTable::FoldName(text);
    const std::vector<std::string> names = NameIndex->ReadSections();
    const auto count = static_cast<std::int64_t>(names.size());
    // The index may have shrunk since the last call, so the search starts over.
    if (m_section >= count)
        Reset();
    if (m_newSearch) {
        std::int64_t found = -1;
        for (std::int64_t step = 1; step <= count && found < 0; ++step) {
            // A stop from the hooks during a search forgets the position.
            if (!hooks.Step()) {
                Reset();
                return std::nullopt;
            }
            const std::int64_t index = (m_section + step) % count;
            if (IniTable::FoldName(names[std::size_t(index)]).find(wanted) != std::string::npos)
                found = index;
        }
        if (found < 0) {
            Reset();
            return std::nullopt;
        }
        m_section = found;
        m_key = 0;
        m_newSearch = false;
    }
    const std::vector<std::string> folders = NameIndex->ReadSection(names[std::size_t(m_section)]);
    if (folders.empty()) {
        Reset();
        return std::nullopt;
    }
    // `min` keeps the key inside a section that lost folders between calls.
    std::string path = folders[std::min(m_key, folders.size() - 1)];
    if (++m_key >= folders.size()) {
        m_key = 0;
        m_newSearch = true;
    }
    return path;
}

// Only the first root is tried. The path must end with "\" after its last name, since each step
// eats a name and its "\" and the walk ends only when nothing is left. Any name without a matching
// child gives kNone.
FolderTreeSink::NodeId FindFolderNode(const FolderTreeSink& tree, const std::string& path) {
    FolderTreeSink::NodeId node = tree.FirstRoot();
    std::string rest = path;
    if (node == FolderTreeSink::kNone || !TakeComponent(rest, tree.Text(node)))
        return FolderTreeSink::kNone;
    while (!rest.empty()) {
        FolderTreeSink::NodeId child = tree.FirstChild(node);
        while (child != FolderTreeSink::kNone && !TakeComponent(rest, tree.Text(child)))
            child = tree.NextSibling(child);
        if (child == FolderTreeSink::kNone)
            return FolderTreeSink::kNone;
        node = child;
    }
    return node;
}
