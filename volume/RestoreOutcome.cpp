// Tally and English descriptions of restore outcomes.
#include "volume/RestoreOutcome.h"
#include "volume/Unit0.h"

RestoreOutcome SkippedOutcome(SkipReason reason) {
    RestoreOutcome outcome;
    outcome.status = RestoreStatus::Skipped;
    outcome.skipReason = reason;
    return outcome;
}

RestoreOutcome NotRestoredOutcome(RestoreFailure failure, std::string errorText) {
    RestoreOutcome outcome;
    outcome.status = RestoreStatus::NotRestored;
    outcome.failure = failure;
    outcome.errorText = std::move(errorText);
    return outcome;
}

// The checks run in order, so a failed write outranks a Stop, and a Stop outranks the problem
// checks.
void SetCopyStatus(RestoreOutcome& outcome, bool writeFailed, bool stopped, std::string errorText) {
    if (writeFailed) {
        outcome.status = RestoreStatus::NotRestored;
        outcome.failure = RestoreFailure::WriteFailed;
        outcome.errorText = std::move(errorText);
    } else if (stopped) {
        outcome.status = RestoreStatus::Stopped;
    } else if (outcome.problems.Any() && outcome.bytesWritten <= outcome.problems.unreadableBytes) {
        // Zeros in place of every byte, or no byte at all, are no file.
        outcome.status = RestoreStatus::NotRestored;
        // With 4096 bytes written, all 4096 unreadable, the file ends up here. With 8192 written
        // and 4096 unreadable, it falls through to RestoredWithProblems. A file with no problems
        // never reaches this test.
        outcome.failure = RestoreFailure::NoReadableData;
    } else {
        outcome.status =
            outcome.problems.Any() ? RestoreStatus::RestoredWithProblems : RestoreStatus::Restored;
    }
}

namespace {

// ImpossibleStart and NoEntry mean the data could not be located. The other skip reasons (a
// folder, size 0, a reused record) are silent.
bool PassedOverForWantOfData(const RestoreOutcome& outcome) {
    return outcome.status == RestoreStatus::Skipped &&
           (outcome.skipReason == SkipReason::ImpossibleStart ||
            outcome.skipReason == SkipReason::NoEntry);
}

} // namespace

// The default case covers RestoredWithProblems, NotRestored and Stopped.
bool HasProblem(const RestoreOutcome& outcome) {
    switch (outcome.status) {
    case RestoreStatus::Restored:
        return false;
    case RestoreStatus::Skipped:
        return PassedOverForWantOfData(outcome);
    default:
        return true;
    }
}

// Leaves errorText, problems, written and bytesWritten as they were.
void MarkDriveStopped(RestoreOutcome& outcome) {
    outcome.status = RestoreStatus::NotRestored;
    outcome.failure = RestoreFailure::DriveStopped;
}

// Step is checked before each job, so a Stop between files leaves the later slots empty;
// TallyOutcomes counts those as notStarted. Progress is reported before each job and once after
// the loop, so the last report shows the final count.
std::vector<std::optional<RestoreOutcome>>
RestoreInTurn(std::size_t count, const StepHooks& hooks,
              const std::function<RestoreOutcome(std::size_t job)>& restoreOne) {
    std::vector<std::optional<RestoreOutcome>> outcomes(count);
    std::size_t done = 0;
    while (done < count && hooks.Step()) {
        hooks.Report(done, count, kRestoreFilesLabel);
        RestoreOutcome& outcome = outcomes[done].emplace(restoreOne(done));
        ++done;
        // Only an outcome that read nothing checks DriveStoppedResponding. A file that read at
        // least one byte keeps its own outcome.
        if (outcome.failure == RestoreFailure::NoReadableData && DriveStoppedResponding())
            MarkDriveStopped(outcome);
        // These three cases end the batch. Any other failure or skip moves on to the next job.
        if (outcome.status == RestoreStatus::Stopped ||
            outcome.failure == RestoreFailure::WriteFailed ||
            outcome.failure == RestoreFailure::DriveStopped)
            break;
    }
    hooks.Report(done, count, kRestoreFilesLabel);
    return outcomes;
}

// Positions are collected in ascending order, and empty slots are never counted. Problems at 1, 4,
// 5, 9 and 12 give named {1, 4, 5} and more 2.
NamedProblems ProblemFilesToName(const std::vector<std::optional<RestoreOutcome>>& outcomes) {
    NamedProblems result;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i] || !HasProblem(*outcomes[i]))
            continue;
        if (result.named.size() < kProblemFilesNamed)
            result.named.push_back(i);
        else
            ++result.more;
    }
    return result;
}

