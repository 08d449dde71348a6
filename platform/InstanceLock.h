// The single-instance guard: a lock file "Lazarine.lock" in the user's runtime folder.
#pragma once

#include <memory>
#include <string>

class QLockFile;

namespace platform {

class InstanceLock {
public:
    // `name` is the lock's name ("Lazarine"); `folder` overrides the runtime folder (tests).
    explicit InstanceLock(const std::string& name = "Lazarine", const std::string& folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock; false when another running process holds it. A lock left by a process that
    // ended (a crash) is taken over.
    bool Acquire();
    std::string FilePath() const { return m_filePath; }

private:
    std::string m_filePath;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace platform
