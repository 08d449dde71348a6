// E01 evidence files through libewf: every segment found beside the first, and no chunk that
// fails its checksum, nor any sector the acquisition could not read, ever read as data.
#include "platform/images/ImageReader.h"
#include "platform/images/LibraryError.h"

#include <libewf.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::images {
namespace {

std::string TakeError(libewf_error_t*& error) {
    return TakeLibraryError(error, libewf_error_sprint, libewf_error_free);
}

// A run of media sectors the library found bad (checksum failure or missing data), or that the
// acquisition could not read.
struct BadSpan {
    std::uint64_t firstSector = 0;
    std::uint64_t sectorCount = 0;
};

// Sectors [firstSector, endSector) of the media.
struct SectorRun {
    std::uint64_t firstSector = 0;
    std::uint64_t endSector = 0;
};

// The spans as runs inside the media, sorted, those that overlap or touch joined: each sector
// counts once, and a read finds the one run it may meet by binary search, however many spans
// the image records.
std::vector<SectorRun> JoinedRuns(const std::vector<BadSpan>& spans, std::uint64_t mediaSectors) {
    std::vector<SectorRun> runs;
    for (const BadSpan& span : spans) {
        const std::uint64_t toMediaEnd = mediaSectors - std::min(mediaSectors, span.firstSector);
        const std::uint64_t inside = std::min(span.sectorCount, toMediaEnd);
        if (inside > 0)
            runs.push_back({span.firstSector, span.firstSector + inside});
    }
    std::sort(runs.begin(), runs.end(),
              [](const SectorRun& a, const SectorRun& b) { return a.firstSector < b.firstSector; });
    std::vector<SectorRun> joined;
    for (const SectorRun& run : runs) {
        if (!joined.empty() && run.firstSector <= joined.back().endSector)
            joined.back().endSector = std::max(joined.back().endSector, run.endSector);
        else
            joined.push_back(run);
    }
    return joined;
}

bool Meets(const std::vector<SectorRun>& joinedRuns, std::uint64_t firstSector,
           std::uint64_t endSector) {
    // The first run to end past the range's start is the only one that can begin inside it.
    const auto run = std::upper_bound(joinedRuns.begin(), joinedRuns.end(), firstSector,
                                      [](std::uint64_t sector, const SectorRun& candidate) {
                                          return sector < candidate.endSector;
                                      });
    return run != joinedRuns.end() && run->firstSector < endSector;
}

class EwfImage final : public ImageReader {
public:
    ~EwfImage() override {
        libewf_handle_close(m_handle, nullptr);
        libewf_handle_free(&m_handle, nullptr);
    }

    static std::unique_ptr<EwfImage> Open(const std::string& path, std::string& reason) {
        auto image = std::unique_ptr<EwfImage>(new EwfImage);
        if (!image->OpenSegments(path, reason))
            return nullptr;
        return image;
    }

    bool Read(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes) override {
        std::lock_guard guard(m_lock);
        const bool moved =
            ReadInSteps(byteOffset, buffer, lengthBytes,
                        [this](std::uint64_t offset, unsigned char* out, std::size_t step) {
                            return static_cast<long long>(libewf_handle_read_random(
                                m_handle, out, step, static_cast<off64_t>(offset), nullptr));
                        });
        // The library records a bad chunk when it reads one; a read that touched one failed.
        return moved && !TouchesBadSpan(byteOffset, lengthBytes);
    }

    std::uint64_t MediaBytes() const override { return m_mediaBytes; }

    std::string Damage() const override {
        std::string damage;
        if (m_segmentsCorrupted)
            damage = "segment files are missing or corrupted";
        std::uint64_t unread = 0;
        for (const SectorRun& run : m_unreadAtAcquiry)
            unread += run.endSector - run.firstSector;
        if (unread > 0) {
            damage += damage.empty() ? "" : "; ";
            damage += std::to_string(unread) + (unread == 1 ? " sector" : " sectors") +
                      " could not be read when it was acquired";
        }
        return damage;
    }

private:
    EwfImage() = default;

