// Where the running executable lives.
#pragma once

#include <string>

namespace platform {

// Folder of the running executable; empty when the system cannot tell.
std::string ExecutableFolder();

} // namespace platform
