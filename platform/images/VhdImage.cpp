// VHD and VHDX images (and differencing disks over their parent) through libvhdi.
#include "platform/images/LayeredImage.h"

#include <libvhdi.h>

namespace platform::images {
namespace {

// Binds libvhdi's calls to the names LayeredImage uses. A differencing disk records its parent's
// file name, which LayeredImage resolves beside the child and attaches with SetParent before it
// reads the next link.
struct VhdLibrary {
    using File = libvhdi_file_t;
    using Error = libvhdi_error_t;
    static constexpr auto Initialize = libvhdi_file_initialize;
    static constexpr auto Free = libvhdi_file_free;
    static constexpr auto Open = libvhdi_file_open;
    static constexpr auto Close = libvhdi_file_close;
    static constexpr auto MediaSize = libvhdi_file_get_media_size;
    static constexpr auto ReadAt = libvhdi_file_read_buffer_at_offset;
    static constexpr auto ParentNameSize = libvhdi_file_get_utf8_parent_filename_size;
    static constexpr auto ParentName = libvhdi_file_get_utf8_parent_filename;
    static constexpr auto SetParent = libvhdi_file_set_parent_file;
    static constexpr auto SprintError = libvhdi_error_sprint;
    static constexpr auto FreeError = libvhdi_error_free;
    static constexpr int kReadFlag = LIBVHDI_OPEN_READ;
    static constexpr const char* kFormatName = "VHD";
    static constexpr const char* kParentWord = "parent disk";

    // There is nothing to check or open after libvhdi_file_open, so each file that opens goes
    // straight into the chain.
    static bool FinishOpen(File*, std::string&) { return true; }
};

} // namespace

// Fits the ReaderOpener shape; on failure it returns null with the reason LayeredImage wrote.
std::unique_ptr<ImageReader> OpenVhdImage(const std::string& path, std::string& reason) {
    return LayeredImage<VhdLibrary>::Open(path, reason);
}

} // namespace platform::images
