// QCOW images (and overlays over a QCOW backing file) through libqcow.
#include "platform/images/LayeredImage.h"

#include <libqcow.h>

namespace platform::images {
namespace {

// Names libqcow's calls the way LayeredImage expects, so LayeredImage<QcowLibrary>::Open can walk
// the chain of backing files through ParentName and SetParent. kFormatName and kParentWord only
// fill the reasons it writes, such as "its backing file X is missing".
struct QcowLibrary {
    using File = libqcow_file_t;
    using Error = libqcow_error_t;
    static constexpr auto Initialize = libqcow_file_initialize;
    static constexpr auto Free = libqcow_file_free;
    static constexpr auto Open = libqcow_file_open;
    static constexpr auto Close = libqcow_file_close;
    static constexpr auto MediaSize = libqcow_file_get_media_size;
    static constexpr auto ReadAt = libqcow_file_read_buffer_at_offset;
    static constexpr auto ParentNameSize = libqcow_file_get_utf8_backing_filename_size;
    static constexpr auto ParentName = libqcow_file_get_utf8_backing_filename;
    static constexpr auto SetParent = libqcow_file_set_parent_file;
    static constexpr auto SprintError = libqcow_error_sprint;
    static constexpr auto FreeError = libqcow_error_free;
    static constexpr int kReadFlag = LIBQCOW_OPEN_READ;
    static constexpr const char* kFormatName = "QCOW";
    static constexpr const char* kParentWord = "backing file";

    // An encrypted image would read as ciphertext: refused.
    static bool FinishOpen(File* file, std::string& reason) {
        // Only a result of 0 lets the open go on. Any other result makes LayeredImage close and
        // free this file and give up the whole chain.
        if (libqcow_file_is_locked(file, nullptr) == 0)
            return true;
        reason = "it is encrypted";
        return false;
    }
};

} // namespace

// Reads go to the top overlay, which reads through the backing files attached beneath it.
std::unique_ptr<ImageReader> OpenQcowImage(const std::string& path, std::string& reason) {
    return LayeredImage<QcowLibrary>::Open(path, reason);
}

} // namespace platform::images
