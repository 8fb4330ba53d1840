// "sorvane-hk-cli outbox [--outbox PATH] [--send]": what waits for each
// destination, and sending it now.
#pragma once

#include <string>
#include <vector>

namespace sorvane::cli {

/// Runs the outbox command; `args` are the arguments after "outbox".
/// Without --send: prints each destination's waiting, delivered and
/// rejected items; exits 0. With --send: tries every destination now and
/// sends what waits; exits 0 when nothing waits afterwards, 1 otherwise.
/// 2 for bad usage.
int RunOutboxCommand(const std::vector<std::string>& args);

}  // namespace sorvane::cli
