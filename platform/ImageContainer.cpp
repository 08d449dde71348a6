// Disk image containers as raw devices: the format told by content, one open reader per image
// shared by every drive over it, and the volume window over the disk inside.
#include "platform/ImageContainer.h"
#include "platform/images/ImageReader.h"

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>

namespace platform {
namespace {

constexpr std::size_t kSignatureBytes = 512;
constexpr std::uint32_t kTransferUnitBytes = 512;
// Images held open at once; drives over other images reopen theirs.
constexpr std::size_t kMaxOpenImages = 4;

using Sector = std::array<unsigned char, kSignatureBytes>;

struct Signature {
    std::size_t offset;
    std::string_view bytes;
    ImageFormat format;
    const char* name;
};

using namespace std::string_view_literals;

// Magic numbers at the start of a container. Formats we know but cannot read are listed so that
// they are named, not taken for a raw volume that is not FAT or NTFS.
constexpr std::array kLeadingSignatures{
    Signature{0, "EVF\x09\x0d\x0a\xff\x00"sv, ImageFormat::Ewf, "E01"},
    Signature{0, "EVF2\x0d\x0a\x81\x00"sv, ImageFormat::Unsupported, "Ex01"},
    Signature{0, "LVF\x09\x0d\x0a\xff\x00"sv, ImageFormat::Unsupported, "L01"},
    Signature{0, "LEF2\x0d\x0a\x81\x00"sv, ImageFormat::Unsupported, "Lx01"},
    Signature{0, "KDMV"sv, ImageFormat::Vmdk, "VMDK"},
    Signature{0, "COWD"sv, ImageFormat::Vmdk, "VMDK"},
    Signature{0, "# Disk DescriptorFile"sv, ImageFormat::Vmdk, "VMDK"},
    Signature{0, "vhdxfile"sv, ImageFormat::Vhd, "VHDX"},
    Signature{0, "conectix"sv, ImageFormat::Vhd, "VHD"},
    Signature{0, "QFI\xfb"sv, ImageFormat::Qcow, "QCOW"},
    Signature{0, "QED\0"sv, ImageFormat::Unsupported, "QED"},
    Signature{64, "\x7f\x10\xda\xbe"sv, ImageFormat::Unsupported, "VDI"},
    Signature{0, "AFF10\x0d\x0a"sv, ImageFormat::Unsupported, "AFF"},
};
// A fixed VHD is the raw disk followed by its footer.
constexpr Signature kVhdFooter{0, "conectix"sv, ImageFormat::Vhd, "VHD"};

bool Matches(const Sector& sector, std::size_t readBytes, const Signature& signature) {
    return signature.offset + signature.bytes.size() <= readBytes &&
           std::memcmp(sector.data() + signature.offset, signature.bytes.data(),
                       signature.bytes.size()) == 0;
}

std::size_t ReadSector(std::ifstream& file, std::uint64_t byteOffset, Sector& sector) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(byteOffset));
    file.read(reinterpret_cast<char*>(sector.data()), sector.size());
    return static_cast<std::size_t>(file.gcount());
}

// The file as it is now: a change of size or time makes it another image.
struct FileState {
    std::string path;
    std::uint64_t sizeBytes = 0;
    std::filesystem::file_time_type changed;
    bool operator==(const FileState&) const = default;
};

std::optional<FileState> StateOfRegularFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    FileState state{path, std::filesystem::file_size(path, error),
                    std::filesystem::last_write_time(path, error)};
    if (error)
        return std::nullopt;
    return state;
}

struct Detection {
    ImageFormat format = ImageFormat::Raw;
    std::string name;
};

Detection DetectByContent(const FileState& state) {
    std::ifstream file(state.path, std::ios::binary);
    Sector first{};
    const std::size_t firstBytes = file ? ReadSector(file, 0, first) : 0;
    for (const Signature& signature : kLeadingSignatures) {
        if (Matches(first, firstBytes, signature))
            return {signature.format, signature.name};
    }
    Sector last{};
    if (state.sizeBytes >= 2 * kSignatureBytes &&
        ReadSector(file, state.sizeBytes - kSignatureBytes, last) == kSignatureBytes &&
        Matches(last, kSignatureBytes, kVhdFooter))
        return {kVhdFooter.format, kVhdFooter.name};
    // A first segment whose next one is missing is still a split image, a damaged one.
    if (images::SplitRawSegmentCount(state.path) > 1 ||
        !images::SplitRawNumberingDamage(state.path).empty())
        return {ImageFormat::SplitRaw, "split raw"};
    return {};
}

