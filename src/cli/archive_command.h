// "sorvane-hk-cli archive PATH|URL stats|export ...": reading the archive on
// the command line.
#pragma once

#include <string>
#include <vector>

namespace sorvane::cli {

/// Runs the archive command; `args` are the arguments after "archive".
/// `localeSeparator` is the decimal separator of the user's regional
/// settings. Returns the exit status (0 done, 1 failed, 2 bad usage).
int RunArchiveCommand(const std::vector<std::string>& args, char localeSeparator);

/// The usage text of the archive command.
std::string ArchiveHelpText();

}  // namespace sorvane::cli
