// NTFS verbs of the command-line tool.
#include "cli/CliCommon.h"

#include <ostream>

int RunNtfsVerb(CliContext& context, const std::string& drive) {
    *context.err << "lazarine-cli: " << context.verb << " is not available for NTFS on " << drive
                 << " yet\n";
    return cli_exit::kFailed;
}