    bool OpenSegments(const std::string& path, std::string& reason) {
        libewf_error_t* error = nullptr;
        char** names = nullptr;
        int nameCount = 0;
        if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &nameCount,
                        &error) != 1 ||
            nameCount <= 0) {
            reason = "its segment files cannot be found: " + TakeError(error);
            return false;
        }
        const bool opened =
            libewf_handle_initialize(&m_handle, &error) == 1 &&
            libewf_handle_open(m_handle, names, nameCount, LIBEWF_OPEN_READ, &error) == 1;
        libewf_glob_free(names, nameCount, nullptr);
        size64_t mediaBytes = 0;
        std::uint32_t sectorBytes = 0;
        if (!opened || libewf_handle_get_media_size(m_handle, &mediaBytes, &error) != 1 ||
            libewf_handle_get_bytes_per_sector(m_handle, &sectorBytes, &error) != 1 ||
            sectorBytes == 0) {
            reason = TakeError(error);
            return false;
        }
        // A bad chunk reads as zeros rather than as whatever the damaged segment holds.
        libewf_handle_set_read_zero_chunk_on_error(m_handle, 1, nullptr);
        m_mediaBytes = mediaBytes;
        m_sectorBytes = sectorBytes;
        m_segmentsCorrupted = libewf_handle_segment_files_corrupted(m_handle, nullptr) != 0;
        if (!ListAcquiryErrors(error)) {
            reason = "its list of sectors the acquisition could not read cannot be read: " +
                     TakeError(error);
            return false;
        }
        return true;
    }

    // The sectors the acquisition could not read are stored as whatever the acquiring tool wrote
    // in their place (zeros, as a rule); the image records them, and they are not data.
    bool ListAcquiryErrors(libewf_error_t*& error) {
        std::uint32_t count = 0;
        if (libewf_handle_get_number_of_acquiry_errors(m_handle, &count, &error) != 1)
            return false;
        // Grown one by one: the count comes from the image, the spans from the library's list.
        std::vector<BadSpan> spans;
        for (std::uint32_t index = 0; index < count; ++index) {
            BadSpan span;
            if (libewf_handle_get_acquiry_error(m_handle, index, &span.firstSector,
                                                &span.sectorCount, &error) != 1)
                return false;
            spans.push_back(span);
        }
        m_unreadAtAcquiry = JoinedRuns(spans, m_mediaBytes / m_sectorBytes);
        return true;
    }

    // Brings the list of bad spans up to date with the library's and tells whether the byte
    // range meets one of them or a sector the acquisition could not read. Called with the lock
    // held.
    bool TouchesBadSpan(std::uint64_t byteOffset, std::size_t lengthBytes) {
        std::uint32_t count = 0;
        if (libewf_handle_get_number_of_checksum_errors(m_handle, &count, nullptr) != 1)
            return true; // cannot tell: not vouched for
        for (auto index = static_cast<std::uint32_t>(m_badSpans.size()); index < count; ++index) {
            BadSpan span;
            if (libewf_handle_get_checksum_error(m_handle, index, &span.firstSector,
                                                 &span.sectorCount, nullptr) != 1)
                return true;
            m_badSpans.push_back(span);
        }
        const std::uint64_t firstSector = byteOffset / m_sectorBytes;
        const std::uint64_t endSector =
            (byteOffset + lengthBytes + m_sectorBytes - 1) / m_sectorBytes;
        if (Meets(m_unreadAtAcquiry, firstSector, endSector))
            return true;
        return std::any_of(m_badSpans.begin(), m_badSpans.end(), [&](const BadSpan& span) {
            return span.firstSector < endSector &&
                   firstSector - std::min(firstSector, span.firstSector) < span.sectorCount;
        });
    }

    std::mutex m_lock;
    libewf_handle_t* m_handle = nullptr;
    std::uint64_t m_mediaBytes = 0;
    std::uint32_t m_sectorBytes = 512;
    bool m_segmentsCorrupted = false;
    std::vector<BadSpan> m_badSpans;
    std::vector<SectorRun> m_unreadAtAcquiry; // joined runs, for binary search
};

} // namespace

std::unique_ptr<ImageReader> OpenEwfImage(const std::string& path, std::string& reason) {
    return EwfImage::Open(path, reason);
}

} // namespace platform::images