// Every open (one per sector read, where no drive is held open) asks for the format; the answer
// is kept while the file stays as it was.
struct Caches {
    std::mutex lock;
    std::list<std::pair<FileState, Detection>> detections;
    std::list<std::pair<FileState, std::shared_ptr<images::ImageReader>>> readers;
};

Caches& SharedCaches() {
    static Caches caches;
    return caches;
}

template <typename Value>
Value* FindCached(std::list<std::pair<FileState, Value>>& list, const FileState& state) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first == state) {
            list.splice(list.begin(), list, it); // most recent first
            return &list.front().second;
        }
    }
    return nullptr;
}

template <typename Value>
void KeepCached(std::list<std::pair<FileState, Value>>& list, const FileState& state, Value value,
                std::size_t limit) {
    list.emplace_front(state, std::move(value));
    if (list.size() > limit)
        list.pop_back();
}

images::ReaderOpener OpenerOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::SplitRaw:
        return images::OpenSplitRawImage;
    case ImageFormat::Ewf:
        return images::OpenEwfImage;
    case ImageFormat::Vmdk:
        return images::OpenVmdkImage;
    case ImageFormat::Vhd:
        return images::OpenVhdImage;
    case ImageFormat::Qcow:
        return images::OpenQcowImage;
    case ImageFormat::Raw:
    case ImageFormat::Unsupported:
        break;
    }
    return nullptr;
}

// The open reader of the image, opened now if no drive holds it; null with the reason.
std::shared_ptr<images::ImageReader> SharedReader(ImageFormat format, const std::string& path,
                                                  std::string& reason) {
    const auto state = StateOfRegularFile(path);
    const images::ReaderOpener open = OpenerOf(format);
    if (!state || !open) {
        reason = "the image file cannot be read";
        return nullptr;
    }
    auto& caches = SharedCaches();
    std::lock_guard guard(caches.lock);
    if (auto* reader = FindCached(caches.readers, *state))
        return *reader;
    std::shared_ptr<images::ImageReader> reader = open(path, reason);
    if (reader)
        KeepCached(caches.readers, *state, reader, kMaxOpenImages);
    return reader;
}

// Bytes of the volume a boot record declares (FAT, NTFS, exFAT), 0 when it is none of them.
std::uint64_t DeclaredVolumeBytes(const Sector& sector) {
    const auto le = [&](std::size_t offset, int bytes) {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | sector[offset + static_cast<std::size_t>(i)];
        return value;
    };
    // A boot record opens with a jump; an MBR's boot code need not, and its bytes are no BPB.
    const bool jump = sector[0] == 0xE9 || (sector[0] == 0xEB && sector[2] == 0x90);
    if (!jump || sector[510] != 0x55 || sector[511] != 0xAA)
        return 0;
    if (std::memcmp(sector.data() + 3, "EXFAT   ", 8) == 0) {
        const std::uint64_t shift = sector[108];
        const std::uint64_t sectors = le(72, 8);
        return shift >= 9 && shift <= 12 && sectors < (std::uint64_t{1} << 50) ? sectors << shift
                                                                               : 0;
    }
    const std::uint64_t sectorBytes = le(11, 2);
    if (sectorBytes < 512 || sectorBytes > 4096 || (sectorBytes & (sectorBytes - 1)) != 0)
        return 0;
    if (std::memcmp(sector.data() + 3, "NTFS    ", 8) == 0) {
        // The backup boot sector follows the sectors the volume counts.
        const std::uint64_t sectors = le(40, 8);
        return sectors < (std::uint64_t{1} << 50) ? (sectors + 1) * sectorBytes : 0;
    }
    const std::uint64_t sectorsPerCluster = sector[13];
    if (sectorsPerCluster == 0 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0 ||
        sector[16] == 0)
        return 0;
    const std::uint64_t sectors = le(19, 2) != 0 ? le(19, 2) : le(32, 4);
    return sectors * sectorBytes;
}

// A VHD rounds the disk up to its cylinder geometry; a volume that fills the disk from its first
// sector ends where its boot record says, not at the rounded size.
std::uint64_t VhdVolumeBytes(images::ImageReader& reader) {
    Sector first{};
    if (reader.MediaBytes() < kSignatureBytes || !reader.Read(0, first.data(), first.size()))
        return reader.MediaBytes();
    const std::uint64_t declared = DeclaredVolumeBytes(first);
    return declared > 0 && declared <= reader.MediaBytes() ? declared : reader.MediaBytes();
}

