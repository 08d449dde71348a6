// VMDK images (a descriptor with its extent files, or one sparse file) through libvmdk.
#include "platform/images/LayeredImage.h"

#include <libvmdk.h>

namespace platform::images {
namespace {

// Binds libvmdk's handle calls to the names LayeredImage uses. A snapshot names its parent disk,
// which is attached to the child handle with SetParent.
struct VmdkLibrary {
    using File = libvmdk_handle_t;
    using Error = libvmdk_error_t;
    static constexpr auto Initialize = libvmdk_handle_initialize;
    static constexpr auto Free = libvmdk_handle_free;
    static constexpr auto Open = libvmdk_handle_open;
    static constexpr auto Close = libvmdk_handle_close;
    static constexpr auto MediaSize = libvmdk_handle_get_media_size;
    static constexpr auto ReadAt = libvmdk_handle_read_buffer_at_offset;
    static constexpr auto ParentNameSize = libvmdk_handle_get_utf8_parent_filename_size;
    static constexpr auto ParentName = libvmdk_handle_get_utf8_parent_filename;
    static constexpr auto SetParent = libvmdk_handle_set_parent_handle;
    static constexpr auto SprintError = libvmdk_error_sprint;
    static constexpr auto FreeError = libvmdk_error_free;
    static constexpr int kReadFlag = LIBVMDK_OPEN_READ;
    static constexpr const char* kFormatName = "VMDK";
    static constexpr const char* kParentWord = "parent disk";

    // The descriptor names the files that hold the data; they are opened beside it.
    static bool FinishOpen(File* handle, std::string& reason) {
        Error* error = nullptr;
        // Without this step the handle has the descriptor but none of the files that hold the
        // data. It runs for every disk of a parent chain, since each one passes through OpenOne.
        if (libvmdk_handle_open_extent_data_files(handle, &error) == 1)
            return true;
        // The library's last error line is wrapped so the caller sees which step failed;
        // LayeredImage then closes and frees the handle.
        reason = "its extent files cannot be opened (" +
                 TakeLibraryError(error, SprintError, FreeError) + ")";
        return false;
    }
};

} // namespace

std::unique_ptr<ImageReader> OpenVmdkImage(const std::string& path, std::string& reason) {
    return LayeredImage<VmdkLibrary>::Open(path, reason);
}

} // namespace platform::images
