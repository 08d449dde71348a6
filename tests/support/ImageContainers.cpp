// Disk image containers made at test time from raw fixture images.
#include "tests/support/ImageContainers.h"
#include "platform/images/LibraryError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <libewf.h>

namespace testsupport {
namespace fs = std::filesystem;

// A static vector, so every call returns the same list in the same order.
const std::vector<ContainerKind>& AllContainerKinds() {
    static const std::vector<ContainerKind> kinds{ContainerKind::Qcow2, ContainerKind::Vmdk,
                                                  ContainerKind::Vhd,   ContainerKind::Vhdx,
                                                  ContainerKind::E01,   ContainerKind::SplitRaw};
    return kinds;
}

// Returns an empty name for a value outside the enum.
std::string ContainerName(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::Qcow2:
        return "Qcow2";
    case ContainerKind::Vmdk:
        return "Vmdk";
    case ContainerKind::Vhd:
        return "Vhd";
    case ContainerKind::Vhdx:
        return "Vhdx";
    case ContainerKind::E01:
        return "E01";
    case ContainerKind::SplitRaw:
        return "SplitRaw";
    }
    return {};
}

bool HaveContainerTools() {
    return HaveTool("qemu-img") && HaveTool("ewfacquire") && HaveTool("split");
}

// The qemu lambda sets both the attach path and the argv for the four qemu-img formats. "vpc" is
// qemu-img's name for VHD. A failing tool only adds expectation failures, so the path is returned
// either way.
fs::path MakeContainer(const fs::path& raw, ContainerKind kind, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path base = folder / "disk";
    std::vector<std::string> argv;
    fs::path attach;
    const auto qemu = [&](const char* format, const char* suffix) {
        attach = base.string() + suffix;
        argv = {"qemu-img", "convert", "-O", format, raw.string(), attach.string()};
    };
    switch (kind) {
    case ContainerKind::Qcow2:
        qemu("qcow2", ".qcow2");
        break;
    case ContainerKind::Vmdk:
        qemu("vmdk", ".vmdk");
        break;
    case ContainerKind::Vhd:
        qemu("vpc", ".vhd");
        break;
    case ContainerKind::Vhdx:
        qemu("vhdx", ".vhdx");
        break;
    case ContainerKind::E01:
        // Unattended, uncompressed, 1 MiB segments: disk.E01, disk.E02, ...
        attach = base.string() + ".E01";
        // "-t" takes the base path; ewfacquire adds the segment extensions itself.
        argv = {"ewfacquire", "-u",   "-q", "-c",          "none",
                "-S",         "1MiB", "-t", base.string(), raw.string()};
        break;
    case ContainerKind::SplitRaw:
        attach = base.string() + ".001";
        // Numeric suffixes of three digits starting at 1, in 1 MiB pieces. A 2.5 MiB raw image
        // gives disk.001, disk.002 and disk.003, and the first one is attached.
        argv = {"split",
                "-b",
                "1M",
                "-d",
                "-a",
                "3",
                "--numeric-suffixes=1",
                raw.string(),
                base.string() + "."};
        break;
    }
    const CommandResult result = RunCommand(argv);
    EXPECT_EQ(result.exitCode, 0) << argv.front() << ": " << result.output << result.errors;
    EXPECT_TRUE(fs::exists(attach)) << attach;
    return attach;
}

// Reads the whole raw image into memory. The && chain stops at the first libewf call that fails,
// so `error` then holds that call's error. The unread runs are recorded before the data is
// written, all at 512 bytes per sector. The handle is closed and freed whenever it was created,
// even after a failure.
fs::path MakeE01WithUnreadSectors(const fs::path& raw, const std::vector<UnreadSectors>& unread,
                                  const fs::path& folder) {
    fs::create_directories(folder);
    const std::string base = (folder / "disk").string(); // the library adds ".E01"
    const auto media = ReadFileBytes(raw);
    // The open call takes non-const char pointers, hence the cast on the base path.
    char* names[] = {const_cast<char*>(base.c_str())};
    libewf_error_t* error = nullptr;
    libewf_handle_t* handle = nullptr;
    bool written = libewf_handle_initialize(&handle, &error) == 1 &&
                   libewf_handle_open(handle, names, 1, LIBEWF_OPEN_WRITE, &error) == 1 &&
                   libewf_handle_set_format(handle, LIBEWF_FORMAT_ENCASE6, &error) == 1 &&
                   libewf_handle_set_bytes_per_sector(handle, 512, &error) == 1 &&
                   libewf_handle_set_media_size(handle, media.size(), &error) == 1;
    for (const UnreadSectors& span : unread)
        written = written && libewf_handle_append_acquiry_error(handle, span.firstSector,
                                                                span.sectorCount, &error) == 1;
    // The write must report the full media size; writing fewer bytes counts as a failure.
    written = written &&
              libewf_handle_write_buffer(handle, media.data(), media.size(), &error) ==
                  static_cast<ssize_t>(media.size()) &&
              libewf_handle_write_finalize(handle, &error) >= 0;
    EXPECT_TRUE(written) << platform::images::TakeLibraryError(error, libewf_error_sprint,
                                                               libewf_error_free);
    if (handle) {
        EXPECT_EQ(libewf_handle_close(handle, nullptr), 0);
        libewf_handle_free(&handle, nullptr);
    }
    const fs::path image = base + ".E01";
    EXPECT_TRUE(fs::exists(image)) << image;
    return image;
}

} // namespace testsupport
