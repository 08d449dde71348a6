// Mounts, loop devices and links made for one test case, undone in reverse order however it
// ends. Shared by the tests that reach a volume being read through real mounts.
#pragma once

#include "tests/support/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace readonlytest {

namespace fs = std::filesystem;

inline std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

class Scene {
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() {
        for (auto undo = m_undo.rbegin(); undo != m_undo.rend(); ++undo)
            (*undo)();
    }

    // The first command that failed, with its output; empty while every step worked.
    const std::string& Problem() const { return m_problem; }

    std::string Loop(const fs::path& backing) {
        const std::string device =
            Trimmed(Run({"losetup", "--find", "--show", backing.string()}).output);
        if (!device.empty())
            m_undo.push_back([device] { testsupport::RunCommand({"losetup", "-d", device}); });
        return device;
    }
    // `command` mounts something at `mountPoint`; unmounted when the scene ends.
    void Mount(const std::vector<std::string>& command, const fs::path& mountPoint) {
        fs::create_directories(mountPoint);
        if (Run(command).exitCode == 0)
            UnmountLater(mountPoint);
    }
    void Fuse(const std::string& source, const fs::path& mountPoint,
              const std::string& options = "rw+") {
        Mount({"fusefat", "-o", options, source, mountPoint.string()}, mountPoint);
    }
    void Ntfs(const std::string& source, const fs::path& mountPoint) {
        Mount({"ntfs-3g", source, mountPoint.string()}, mountPoint);
    }
    void PassThrough(const fs::path& source, const fs::path& mountPoint) {
        Mount({"bindfs", source.string(), mountPoint.string()}, mountPoint);
    }
    void Bind(const fs::path& source, const fs::path& onto) {
        Mount({"mount", "--bind", source.string(), onto.string()}, onto);
    }
    void BindFile(const fs::path& file, const fs::path& onto) {
        testsupport::WriteFileBytes(onto, {});
        if (Run({"mount", "--bind", file.string(), onto.string()}).exitCode == 0)
            UnmountLater(onto);
    }
    void Later(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }

private:
    testsupport::CommandResult Run(const std::vector<std::string>& argv) {
        auto result = testsupport::RunCommand(argv);
        if (result.exitCode != 0 && m_problem.empty())
            m_problem = argv.front() + ": " + result.output + result.errors;
        return result;
    }
    void UnmountLater(const fs::path& mountPoint) {
        m_undo.push_back([mountPoint] {
            // A server still answering a request can refuse the first unmount.
            for (int attempt = 0; attempt < 20; ++attempt) {
                if (testsupport::RunCommand({"umount", mountPoint.string()}).exitCode == 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    std::vector<std::function<void()>> m_undo;
    std::string m_problem;
};

} // namespace readonlytest
