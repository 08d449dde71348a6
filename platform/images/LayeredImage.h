// The container formats that may name a parent image (a QCOW2 overlay's backing file, a
// differencing VHD's parent, a VMDK snapshot's parent): one shape for all, over each library.
#pragma once

#include "platform/images/ImageReader.h"
#include "platform/images/LibraryError.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace platform::images {

// A parent chain longer than this is taken for a loop.
constexpr int kMaxParentDepth = 16;

// The parent file as the child records it: a relative name lies beside the child.
inline std::string ResolveParentPath(const std::string& childPath, const std::string& recorded) {
    const std::filesystem::path parent(recorded);
    if (parent.is_absolute())
        return recorded;
    return (std::filesystem::path(childPath).parent_path() / parent).string();
}

// `Library` names the calls of one library: File, Error, Initialize, Free, Open, Close, MediaSize,
// ReadAt, ParentNameSize, ParentName, SetParent, FinishOpen (checks and steps after Open; false
// with the reason),
// kReadFlag, kFormatName, kParentWord ("backing file").
template <typename Library> class LayeredImage final : public ImageReader {
    using File = typename Library::File;
    using Error = typename Library::Error;

public:
    ~LayeredImage() override {
        // The child goes before the parents it reads through.
        for (auto it = m_files.begin(); it != m_files.end(); ++it) {
            Library::Close(*it, nullptr);
            Library::Free(&*it, nullptr);
        }
    }

    static std::unique_ptr<ImageReader> Open(const std::string& path, std::string& reason) {
        auto image = std::unique_ptr<LayeredImage>(new LayeredImage);
        std::string current = path;
        for (int depth = 0;; ++depth) {
            File* file = image->OpenOne(current, reason);
            if (!file) {
                if (depth > 0)
                    reason = "its " + std::string(Library::kParentWord) + " " + current +
                             " cannot be read as a " + Library::kFormatName + " image (" + reason +
                             ")";
                return nullptr;
            }
            if (depth > 0 &&
                Library::SetParent(image->m_files[image->m_files.size() - 2], file, nullptr) != 1) {
                reason = "its " + std::string(Library::kParentWord) + " " + current +
                         " does not fit the image";
                return nullptr;
            }
            const std::string parent = RecordedParent(file);
            if (parent.empty())
                break;
            if (depth + 1 >= kMaxParentDepth) {
                reason = "its chain of " + std::string(Library::kParentWord) + "s is too long";
                return nullptr;
            }
            const std::string parentPath = ResolveParentPath(current, parent);
            std::error_code missing;
            if (!std::filesystem::exists(parentPath, missing)) {
                reason =
                    "its " + std::string(Library::kParentWord) + " " + parentPath + " is missing";
                return nullptr;
            }
            current = parentPath;
        }
        Error* error = nullptr;
        std::uint64_t mediaBytes = 0;
        if (Library::MediaSize(image->m_files.front(), &mediaBytes, &error) != 1) {
            reason = TakeLibraryError(error, Library::SprintError, Library::FreeError);
            return nullptr;
        }
        image->m_mediaBytes = mediaBytes;
        return image;
    }

    bool Read(std::uint64_t byteOffset, void* buffer, std::size_t lengthBytes) override {
        std::lock_guard guard(m_lock);
        return ReadInSteps(byteOffset, buffer, lengthBytes,
                           [this](std::uint64_t offset, unsigned char* out, std::size_t step) {
                               return static_cast<long long>(
                                   Library::ReadAt(m_files.front(), out, step,
                                                   static_cast<std::int64_t>(offset), nullptr));
                           });
    }

    std::uint64_t MediaBytes() const override { return m_mediaBytes; }

private:
    LayeredImage() = default;

    // Opens one file of the chain and keeps it; null with the library's reason when it cannot be
    // read.
    File* OpenOne(const std::string& path, std::string& reason) {
        Error* error = nullptr;
        File* file = nullptr;
        if (Library::Initialize(&file, &error) != 1) {
            reason = TakeLibraryError(error, Library::SprintError, Library::FreeError);
            return nullptr;
        }
        if (Library::Open(file, path.c_str(), Library::kReadFlag, &error) != 1) {
            reason = TakeLibraryError(error, Library::SprintError, Library::FreeError);
            Library::Free(&file, nullptr);
            return nullptr;
        }
        if (!Library::FinishOpen(file, reason)) {
            Library::Close(file, nullptr);
            Library::Free(&file, nullptr);
            return nullptr;
        }
        m_files.push_back(file);
        return file;
    }

    // The parent's name as the file records it; empty when it has none.
    static std::string RecordedParent(File* file) {
        std::size_t size = 0;
        if (Library::ParentNameSize(file, &size, nullptr) != 1 || size <= 1 || size > 65536)
            return {};
        std::vector<std::uint8_t> name(size, 0);
        if (Library::ParentName(file, name.data(), name.size(), nullptr) != 1)
            return {};
        const auto* text = reinterpret_cast<const char*>(name.data());
        return std::string(text, strnlen(text, name.size()));
    }

    std::mutex m_lock;
    std::vector<File*> m_files; // the image first, then its parents
    std::uint64_t m_mediaBytes = 0;
};

} // namespace platform::images
