// Drive letters bound to backings: floppies, block devices with a volume, attached disk images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class DriveKind { Removable, Fixed };

struct DriveInfo {
    std::string letter; // "C:"
    DriveKind kind = DriveKind::Fixed;
    std::string backingPath; // block device or image file
    bool isImage = false;
    std::uint64_t offsetBytes = 0; // start of the volume inside the backing (partitions)
    std::uint64_t sizeBytes = 0;   // 0: to the end of the backing
    int partitionNumber = 0;       // 1-based when the backing holds a partition table, else 0
};

// One partition as found in an MBR or GPT.
struct PartitionSpan {
    std::uint64_t offsetBytes = 0;
    std::uint64_t sizeBytes = 0;
};

// Reads the partition table at the start of a backing. Empty when the backing has none
// (a volume that starts at byte 0). Never reads outside the backing.
std::vector<PartitionSpan> ReadPartitionTable(const std::string& backingPath);

// An image that was named but could not be attached, with the reason.
struct ImageAttachFailure {
    std::string path;
    std::string reason;
};

// The drive table of the process. Attached images keep their letters; the remaining
// letters are handed to block devices in device-name order.
class DriveTable {
public:
    enum class AttachError {
        None,
        NotFound,
        BadLetter,
        LetterTaken,
        NoFreeLetter,
        Unsupported, // an image container of a format that cannot be read
        Unreadable,  // an image container that cannot be opened (LastOpenErrorText says why)
    };
    // Attaches an image (or device) path. An empty `letter` takes the next free one from C:.
    // A backing with a partition table takes one letter per partition. Returns the letters
    // given; empty, with the reason in `error`, when the path does not exist, is a container
    // that cannot be read, or `letter` is not a letter or is held by another attached image.
    static std::vector<std::string> AttachImage(const std::string& path,
                                                const std::string& letter = {},
                                                AttachError* error = nullptr);
    // Removes every attached image.
    static void DetachAll();
    // When true, only attached images are drives (the command-line tool and tests).
    static void SetImagesOnly(bool imagesOnly);
    // Attaches the images listed in LAZARINE_IMAGES (path-list separated). Returns those that
    // could not be attached, with their reasons, for the caller to report.
    static std::vector<ImageAttachFailure> AttachFromEnvironment();
    // Why an image could not be attached: for Unsupported and Unreadable, the open's own reason
    // (LastOpenErrorText), so call it straight after AttachImage.
    static std::string AttachErrorText(AttachError error);
    // The drives in letter order: devices found now plus attached images.
    static std::vector<DriveInfo> Enumerate();
    // The drive bound to `letter` ("C:" or "C:\"), looked up without rescanning devices when
    // possible.
    static std::optional<DriveInfo> Find(const std::string& letter);
};

// Where a host folder lies compared with a drive's backing.
enum class FolderPlace {
    Elsewhere,  // on a file system that does not carry the backing
    OnBacking,  // on a file system mounted from the backing, or passing one through
    CannotTell, // the program cannot tell (the reason says why): never taken as safe
};

// Where the host folder `folder` lies: on a file system mounted from the drive's backing (the
// device, its partitions, a loop device or a FUSE mount over the same bytes, in any mount
// namespace), elsewhere, or where the program cannot tell, with `reason` saying why. Links are
// followed; a folder not made yet is judged by its nearest existing ancestor. Never hangs.
FolderPlace FolderPlaceOnDrive(const std::filesystem::path& folder, const DriveInfo& drive,
                               std::string& reason);

// Normalises "c", "c:", "C:\" to "C:"; empty when not a letter form.
std::string NormaliseDriveLetter(const std::string& text);

} // namespace platform
