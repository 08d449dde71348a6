// Split raw images (disk.001, disk.002, ...) through libsmraw: the first segment names them all.
#include "platform/images/ImageReader.h"
#include "platform/images/LibraryError.h"

#include <libsmraw.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace platform::images {
namespace {

// Turns a libsmraw error into its last line and frees it, or gives an empty string when no error
// was set.
std::string TakeError(libsmraw_error_t*& error) {
    return TakeLibraryError(error, libsmraw_error_sprint, libsmraw_error_free);
}

// The segment names beside `path`, freed with the list.
class SegmentNames {
public:
    // libsmraw_glob lists the segments that belong with the given first one. On failure the list
    // stays null with a count of 0. `reason` gets the library's text, which is empty when the glob
    // succeeded.
    explicit SegmentNames(const std::string& path, std::string* reason = nullptr) {
        libsmraw_error_t* error = nullptr;
        if (libsmraw_glob(path.c_str(), path.size(), &m_names, &m_count, &error) != 1) {
            m_names = nullptr;
            m_count = 0;
        }
        const std::string text = TakeError(error);
        if (reason)
            *reason = text;
    }
    ~SegmentNames() {
        if (m_names)
            libsmraw_glob_free(m_names, m_count, nullptr);
    }
    // Copies are refused because the destructor frees the list, and two owners would free it
    // twice.
    SegmentNames(const SegmentNames&) = delete;
    SegmentNames& operator=(const SegmentNames&) = delete;

    char** Names() const { return m_names; }
    int Count() const { return m_count; }

private:
    char** m_names = nullptr;
    int m_count = 0;
};

// The number of a segment suffix of `width` characters (".001" is 1); none for other names.
std::optional<unsigned long> SegmentNumber(const std::string& suffix, std::size_t width) {
    constexpr std::size_t kMaxDigits = 9;
    // At most nine digits keep the value within unsigned long, so stoul cannot overflow. ".001" at
    // width 4 gives 1, while ".01" asked at width 4 gives none.
    if (suffix.size() != width || width < 2 || width > kMaxDigits + 1 || suffix[0] != '.' ||
        !std::all_of(suffix.begin() + 1, suffix.end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoul(suffix.substr(1));
}

class SplitRawImage final : public ImageReader {
public:
    ~SplitRawImage() override {
        libsmraw_handle_close(m_handle, nullptr);
        libsmraw_handle_free(&m_handle, nullptr);
    }

    static std::unique_ptr<SplitRawImage> Open(const std::string& path, std::string& reason) {
        auto image = std::unique_ptr<SplitRawImage>(new SplitRawImage);
        const SegmentNames segments(path, &reason);
        // An empty glob leaves `reason` with the library's text from SegmentNames.
        if (segments.Count() <= 0)
            return nullptr;
        libsmraw_error_t* error = nullptr;
        size64_t mediaBytes = 0;
        // The || chain stops at the first call that fails, so `error` holds that call's cause.
        if (libsmraw_handle_initialize(&image->m_handle, &error) != 1 ||
            libsmraw_handle_open(image->m_handle, segments.Names(), segments.Count(),
                                 LIBSMRAW_OPEN_READ, &error) != 1 ||
            libsmraw_handle_get_media_size(image->m_handle, &mediaBytes, &error) != 1) {
            reason = TakeError(error);
            return nullptr;
        }
        image->m_mediaBytes = mediaBytes;
        // A broken numbering does not stop the open; it is only reported through Damage().
        image->m_damage = SplitRawNumberingDamage(path);
        return image;
    }

    bool Read(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes) override {
        std::lock_guard guard(m_lock);
        return ReadInSteps(byteOffset, buffer, lengthBytes,
                           [this](std::uint64_t offset, unsigned char* out, std::size_t step) {
                               // ReadInSteps caps each step at 64 MiB, so the library's signed
                               // return can report it whole.
                               return static_cast<long long>(libsmraw_handle_read_buffer_at_offset(
                                   m_handle, out, step, static_cast<off64_t>(offset), nullptr));
                           });
    }

    std::uint64_t MediaBytes() const override { return m_mediaBytes; }

    std::string Damage() const override { return m_damage; }

private:
    SplitRawImage() = default;

    std::mutex m_lock;
    libsmraw_handle_t* m_handle = nullptr;
    std::uint64_t m_mediaBytes = 0;
    std::string m_damage;
};

} // namespace

std::string SplitRawNumberingDamage(const std::string& firstSegmentPath) {
    namespace fs = std::filesystem;
    const fs::path first(firstSegmentPath);
    const std::string suffix = first.extension().string();
    // The first segment's suffix width fixes the width of every later one: beside "disk.001",
    // "disk.0002" is not counted.
    const auto firstNumber = SegmentNumber(suffix, suffix.size());
    if (!firstNumber)
        return {};
    // The segments beside the first, by number ("disk.003" is 3).
    std::map<unsigned long, fs::path> later;
    std::error_code error;
    const fs::path folder = first.has_parent_path() ? first.parent_path() : fs::path(".");
    // A folder that cannot be read leaves `later` empty, so nothing is reported.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        const auto number = SegmentNumber(path.extension().string(), suffix.size());
        if (number && *number > *firstNumber && path.stem() == first.stem())
            later.emplace(*number, path);
    }
    const auto nameOf = [&](unsigned long number) {
        std::string digits = std::to_string(number);
        // Pads to the suffix's digit count: number 3 beside ".001" gives "disk.003", while a
        // number wider than the suffix is left unpadded.
        digits.insert(0, suffix.size() - 1 - std::min(suffix.size() - 1, digits.size()), '0');
        return first.stem().string() + "." + digits;
    };
    unsigned long expected = *firstNumber + 1;
    // With "disk.001" and later segments 2 and 4, `expected` is 3 when 4 comes up, giving "segment
    // disk.003 is missing". Segments missing after the highest one found cannot be seen.
    for (const auto& entry : later) {
        if (entry.first != expected)
            return "segment " + nameOf(expected) + " is missing";
        ++expected;
    }
    // A split cuts every segment to the first one's size; only the last may hold less.
    const std::uint64_t segmentBytes = fs::file_size(first, error);
    // When the first segment's size cannot be read, no sizes are compared.
    if (error)
        return {};
    for (auto it = later.begin(); it != later.end(); ++it) {
        const std::uint64_t bytes = fs::file_size(it->second, error);
        const bool last = std::next(it) == later.end();
        // A segment whose size cannot be read is passed over. With a 2000-byte first segment, a
        // middle one of 1500 bytes is damage and so is a last one of 2500, but a last one of 1500
        // is not.
        if (!error && (last ? bytes > segmentBytes : bytes != segmentBytes))
            return "segment " + it->second.filename().string() + " holds " + std::to_string(bytes) +
                   " bytes where the first holds " + std::to_string(segmentBytes);
    }
    return {};
}

std::size_t SplitRawSegmentCount(const std::string& firstSegmentPath) {
    const SegmentNames segments(firstSegmentPath);
    // A failed glob gives 0.
    return segments.Count() > 0 ? static_cast<std::size_t>(segments.Count()) : 0;
}

std::unique_ptr<ImageReader> OpenSplitRawImage(const std::string& path, std::string& reason) {
    return SplitRawImage::Open(path, reason);
}

} // namespace platform::images
