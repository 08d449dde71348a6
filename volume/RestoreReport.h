// The restore report: one JSON line per file (where it came from, where it went, its size, the
// outcome with its reason, its verdict and the SHA-256 of the bytes written), then the totals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/NewFile.h"
#include "volume/Recoverability.h"
#include "volume/RestoreOutcome.h"

// The file name the windows give the report they write beside the restored files.
inline constexpr const char* kRestoreReportName = "restore-report.jsonl";

// The SHA-256 of a host file as lowercase hex, read in bounded chunks; empty when it cannot be
// read.
std::string FileSha256(const std::filesystem::path& file);

// The report's words for an outcome ("restored", "restored with problems", "not restored",
// "skipped", "stopped") and its reason in English (empty for an exact restore).
std::string OutcomeName(const RestoreOutcome& outcome);
std::string OutcomeReason(const RestoreOutcome& outcome);

class RestoreReport {
public:
    // Creates the report as `folder`/`name`, exclusively (a taken name gets "name (2).ext" beside
    // it). False, with the system's text in ErrorText(), when it cannot be created.
    bool Create(const std::filesystem::path& folder, const std::string& name);
    const std::filesystem::path& Path() const { return m_path; }

    // Adds the line of one file: `source` its path on the volume, `outcome` what became of it,
    // `verdict` its state when judged. A file written (whole, with problems, or cut short by
    // Stop) is read back for its hash. Files never started are not listed; Finish counts them.
    void Add(const std::string& source, const RestoreOutcome& outcome,
             const std::optional<Verdict>& verdict);
    // Writes the totals line of `tally` and closes the report. False when a write or the close
    // failed (ErrorText() says why).
    bool Finish(const RestoreTally& tally);
    // Adds the line of every file of a batch (`outcomes[i]` of `sources[i]`, judged
    // `verdicts[i]`), then finishes with the batch's totals. False as Finish.
    bool FinishBatch(const std::vector<std::string>& sources,
                     const std::vector<std::optional<RestoreOutcome>>& outcomes,
                     const std::vector<std::optional<Verdict>>& verdicts);
    const std::string& ErrorText() const { return m_file.ErrorText(); }

private:
    void WriteLine(const std::string& line);

    platform::NewFile m_file;
    std::filesystem::path m_path;
    std::uint64_t m_bytesWritten = 0;
    bool m_writeFailed = false;
};
