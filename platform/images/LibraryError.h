// The text of an error the image libraries report, taken and released in one step.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace platform::images {

// The libraries' errors are a chain of lines, outermost call first; the last line is the cause.
template <typename Error>
std::string TakeLibraryError(Error*& error, int (*sprintError)(Error*, char*, std::size_t),
                             void (*freeError)(Error**)) {
    if (!error)
        return {};
    std::array<char, 2048> text{};
    sprintError(error, text.data(), text.size());
    freeError(&error);
    std::string all(text.data());
    while (!all.empty() && (all.back() == '\n' || all.back() == '.' || all.back() == ' '))
        all.pop_back();
    const auto lastLine = all.rfind('\n');
    return lastLine == std::string::npos ? all : all.substr(lastLine + 1);
}

} // namespace platform::images
