// A host file created new for writing with the fewest system calls: exclusive creation (never
// through an existing file or a link), unbuffered writes, and the system's text of a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class NewFile {
public:
    enum class Creation { Created, NameTaken, Failed };

    NewFile() = default;
    ~NewFile();
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates `path` (one open call). NameTaken when anything, a link included, already has that
    // name; Failed for any other reason (the error text says why). Closes a file held before.
    Creation Create(const std::string& path);
    bool IsOpen() const { return m_descriptor >= 0; }
    // Writes all `lengthBytes` (continuing short writes). False on an error, with its text kept.
    bool Write(const void* bytes, std::size_t lengthBytes);
    // Moves the write position `lengthBytes` forward without writing: the bytes between become a
    // hole, which reads as zeros and takes no room where the host file system supports it.
    bool Skip(std::uint64_t lengthBytes);
    // Closes the file; a hole at the end is first made part of the file (its size reaches the
    // last skip). False when that or the close reports an error (its text kept). Idempotent.
    bool Close();
    // The system's text of the last failure, empty when nothing failed.
    const std::string& ErrorText() const { return m_errorText; }

private:
    void KeepError(int code);

    int m_descriptor = -1;
    bool m_endsInHole = false; // the last call was a Skip: the file must still grow to its end
    std::string m_errorText;
};

enum class Renaming { Renamed, NameTaken, Failed };

// Gives the file `from` the name `to` in the same folder, never replacing anything that already
// has that name (NameTaken then, a link included). Failed for any other reason, with the system's
// text in `errorText`.
Renaming RenameNoReplace(const std::string& from, const std::string& to, std::string& errorText);

// Removes the file `path` (not a folder); true when it is gone.
bool RemoveFile(const std::string& path);

// True when this process may create files in `folder` (write and search rights on a writable
// file system with room left); otherwise false with the system's text in `errorText`.
bool MayCreateFilesIn(const std::string& folder, std::string& errorText);

} // namespace platform
