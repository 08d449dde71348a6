// Tally and English descriptions of restore outcomes.
#include "volume/RestoreOutcome.h"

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
            break;
        case RestoreStatus::Skipped:
            ++tally.skipped;
            break;
        case RestoreStatus::Stopped:
            tally.stopped = true;
            break;
        }
    }
    return tally;
}

std::string DescribeProblems(const RestoreProblems& problems) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        if (!text.empty())
            text += "; ";
        text += part;
    };
    if (problems.shortened)
        add("shortened: the data ends early");
    if (problems.unreadableBytes != 0)
        add(std::to_string(problems.unreadableBytes) + " bytes unreadable, written as zeros");
    if (problems.damagedCompression)
        add("damaged compressed data");
    if (problems.beyondVolume)
        add("a part lies beyond the volume's end");
    return text;
}
