// The exit statuses of sorvane-hk-cli (its --help names them).
#pragma once

namespace sorvane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  ///< a capture, an output or the archive failed
inline constexpr int kExitUsage = 2;

}  // namespace sorvane::cli
