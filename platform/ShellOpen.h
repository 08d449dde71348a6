// Shell "open": web links, mail links, folders and files handed to the desktop.
#pragma once

#include <string>

namespace platform {

// Opens `target` with the desktop's handler: a URL with a scheme (https:, mailto:) as is, anything
// else as a local file or folder. False when the desktop refused it.
bool ShellOpen(const std::string& target);

} // namespace platform
