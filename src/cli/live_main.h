// The command line's live session: listens to a TNC, records what arrives,
// prints a line per HK record and per link event, and writes the exports of
// what was received when it ends.
#pragma once

#include "cli/cli_options.h"

namespace sorvane::cli {

/// Runs a live session until SIGINT or SIGTERM, --duration, or (--once) the
/// TNC closing the connection. Returns the program's exit status.
int RunLive(const Options& options);

}  // namespace sorvane::cli
