// The texts of sharing: the window's status line and question, and the lines
// that tell at the end of a run what was shared and what waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "share/destination.h"
#include "share/destination_sender.h"
#include "share/share_sink.h"

namespace sorvane::share {

/// "Share the 412 frames of this batch with 2 servers?"
std::string ShareBatchQuestion(std::int64_t frames, int servers);

/// The status line while sharing: "shared 37 frames with 2 servers · 3
/// waiting", then "· 120 records to MQTT" when a broker is set, and the
/// reason of a destination that fails. `kinds` are the destinations' kinds,
/// in the order of `states`.
std::string ShareStatusText(const std::vector<SenderState>& states,
                            const std::vector<DestinationKind>& kinds);

/// What a destination of a finished run tells (one line each, without the
/// program's name): what was shared and already shared, rejections with the
/// last reason, items given up, and what still waits:
/// "266 frames wait in the outbox for URL: REASON; 'sorvane-hk-cli outbox --send' sends them".
std::vector<std::string> RunReport(const SenderState& state, DestinationKind kind,
                                   const TargetCounts& counts);

/// Everything the end of a run tells: the RunReport of each destination
/// (`states` and `kinds` in the order of the sink's targets), the frames
/// without a reception time and the outbox's failure, if any.
std::vector<std::string> EndOfRunReport(const std::vector<SenderState>& states,
                                        const std::vector<DestinationKind>& kinds,
                                        const ShareSink& sink);

/// "3 frames without a readable reception time were not shared", or empty.
std::string UntimedReport(std::int64_t untimed);

/// One line of `sorvane-hk-cli outbox`: "URL: 3 waiting, 12 delivered, 1
/// rejected (last: HTTP 400: bad frame)".
std::string OutboxLine(const DestinationCounts& counts);

}  // namespace sorvane::share
