// Single-instance lock file; survives a crash of the holder (stale locks are taken over).
#include "platform/InstanceLock.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace platform {
namespace {

std::string RuntimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder.toStdString();
}

} // namespace

InstanceLock::InstanceLock(const std::string& name, const std::string& folder)
    : m_filePath((folder.empty() ? RuntimeFolder() : folder) + "/" + name + ".lock") {}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::Acquire() {
    if (m_lock && m_lock->isLocked())
        return true;
    m_lock = std::make_unique<QLockFile>(QString::fromStdString(m_filePath));
    // Only a live holder counts: a lock whose process is gone is stale at once.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}

} // namespace platform
