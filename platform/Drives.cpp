// The process's drive table: attached images and the block devices found on the system.
#include "platform/Drives.h"
#include "platform/ImageContainer.h"
#include "platform/RawDevice.h"
#include "platform/posix/MountInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {
namespace {

// One table per process, guarded by `lock`. `attached` is keyed by the normalised letter.
// `devices` holds the last scan. A false `devicesScanned` makes the next `Find` or `AttachImage`
// rescan, while `Enumerate` always does.
struct TableState {
    std::mutex lock;
    std::map<std::string, DriveInfo> attached; // by letter
    std::vector<DriveInfo> devices;            // last device scan
    bool devicesScanned = false;
    bool imagesOnly = false;
};

// A function-local static, so every caller shares the same table, built on first use.
TableState& State() {
    static TableState state;
    return state;
}

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

// A letter counts as taken when an image holds it or the last device scan gave it to a device.
// Callers hold `lock`.
bool LetterTaken(const TableState& state, const std::string& letter) {
    if (state.attached.count(letter))
        return true;
    return std::any_of(state.devices.begin(), state.devices.end(),
                       [&](const DriveInfo& d) { return d.letter == letter; });
}

// Tries C: through Z: in order and returns empty when all 24 are taken. For example, with image C:
// and device D:, this gives E:.
std::string NextFreeLetter(const TableState& state) {
    for (char c = 'C'; c <= 'Z'; ++c) {
        const std::string letter{c, ':'};
        if (!LetterTaken(state, letter))
            return letter;
    }
    return {};
}

// Letters for the block devices: floppies take A: and B:, the rest free letters from C:.
void ScanDevices(TableState& state) {
    // The list is cleared and marked scanned before the images-only check, so images-only mode
    // leaves no devices and does not trigger repeated rescans.
    state.devices.clear();
    state.devicesScanned = true;
    if (state.imagesOnly)
        return;
    char nextFloppy = 'A';
    for (const auto& volume : ListBlockVolumes()) {
        DriveInfo info;
        info.backingPath = volume.devicePath;
        info.kind = volume.removable || volume.floppy ? DriveKind::Removable : DriveKind::Fixed;
        // Only two floppies get A: and B:; a third falls through to the free letters. Devices
        // pushed earlier in this loop already count as taken, so letters follow the volume list
        // order.
        if (volume.floppy && nextFloppy <= 'B') {
            info.letter = std::string{nextFloppy++, ':'};
        } else {
            info.letter = NextFreeLetter(state);
        }
        // Drops a device whose floppy letter an image holds, or one left without a letter.
        if (info.letter.empty() || state.attached.count(info.letter))
            continue;
        state.devices.push_back(info);
    }
}

} // namespace

// Accepts one letter followed by nothing, ":", ":\" or ":/". So "c:/" gives "C:", while "cd" and
// "" give empty.
std::string NormaliseDriveLetter(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return {};
    const std::string rest = text.substr(1);
    if (!(rest.empty() || rest == ":" || rest == ":\\" || rest == ":/"))
        return {};
    return std::string{static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))), ':'};
}

FolderPlace FolderPlaceOnDrive(const std::filesystem::path& folder, const DriveInfo& drive,
                               std::string& reason) {
    return WhereFolderLies(folder, drive.backingPath, reason);
}

