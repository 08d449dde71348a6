// The host file a restore writes: made under a temporary name in the target folder and given its
// own name only when complete, so a file cut short never passes for a restored one.
#pragma once

#include "platform/NewFile.h"
#include "volume/RestoreOutcome.h"

#include <filesystem>
#include <optional>
#include <string>

class RestoreTarget {
public:
    RestoreTarget() = default;
    // A target neither completed nor kept is removed.
    ~RestoreTarget();
    RestoreTarget(const RestoreTarget&) = delete;
    RestoreTarget& operator=(const RestoreTarget&) = delete;

    // Creates the temporary file for `name` in `folder` ("name.part", exclusively; a taken name
    // gets a free one beside it). A name that cannot be a host name, or cannot be created, becomes
    // "File" + `rowIndex`. False when no file can be created (ErrorText says why).
    bool Create(const std::filesystem::path& folder, const std::string& name, int rowIndex);
    platform::NewFile& File() { return m_file; }
    const std::string& ErrorText() const { return m_errorText; }

    // Ends the copy: closes the file and sets the outcome's status (SetCopyStatus), then names the
    // file by it. A complete file takes its own name, or the first free "name (k).ext" beside it;
    // a stopped copy is kept as "name (partial).ext"; a failed write, and a file of which nothing
    // could be read, leave no file. `outcome.written` names the file kept, empty when none.
    void Finish(RestoreOutcome& outcome, bool copyFailed, bool stopped);

private:
    std::optional<std::filesystem::path> MoveTo(const std::string& name);
    void Discard();

    platform::NewFile m_file;
    std::filesystem::path m_folder;
    std::string m_name; // the name the file is to have
    std::optional<std::filesystem::path> m_temporary;
    std::string m_errorText;
};

// "report (partial).doc": the name a stopped restore keeps its file under. Pure.
std::string PartialName(const std::string& name);
