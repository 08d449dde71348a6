// The restore report in JSON Lines.
#include "volume/RestoreReport.h"
#include "volume/HostNames.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <vector>

namespace {

// The file is hashed 1 MiB at a time, so a large restored file is never held in memory whole.
constexpr std::size_t kHashChunkBytes = 1 << 20;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString PathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// SkipReason::None yields an empty reason.
std::string SkipText(SkipReason reason) {
    switch (reason) {
    case SkipReason::Folder:
        return "a folder is not a file";
    case SkipReason::Empty:
        return "size 0";
    case SkipReason::ImpossibleStart:
        return "no usable first cluster or record";
    case SkipReason::NoEntry:
        return "not among the deleted files found";
    case SkipReason::RecordReused:
        return "its record belongs to another file since the search";
    case SkipReason::None:
        break;
    }
    return {};
}

// Only outcomes that keep a file with a path are hashed. A NotRestored outcome is never hashed,
// even when its written path is set.
bool WroteFile(const RestoreOutcome& outcome) {
    return !outcome.written.empty() && (outcome.status == RestoreStatus::Restored ||
                                        outcome.status == RestoreStatus::RestoredWithProblems ||
                                        outcome.status == RestoreStatus::Stopped);
}

} // namespace

// Returns empty when the file cannot be opened or a read fails.
std::string FileSha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> chunk(kHashChunkBytes);
    // The last read sets eof and fail but still adds its gcount bytes, so a short tail is hashed.
    // An empty file gives the hash of no bytes.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(in.gcount())));
    }
    // bad() separates a read error from the normal end of the file, which sets only eof and fail.
    if (in.bad())
        return {};
    return hash.result().toHex().toStdString();
}

std::string OutcomeName(const RestoreOutcome& outcome) {
    switch (outcome.status) {
    case RestoreStatus::Restored:
        return "restored";
    case RestoreStatus::RestoredWithProblems:
        return "restored with problems";
    case RestoreStatus::NotRestored:
        return "not restored";
    case RestoreStatus::Skipped:
        return "skipped";
    case RestoreStatus::Stopped:
        return "stopped";
    }
    return {};
}

// An exact restore has an empty reason. Every other status gets the matching text.
std::string OutcomeReason(const RestoreOutcome& outcome) {
    switch (outcome.status) {
    case RestoreStatus::Restored:
        return {};
    case RestoreStatus::RestoredWithProblems:
        return DescribeProblems(outcome.problems);
    case RestoreStatus::NotRestored:
        return DescribeFailure(outcome);
    case RestoreStatus::Skipped:
        return SkipText(outcome.skipReason);
    case RestoreStatus::Stopped:
        return "Interrupted by user !";
    }
    return {};
}

// m_path is set only when CreateExclusive returns a path.
bool RestoreReport::Create(const std::filesystem::path& folder, const std::string& name) {
    const auto path = CreateExclusive(folder, name, m_file);
    if (!path)
        return false;
    m_path = *path;
    return true;
}

// After the first failed write, all later lines are dropped. Finish reports the failure.
void RestoreReport::WriteLine(const std::string& line) {
    if (!m_writeFailed && !m_file.Write(line.data(), line.size()))
        m_writeFailed = true;
}

// Writes one compact JSON object per line. Unsigned sizes go in as double, the number type
// QJsonValue holds. target and sha256 are null when absent, state appears only with a verdict, and
// the cluster counts appear only for a partial one.
void RestoreReport::Add(const std::string& source, const RestoreOutcome& outcome,
                        const std::optional<Verdict>& verdict) {
    QJsonObject line;
    line["source"] = Text(source);
    line["target"] = outcome.written.empty() ? QJsonValue() : QJsonValue(PathText(outcome.written));
    line["size"] = static_cast<double>(outcome.expectedBytes);
    line["bytesWritten"] = static_cast<double>(outcome.bytesWritten);
    line["outcome"] = Text(OutcomeName(outcome));
    line["reason"] = Text(OutcomeReason(outcome));
    if (verdict) {
        line["state"] = Text(std::string(StateName(verdict->state)));
        if (verdict->state == RecoveryState::Partial) {
            line["intactClusters"] = static_cast<double>(verdict->intactClusters);
            line["clusters"] = static_cast<double>(verdict->clusters);
        }
    }
    const std::string sha256 = WroteFile(outcome) ? FileSha256(outcome.written) : std::string();
    line["sha256"] = sha256.empty() ? QJsonValue() : QJsonValue(Text(sha256));
    // Summed over every added line for the totals line.
    m_bytesWritten += outcome.bytesWritten;
    WriteLine(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n");
}

// sources and verdicts are indexed like outcomes, so each must be at least as long. Empty slots
// get no line but are tallied as notStarted.
bool RestoreReport::FinishBatch(const std::vector<std::string>& sources,
                                const std::vector<std::optional<RestoreOutcome>>& outcomes,
                                const std::vector<std::optional<Verdict>>& verdicts) {
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i])
            Add(sources[i], *outcomes[i], verdicts[i]);
    }
    return Finish(TallyOutcomes(outcomes));
}

// The totals line carries stopped but not writeFailed or driveStopped.
bool RestoreReport::Finish(const RestoreTally& tally) {
    QJsonObject totals;
    totals["restored"] = tally.restored;
    totals["withProblems"] = tally.withProblems;
    totals["notRestored"] = tally.notRestored;
    totals["skipped"] = tally.skipped;
    totals["notStarted"] = tally.notStarted;
    totals["stopped"] = tally.stopped;
    totals["bytesWritten"] = static_cast<double>(m_bytesWritten);
    QJsonObject line;
    line["totals"] = totals;
    WriteLine(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n");
    // The file is closed even after a failed write. The result is true only when every line was
    // written and the close succeeded.
    const bool closed = m_file.Close();
    return !m_writeFailed && closed;
}