RestoreTally TallyOutcomes(const std::vector<std::optional<RestoreOutcome>>& outcomes) {
    RestoreTally tally;
    for (const auto& outcome : outcomes) {
        if (!outcome) {
            ++tally.notStarted;
            continue;
        }
        switch (outcome->status) {
        case RestoreStatus::Restored:
            ++tally.restored;
            break;
        case RestoreStatus::RestoredWithProblems:
            ++tally.withProblems;
            break;
        case RestoreStatus::NotRestored:
            ++tally.notRestored;
            if (outcome->failure == RestoreFailure::WriteFailed)
                tally.writeFailed = true;
            if (outcome->failure == RestoreFailure::DriveStopped)
                tally.driveStopped = true;
            break;
        case RestoreStatus::Skipped:
            // A skip for want of data counts as not restored, not as skipped.
            if (PassedOverForWantOfData(*outcome))
                ++tally.notRestored;
            else
                ++tally.skipped;
            break;
        // A stopped file adds to no count; it only sets stopped.
        case RestoreStatus::Stopped:
            tally.stopped = true;
            break;
        }
    }
    // For example, with three outcomes and the last slot empty, where none failed a write or lost
    // the drive, stopped becomes true.
    if (tally.notStarted != 0 && !tally.writeFailed && !tally.driveStopped)
        tally.stopped = true;
    return tally;
}

// Only SaveDirUnusable, CannotCreate and WriteFailed append errorText. None falls through to "not
// restored".
std::string DescribeFailure(const RestoreOutcome& outcome) {
    switch (outcome.failure) {
    case RestoreFailure::SaveDirMissing:
        return "Folder to save restored files does not exist !";
    case RestoreFailure::SaveDirOnVolume:
        return "Select another folder to save restored files !";
    case RestoreFailure::SaveDirUnusable:
        return "the folder for restored files cannot be used: " + outcome.errorText;
    case RestoreFailure::CannotCreate:
        return "the restored file cannot be created: " + outcome.errorText;
    case RestoreFailure::WriteFailed:
        return "writing the restored file failed: " + outcome.errorText;
    case RestoreFailure::Encrypted:
        return "the file is encrypted and cannot be recovered readable";
    case RestoreFailure::NoReadableData:
        return "none of its data could be read";
    case RestoreFailure::DriveStopped:
        return "the drive stopped responding";
    case RestoreFailure::None:
        break;
    }
    return "not restored";
}

void NoteVerdict(RestoreProblems& problems, const Verdict& verdict) {
    // Set on every call, so a known state clears it.
    problems.stateUnknown = verdict.state == RecoveryState::Unknown;
    if (verdict.state != RecoveryState::Partial && verdict.state != RecoveryState::Overwritten)
        return;
    // For 10 clusters with 7 intact, this notes 3 of 10. Other states leave these two fields
    // untouched.
    problems.overwrittenClusters = verdict.OverwrittenClusters();
    problems.clusters = verdict.clusters;
}

// Parts follow a fixed order, joined by "; ". For 3 of 10 clusters overwritten plus shortened, the
// text is "3 of 10 clusters overwritten; shortened: the data ends early".
std::string DescribeProblems(const RestoreProblems& problems) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        if (!text.empty())
            text += "; ";
        text += part;
    };
    if (problems.overwrittenClusters != 0)
        add(std::to_string(problems.overwrittenClusters) + " of " +
            std::to_string(problems.clusters) + " clusters overwritten");
    if (problems.shortened)
        add("shortened: the data ends early");
    if (problems.unreadableBytes != 0)
        add(std::to_string(problems.unreadableBytes) + " bytes unreadable, written as zeros");
    if (problems.damagedCompression)
        add("damaged compressed data");
    if (problems.beyondVolume)
        add("its size or a part of its data lies beyond the volume");
    if (problems.allocationUntrusted)
        add("the FAT could not be trusted: the clusters after the first were taken as they lie");
    if (problems.allocationUnknown)
        add("clusters whose FAT entries cannot be read in any copy were passed over");
    if (problems.stateUnknown)
        add("the volume cannot tell whether its clusters still hold its data");
    return text;
}
