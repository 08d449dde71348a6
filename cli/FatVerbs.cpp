// FAT verbs of the command-line tool.
#include "cli/CliCommon.h"

#include <ostream>

int RunFatVerb(CliContext& context, const std::string& drive) {
    *context.err << "lazarine-cli: " << context.verb << " is not available for FAT on " << drive
                 << " yet\n";
    return cli_exit::kFailed;
}
