// The per-step callback of long engine loops: the windows let their event loop run in it, the
// command-line tool only checks for an interrupt. Returning false asks the loop to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct StepHooks {
    // Called at every step; false means Stop was requested.
    std::function<bool()> keepGoing;
    // Optional progress: work done and total in the loop's own unit, with a short label.
    std::function<void(std::uint64_t done, std::uint64_t total, const std::string& label)> progress;

    bool Step() const { return !keepGoing || keepGoing(); }
    void Report(std::uint64_t done, std::uint64_t total, const std::string& label = {}) const {
        if (progress)
            progress(done, total, label);
    }
};
