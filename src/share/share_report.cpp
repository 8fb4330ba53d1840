// The texts of sharing.
#include "share/share_report.h"

#include <algorithm>

namespace sorvane::share {
namespace {

// Uses the singular only for exactly 1, so 0 gives "0 frames".
std::string Count(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// SiDS destinations speak of frames, and every other kind speaks of records.
std::string Things(DestinationKind kind, std::int64_t n) {
    return kind == DestinationKind::Sids ? Count(n, "frame", "frames")
                                         : Count(n, "record", "records");
}

}  // namespace

std::string ShareBatchQuestion(std::int64_t frames, int servers) {
    return "Share the " + Count(frames, "frame", "frames") + " of this batch with " +
           Count(servers, "server", "servers") + "?";
}

// Walks only up to the shorter of states and kinds.
std::string ShareStatusText(const std::vector<SenderState>& states,
                            const std::vector<DestinationKind>& kinds) {
    std::int64_t shared = 0;
    std::int64_t published = 0;
    std::int64_t waiting = 0;
    int servers = 0;
    bool broker = false;
    std::string trouble;
    std::int64_t rejected = 0;
    std::string lastRejection;
    for (std::size_t i = 0; i < states.size() && i < kinds.size(); ++i) {
        const SenderState& state = states[i];
        rejected += state.rejected;
        // Each later destination that has a rejection overwrites this, so the last one in order is
        // the one named.
        if (!state.lastRejection.empty()) lastRejection = state.name + ": " + state.lastRejection;
        if (kinds[i] == DestinationKind::Sids) {
            ++servers;
            // SiDS servers get the same frames, so the highest delivered count is shown rather
            // than the sum: with 37 and 35 delivered the line reads "shared 37 frames with 2
            // servers". MQTT counts are summed.
            shared = std::max(shared, state.delivered);
        } else {
            broker = true;
            published += state.delivered;
        }
        waiting += state.waiting;
        const std::string& reason =
            state.outboxError.empty() ? state.waitReason : state.outboxError;
        // Only the first destination with a reason is named. Its outbox error is preferred over
        // its wait reason.
        if (trouble.empty() && !reason.empty()) trouble = state.name + ": " + reason;
    }
    std::string text;
    if (servers > 0) {
        text = "shared " + Count(shared, "frame", "frames") + " with " +
               Count(servers, "server", "servers");
    }
    // With no SiDS server the MQTT part opens the line, without a separator.
    if (broker)
        text +=
            (text.empty() ? "" : " \u00b7 ") + Count(published, "record", "records") + " to MQTT";
    if (waiting > 0) text += " \u00b7 " + std::to_string(waiting) + " waiting";
    if (!trouble.empty()) text += " (" + trouble + ")";
    // A rejection is never retried: the user hears of it, with the last reason.
    if (rejected > 0) {
        text += " \u00b7 " + std::to_string(rejected) + " rejected";
        if (!lastRejection.empty()) text += " (" + lastRejection + ")";
    }
    return text;
}

std::vector<std::string> RunReport(const SenderState& state, DestinationKind kind,
                                   const TargetCounts& counts) {
    std::vector<std::string> lines;
    const bool sids = kind == DestinationKind::Sids;
    // This line is always written, even when every count is zero.
    lines.push_back(state.name + ": " + Things(kind, state.delivered) +
                    (sids ? " shared, " : " published, ") + std::to_string(counts.already) +
                    (sids ? " already shared" : " already published"));
    if (state.rejected > 0) {
        lines.push_back(state.name + " rejected " + Things(kind, state.rejected) +
                        "; the last: " + state.lastRejection);
    }
    if (counts.givenUp > 0) {
        lines.push_back(state.name + ": " + Things(kind, counts.givenUp) +
                        " given up, the oldest beyond the outbox's " +
                        std::to_string(kDefaultMaxWaiting) + " waiting");
    }
    if (state.waiting > 0) {
        // The outbox error comes first, then the wait reason, and "not sent yet" is used when both
        // are empty.
        std::string reason = !state.outboxError.empty()  ? state.outboxError
                             : !state.waitReason.empty() ? state.waitReason
                                                         : std::string("not sent yet");
        lines.push_back(Things(kind, state.waiting) + (state.waiting == 1 ? " waits" : " wait") +
                        " in the outbox for " + state.name + ": " + reason +
                        "; 'sorvane-hk-cli outbox --send' sends them");
    }
    return lines;
}

std::vector<std::string> EndOfRunReport(const std::vector<SenderState>& states,
                                        const std::vector<DestinationKind>& kinds,
                                        const ShareSink& sink) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < states.size() && i < kinds.size(); ++i) {
        // Index i must also fit the sink's counts, which hold one entry per target in target
        // order. Counts() takes the sink's lock and builds its vector anew on each pass.
        for (std::string& line : RunReport(states[i], kinds[i], sink.Counts()[i]))
            lines.push_back(std::move(line));
    }
    // Added only when UntimedReport gives text, that is when some frames were untimed. The
    // outbox's failure is always the last line.
    if (std::string untimed = UntimedReport(sink.Untimed()); !untimed.empty())
        lines.push_back(std::move(untimed));
    if (sink.Error()) lines.push_back(*sink.Error());
    return lines;
}

// Gives empty text for zero, so callers can leave the line out.
std::string UntimedReport(std::int64_t untimed) {
    if (untimed == 0) return {};
    return Count(untimed, "frame", "frames") + " without a readable reception time " +
           (untimed == 1 ? "was" : "were") + " not shared";
}

std::string OutboxLine(const DestinationCounts& counts) {
    std::string line = counts.name + ": " + std::to_string(counts.waiting) + " waiting, " +
                       std::to_string(counts.delivered) + " delivered, " +
                       std::to_string(counts.rejected) + " rejected";
    // The last rejection goes in brackets right after the rejected count. Given-up items appear
    // only when there are any.
    if (!counts.lastRejection.empty()) line += " (last: " + counts.lastRejection + ")";
    if (counts.givenUp > 0) line += ", " + std::to_string(counts.givenUp) + " given up";
    return line;
}

}  // namespace sorvane::share
