// Restored files written under a temporary name and renamed when complete.
#include "volume/RestoreTarget.h"
#include "volume/HostNames.h"

namespace {

constexpr const char* kTemporarySuffix = ".part";

} // namespace

std::string PartialName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + " (partial)";
    return name.substr(0, dot) + " (partial)" + name.substr(dot);
}

RestoreTarget::~RestoreTarget() {
    Discard();
}

bool RestoreTarget::Create(const std::filesystem::path& folder, const std::string& name,
                           int rowIndex) {
    m_folder = folder;
    const std::string fallback = "File" + std::to_string(rowIndex);
    // The given name comes first, then "File" plus the row number. Either is skipped when it
    // cannot be a host name. m_name keeps the candidate without ".part", since that is the name
    // MoveTo gives the finished file.
    for (const std::string& candidate : {name, fallback}) {
        if (!IsUsableHostName(candidate))
            continue;
        m_temporary = CreateExclusive(folder, candidate + kTemporarySuffix, m_file);
        if (m_temporary) {
            m_name = candidate;
            return true;
        }
    }
    // When both candidates fail, the text is whatever the last creation attempt left in m_file.
    m_errorText = m_file.ErrorText();
    return false;
}

std::optional<std::filesystem::path> RestoreTarget::MoveTo(const std::string& name) {
    // Tries `name`, then NumberedName(name, 2) and onwards up to kMaxNumberedNames. A taken name
    // moves on to the next number, and any other failure stops at once with m_errorText set by the
    // rename. Clearing m_temporary on success stops Discard, and so the destructor, from removing
    // the renamed file.
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const std::filesystem::path path =
            m_folder / (number == 1 ? name : NumberedName(name, number));
        switch (platform::RenameNoReplace(m_temporary->string(), path.string(), m_errorText)) {
        case platform::Renaming::Renamed:
            m_temporary.reset();
            return path;
        case platform::Renaming::NameTaken:
            continue;
        case platform::Renaming::Failed:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void RestoreTarget::Discard() {
    m_file.Close();
    if (m_temporary)
        platform::RemoveFile(m_temporary->string());
    m_temporary.reset();
}

void RestoreTarget::Finish(RestoreOutcome& outcome, bool copyFailed, bool stopped) {
    // A failed close counts as a failed copy, because the written bytes may not all have reached
    // the file.
    const bool closed = m_file.Close();
    SetCopyStatus(outcome, copyFailed || !closed, stopped, m_file.ErrorText());
    outcome.written.clear();
    // No temporary file means Create failed, so there is nothing to rename or remove.
    if (!m_temporary)
        return;
    switch (outcome.status) {
    case RestoreStatus::Restored:
    case RestoreStatus::RestoredWithProblems:
        if (auto path = MoveTo(m_name)) {
            outcome.written = std::move(*path);
        } else {
            // A complete copy that cannot take any free name is reported as not restored, and its
            // temporary file is removed.
            outcome.status = RestoreStatus::NotRestored;
            outcome.failure = RestoreFailure::CannotCreate;
            outcome.errorText = m_errorText;
            Discard();
        }
        return;
    case RestoreStatus::Stopped:
        // The partial file stays, under a name that says what it is; the temporary name says so
        // too when even that rename fails.
        outcome.written = *m_temporary;
        if (auto path = MoveTo(PartialName(m_name)))
            outcome.written = std::move(*path);
        // Cleared even when the rename failed, so the destructor keeps the partial file under its
        // ".part" name.
        m_temporary.reset();
        return;
    case RestoreStatus::NotRestored:
    case RestoreStatus::Skipped:
        Discard();
        return;
    }
}
