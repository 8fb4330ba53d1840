// Live reception runs in a program of its own, sorvane-hk-live, that a live
// run of the command line hands itself over to. Listening needs Qt's network
// and serial modules, and loading them with the thirty libraries they need
// took about 18 ms at every start, most of a short run; runs that read
// captures now start without them.
#pragma once

namespace sorvane::cli {

/// Replaces this process with the live program, given the same arguments, so
/// that it keeps the process, its standard streams and its signals. The live
/// program is looked for beside this program (a build folder), then in the
/// program's private folder (an installation). Returns only when that fails,
/// with the exit status after telling why on stderr.
int HandOverToLiveProgram(char** argv);

}  // namespace sorvane::cli
