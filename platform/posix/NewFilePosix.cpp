// POSIX backend of the new-file writer: open(O_CREAT | O_EXCL), write, close.
#include "platform/NewFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace platform {

NewFile::~NewFile() {
    Close();
}

NewFile::NewFile(NewFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_endsInHole(std::exchange(other.m_endsInHole, false)),
      m_errorText(std::move(other.m_errorText)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_endsInHole = std::exchange(other.m_endsInHole, false);
        m_errorText = std::move(other.m_errorText);
    }
    return *this;
}

NewFile::Creation NewFile::Create(const std::string& path) {
    Close();
    m_errorText.clear();
    m_endsInHole = false;
    // O_EXCL with O_CREAT fails on any existing name, a dangling link included; O_NOFOLLOW
    // says the same for readers of this line.
    do {
        m_descriptor =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (m_descriptor < 0 && errno == EINTR);
    if (m_descriptor >= 0)
        return Creation::Created;
    const int code = errno;
    KeepError(code);
    return code == EEXIST ? Creation::NameTaken : Creation::Failed;
}

bool NewFile::Write(const void* bytes, std::size_t lengthBytes) {
    if (m_descriptor < 0) {
        KeepError(EBADF);
        return false;
    }
    m_endsInHole = m_endsInHole && lengthBytes == 0;
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (lengthBytes > 0) {
        const ssize_t moved = ::write(m_descriptor, from, lengthBytes);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0) {
            KeepError(moved < 0 ? errno : ENOSPC);
            return false;
        }
        from += moved;
        lengthBytes -= static_cast<std::size_t>(moved);
    }
    return true;
}

bool NewFile::Skip(std::uint64_t lengthBytes) {
    if (m_descriptor < 0) {
        KeepError(EBADF);
        return false;
    }
    if (lengthBytes == 0)
        return true;
    if (lengthBytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        KeepError(EFBIG);
        return false;
    }
    if (::lseek(m_descriptor, static_cast<off_t>(lengthBytes), SEEK_CUR) < 0) {
        KeepError(errno);
        return false;
    }
    m_endsInHole = true;
    return true;
}

bool NewFile::Close() {
    if (m_descriptor < 0)
        return true;
    bool grown = true;
    if (std::exchange(m_endsInHole, false)) {
        // A seek alone does not lengthen a file: the trailing hole needs the size set.
        const off_t end = ::lseek(m_descriptor, 0, SEEK_CUR);
        grown = end >= 0 && ::ftruncate(m_descriptor, end) == 0;
        if (!grown)
            KeepError(errno);
    }
    // Linux releases the descriptor even when close reports an error: never retry it.
    const bool closed = ::close(std::exchange(m_descriptor, -1)) == 0;
    if (!closed)
        KeepError(errno);
    return grown && closed;
}

void NewFile::KeepError(int code) {
    char buffer[256];
    // The GNU form returns the text (possibly a static one), and is safe on any thread.
    m_errorText = ::strerror_r(code, buffer, sizeof buffer);
}

namespace {

std::string ErrorTextOf(int code) {
    char buffer[256];
    return ::strerror_r(code, buffer, sizeof buffer);
}

// The same as renameat2 with RENAME_NOREPLACE, for file systems that lack it: a hard link takes
// the new name only when it is free, then the old name goes.
Renaming LinkThenUnlink(const std::string& from, const std::string& to, std::string& errorText) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        const int code = errno;
        errorText = ErrorTextOf(code);
        return code == EEXIST ? Renaming::NameTaken : Renaming::Failed;
    }
    ::unlink(from.c_str());
    return Renaming::Renamed;
}

} // namespace

Renaming RenameNoReplace(const std::string& from, const std::string& to, std::string& errorText) {
    errorText.clear();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Renaming::Renamed;
    const int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP)
        return LinkThenUnlink(from, to, errorText);
    errorText = ErrorTextOf(code);
    return code == EEXIST ? Renaming::NameTaken : Renaming::Failed;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool MayCreateFilesIn(const std::string& folder, std::string& errorText) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        errorText = ErrorTextOf(errno);
        return false;
    }
    // A full folder takes no file: better said before the first write than after it.
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) == 0) {
        const auto freeBlocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
        if (freeBlocks == 0) {
            errorText = ErrorTextOf(ENOSPC);
            return false;
        }
    }
    return true;
}

} // namespace platform
