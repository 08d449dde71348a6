// A host file created new for writing with the fewest system calls: exclusive creation (never
// through an existing file or a link), unbuffered writes, and the system's text of a failure.
#pragma once

#include <cstddef>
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
    // Closes the file; false when the close reports an error (its text kept). Idempotent.
    bool Close();
    // The system's text of the last failure, empty when nothing failed.
    const std::string& ErrorText() const { return m_errorText; }

private:
    void KeepError(int code);

    int m_descriptor = -1;
    std::string m_errorText;
};

} // namespace platform
