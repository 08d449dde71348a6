// What the NTFS results window shows and how it steps: the stored value of a find parsed once,
// a folder's finds in filing order, their sort order, and the find-by-name state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "volume/FolderTree.h"
#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"

// The value the scan stores for a find: "record offset#date#time#size#sequence#file time#verdict"
// (the verdict as VerdictField writes it).
struct NtfsStoredValue {
    std::uint64_t recordOffset = 0;
    std::string date;
    std::string time;
    std::uint64_t sizeBytes = 0; // 64-bit: files of 2 GB and more sort and show right
    // The record's sequence number at the scan: a record reused since is refused. Empty for a
    // value written without it.
    std::optional<std::uint16_t> sequence;
    std::uint64_t fileTime = 0; // the creation time as stored on the volume; 0 when unknown
    // Whether its data is still there, as the scan judged it; empty for a value without one
    // (or with one that does not read).
    std::optional<Verdict> verdict;
};

// The fields of a stored value (record offset, date, time, size, sequence, file time, verdict)
// as views into it, split at "#"; `count` says how many were present (a value with fewer "#" has
// fewer, the rest are empty).
struct NtfsStoredFields {
    std::array<std::string_view, 7> text;
    std::size_t count = 0;
};
NtfsStoredFields SplitNtfsStoredValue(std::string_view value);

// Parses a stored value; empty when it lacks one of the first four fields, or the offset, size,
// sequence or file time is not a number. A value without a file time has 0.
std::optional<NtfsStoredValue> ParseNtfsStoredValue(std::string_view value);

struct NtfsListedFile {
    std::string name;
    NtfsStoredValue value;
    // For sorting: the local Julian day (0 when unknown) and milliseconds since midnight (-1 when
    // unknown) of the stored file time; of a value without one, its date and time texts read
    // back.
    std::int64_t day = 0;
    int timeOfDay = -1;
};

// The finds of `folder` (a section of `ResultStore`) in the order the scan filed them, with
// their days and times parsed; entries without a usable value are left out.
std::vector<NtfsListedFile> ListNtfsFolder(const std::string& folder);

enum class NtfsSortColumn { File = 0, Date = 1, Time = 2, Size = 3 };

// Ascending order of two listed files by `column`: below 0, 0 or above 0. Names compare without
// regard to letter case, dates by whole day and times by time of day (as ListNtfsFolder parsed
// them back with the system formats the scan wrote them in), sizes as 64-bit numbers.
int CompareListedFiles(const NtfsListedFile& a, const NtfsListedFile& b, NtfsSortColumn column);

// Find by name over `NameIndex`: each call gives the next folder holding a file whose name
// contains the text, stepping through every folder of one name, then on to the next matching
// name, wrapping around at the end.
class NtfsNameFinder {
public:
    // Back to the start: the next search begins with the first name.
    void Reset();
    // The next folder (section form) for `text` (compared without regard to letter case); empty
    // when no name contains it, or on Stop, and the state starts over.
    std::optional<std::string> Next(const std::string& text, const StepHooks& hooks = {});

private:
    std::int64_t m_section = -1;
    std::size_t m_key = 0;
    bool m_newSearch = true;
};

// The node of `tree` for a section path, walked from the first root by name prefixes without
// regard to letter case; kNone when the walk does not reach it.
FolderTreeSink::NodeId FindFolderNode(const FolderTreeSink& tree, const std::string& path);
