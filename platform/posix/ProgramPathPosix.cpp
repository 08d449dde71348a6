// Linux backend of the executable's folder.
#include "platform/ProgramPath.h"

#include <filesystem>

namespace platform {

std::string ExecutableFolder() {
    std::error_code error;
    const auto path = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::string{} : path.parent_path().string();
}

} // namespace platform