// The volume window over the disk inside a container, with the rules of a raw device: whole
// transfer units, nothing past the window, never written.
class ContainerDevice final : public RawDevice {
public:
    ContainerDevice(std::shared_ptr<images::ImageReader> reader, std::uint64_t offsetBytes,
                    std::uint64_t sizeBytes)
        : m_reader(std::move(reader)), m_offsetBytes(offsetBytes), m_sizeBytes(sizeBytes) {}

    bool ReadAt(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes) override {
        return InsideWindow(byteOffset, lengthBytes) &&
               m_reader->Read(m_offsetBytes + byteOffset, buffer, lengthBytes);
    }
    bool WriteAt(std::uint64_t, const void*, std::size_t) override { return false; }
    std::uint64_t SizeBytes() const override { return m_sizeBytes; }
    std::uint32_t TransferUnitBytes() const override { return kTransferUnitBytes; }

private:
    bool InsideWindow(std::uint64_t byteOffset, std::size_t lengthBytes) const {
        if (lengthBytes == 0 || byteOffset % kTransferUnitBytes != 0 ||
            lengthBytes % kTransferUnitBytes != 0)
            return false;
        return byteOffset <= m_sizeBytes && lengthBytes <= m_sizeBytes - byteOffset;
    }

    std::shared_ptr<images::ImageReader> m_reader;
    std::uint64_t m_offsetBytes;
    std::uint64_t m_sizeBytes;
};

std::string WriteRefusal(ImageFormat format, const std::string& name) {
    if (format == ImageFormat::SplitRaw)
        return "the image is split into segments, which are only read: join them into one raw "
               "image to wipe it";
    return "the image is a " + name +
           " container, which is only read: writing into it would leave the container's own "
           "checksums and tables no longer matching its data";
}

} // namespace

ImageFormat DetectImageFormat(const std::string& backingPath, std::string* formatName) {
    const auto state = StateOfRegularFile(backingPath);
    Detection detection;
    if (state) {
        auto& caches = SharedCaches();
        std::lock_guard guard(caches.lock);
        if (const Detection* known = FindCached(caches.detections, *state)) {
            detection = *known;
        } else {
            detection = DetectByContent(*state);
            KeepCached(caches.detections, *state, detection, 4 * kMaxOpenImages);
        }
    }
    if (formatName)
        *formatName = detection.name;
    return detection.format;
}

std::unique_ptr<RawDevice> OpenImageContainer(ImageFormat format, const std::string& backingPath,
                                              std::uint64_t offsetBytes, std::uint64_t sizeBytes,
                                              bool forWriting, AccessError& error) {
    std::string name;
    DetectImageFormat(backingPath, &name);
    if (format == ImageFormat::Unsupported) {
        error = AccessError::Unsupported;
        SetLastOpenErrorText("this image format is not supported (" + name + ")");
        return nullptr;
    }
    if (forWriting) {
        error = AccessError::ReadOnly;
        SetLastOpenErrorText(WriteRefusal(format, name));
        return nullptr;
    }
    std::string reason;
    auto reader = SharedReader(format, backingPath, reason);
    if (!reader) {
        error = AccessError::Io;
        SetLastOpenErrorText(name + " image cannot be read: " + reason);
        return nullptr;
    }
    const std::uint64_t diskBytes = format == ImageFormat::Vhd && offsetBytes == 0 && sizeBytes == 0
                                        ? VhdVolumeBytes(*reader)
                                        : reader->MediaBytes();
    if (offsetBytes > diskBytes) {
        error = AccessError::Io;
        SetLastOpenErrorText("the volume starts past the end of the disk inside the image");
        return nullptr;
    }
    std::uint64_t windowBytes = diskBytes - offsetBytes;
    if (sizeBytes != 0 && sizeBytes < windowBytes)
        windowBytes = sizeBytes;
    error = AccessError::None;
    SetLastOpenErrorText({});
    return std::make_unique<ContainerDevice>(std::move(reader), offsetBytes, windowBytes);
}

std::uint64_t ContainerMediaBytes(ImageFormat format, const std::string& backingPath) {
    std::string reason;
    const auto reader = SharedReader(format, backingPath, reason);
    return reader ? reader->MediaBytes() : 0;
}

std::string ImageDamage(const std::string& backingPath) {
    std::string name;
    const ImageFormat format = DetectImageFormat(backingPath, &name);
    if (format == ImageFormat::Raw || format == ImageFormat::Unsupported)
        return {};
    std::string reason;
    const auto reader = SharedReader(format, backingPath, reason);
    if (!reader)
        return name + " image cannot be read: " + reason;
    const std::string damage = reader->Damage();
    return damage.empty() ? damage : name + " image: " + damage;
}

} // namespace platform