std::vector<std::string> DriveTable::AttachImage(const std::string& path, const std::string& letter,
                                                 AttachError* error) {
    // Lets the body set `problem` unconditionally when the caller passes no error pointer.
    AttachError ignored = AttachError::None;
    AttachError& problem = error ? *error : ignored;
    problem = AttachError::None;
    std::vector<std::string> given;
    const std::string wanted = NormaliseDriveLetter(letter);
    // An empty letter means "pick one". A non-empty one that does not normalise fails before the
    // file is touched.
    if (!letter.empty() && wanted.empty()) {
        problem = AttachError::BadLetter;
        return given;
    }
    // Test-opens a non-Raw container over its whole disk, read-only. This way a container that
    // cannot be read fails here, before any letter is given.
    if (DetectImageFormat(path) != ImageFormat::Raw) {
        AccessError openError = AccessError::None;
        if (!OpenRawDevice(path, 0, 0, false, openError)) {
            problem = openError == AccessError::Unsupported ? AttachError::Unsupported
                                                            : AttachError::Unreadable;
            return given;
        }
    }
    if (BackingSizeBytes(path) == 0) {
        problem = AttachError::NotFound;
        return given;
    }
    // Without a partition table, the whole backing is one volume: offset 0, size 0 meaning to the
    // end.
    auto partitions = ReadPartitionTable(path);
    if (partitions.empty())
        partitions.push_back({0, 0});
    auto& state = State();
    std::lock_guard guard(state.lock);
    // Scanning first means `NextFreeLetter` skips device letters. Only an explicitly wanted letter
    // can take one over.
    if (!state.devicesScanned)
        ScanDevices(state);
    // Another image keeps its letter; only a device's letter is taken over.
    if (const auto held = state.attached.find(wanted);
        held != state.attached.end() && held->second.backingPath != path) {
        problem = AttachError::LetterTaken;
        return given;
    }
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        DriveInfo info;
        // Only the first partition gets the wanted letter. For example, three partitions with "F:"
        // get F: and then the next two free letters.
        info.letter = (i == 0 && !wanted.empty()) ? wanted : NextFreeLetter(state);
        if (info.letter.empty()) {
            problem = AttachError::NoFreeLetter;
            // Partitions already attached stay attached. The result is then non-empty while
            // `problem` is `NoFreeLetter`.
            break;
        }
        info.kind = DriveKind::Fixed;
        info.backingPath = path;
        info.isImage = true;
        info.offsetBytes = partitions[i].offsetBytes;
        info.sizeBytes = partitions[i].sizeBytes;
        // A lone span at offset 0 gets 0; anything from a table is numbered from 1. For example, a
        // single partition at 1 MiB gets 1.
        info.partitionNumber = partitions.size() > 1 || partitions[i].offsetBytes ? int(i) + 1 : 0;
        // An attached image takes its letter over from a device.
        state.devices.erase(
            std::remove_if(state.devices.begin(), state.devices.end(),
                           [&](const DriveInfo& d) { return d.letter == info.letter; }),
            state.devices.end());
        state.attached[info.letter] = info;
        given.push_back(info.letter);
    }
    return given;
}

// Clearing the scan flag lets the next lookup rescan, so devices regain letters the images held.
void DriveTable::DetachAll() {
    auto& state = State();
    std::lock_guard guard(state.lock);
    state.attached.clear();
    state.devicesScanned = false;
}

void DriveTable::SetImagesOnly(bool imagesOnly) {
    auto& state = State();
    std::lock_guard guard(state.lock);
    state.imagesOnly = imagesOnly;
    // Forces the next lookup to rescan under the new mode.
    state.devicesScanned = false;
}

std::vector<ImageAttachFailure> DriveTable::AttachFromEnvironment() {
    std::vector<ImageAttachFailure> failures;
    const char* list = std::getenv("LAZARINE_IMAGES");
    if (!list)
        return failures;
    std::string text(list);
    std::size_t start = 0;
    // Using `<=` handles the part after the last separator. Empty parts, as in "a::b" or a
    // trailing separator, are skipped. For example, "a:b" yields "a", then "b", then start 4
    // exceeds the size 3 and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find(kPathListSeparator, start);
        if (end == std::string::npos)
            end = text.size();
        const std::string path = text.substr(start, end - start);
        AttachError error = AttachError::None;
        // Only an attach that gave no letter at all counts as a failure.
        if (!path.empty() && AttachImage(path, {}, &error).empty())
            failures.push_back({path, AttachErrorText(error)});
        start = end + 1;
    }
    return failures;
}

std::string DriveTable::AttachErrorText(AttachError error) {
    switch (error) {
    case AttachError::None:
        return {};
    case AttachError::NotFound:
        return "the file is missing, empty or cannot be read";
    case AttachError::BadLetter:
        return "that is not a drive letter";
    case AttachError::LetterTaken:
        return "the drive letter is held by another image";
    case AttachError::NoFreeLetter:
        return "no drive letter is free";
    case AttachError::Unsupported:
    case AttachError::Unreadable:
        break;
    }
    // Unsupported and Unreadable take the most recent open's reason, so it is right only straight
    // after the failed attach.
    return LastOpenErrorText();
}

std::vector<DriveInfo> DriveTable::Enumerate() {
    auto& state = State();
    std::lock_guard guard(state.lock);
    // A scan never hands out an attached letter, so the merged list has no duplicate letters. The
    // sort on "X:" strings orders A: through Z:.
    ScanDevices(state);
    std::vector<DriveInfo> drives = state.devices;
    for (const auto& [letter, info] : state.attached)
        drives.push_back(info);
    std::sort(drives.begin(), drives.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
    return drives;
}

std::optional<DriveInfo> DriveTable::Find(const std::string& letter) {
    const std::string wanted = NormaliseDriveLetter(letter);
    if (wanted.empty())
        return std::nullopt;
    auto& state = State();
    std::lock_guard guard(state.lock);
    // Images are looked up without scanning; devices are scanned only when the flag was reset.
    if (auto it = state.attached.find(wanted); it != state.attached.end())
        return it->second;
    if (!state.devicesScanned)
        ScanDevices(state);
    for (const auto& info : state.devices) {
        if (info.letter == wanted)
            return info;
    }
    return std::nullopt;
}

} // namespace platform
