// The status line of a live session.
#include "live/link_state.h"

#include <algorithm>

namespace sorvane::live {
namespace {

const std::string kSeparator = " \xC2\xB7 ";  // a middle dot (UTF-8) between the parts

// Only exactly 1 takes the singular: "1 frame", "0 frames", "2 frames".
std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace

// Hands out the current wait, then doubles the next, capped at kMostSeconds: 1, 2, 4, 8, 16, 30,
// 30.
int RetryDelays::Next() {
    const int wait = m_next;
    m_next = std::min(m_next * 2, kMostSeconds);
    return wait;
}

std::string LiveStatusText(const LiveStatus& status) {
    std::string text;
    switch (status.phase) {
        case LinkPhase::Idle:
            text = "stopped listening to " + status.linkName;
            break;
        case LinkPhase::Connecting:
            text = "connecting to " + status.linkName;
            break;
        case LinkPhase::Connected:
            text = "listening to " + status.linkName;
            break;
        case LinkPhase::Waiting: {
            // Rounded up, so 0.2 s left reads "1 s"; clamped at 0 once the retry time has passed
            // but the try has not yet begun.
            const auto left = std::chrono::ceil<std::chrono::seconds>(status.retryAt - status.now);
            text = status.linkName + ": " + status.reason + ", retrying in " +
                   std::to_string(std::max<long long>(0, left.count())) + " s";
            break;
        }
    }
    text += kSeparator + Plural(status.frames, "frame", "frames");
    text += kSeparator + Plural(status.hkRecords, "HK record", "HK records");
    if (status.lastFrame && status.phase != LinkPhase::Idle) {
        // Rounded down, so 3.9 s reads "3 s ago"; the age is left out once the link is Idle.
        const auto ago = std::chrono::floor<std::chrono::seconds>(status.now - *status.lastFrame);
        text += kSeparator + "last frame " + std::to_string(std::max<long long>(0, ago.count())) +
                " s ago";
    }
    if (status.skipped > 0) text += kSeparator + std::to_string(status.skipped) + " skipped";
    // Lost and skipped frames are shown only when there are any.
    if (status.lost > 0) {
        text += kSeparator + std::to_string(status.lost) + " lost: the program fell behind";
    }
    if (status.notRecording) {
        // Frames that are not recorded are the first thing the user must see.
        text = "NOT RECORDING: " + status.recordingNote + kSeparator + text;
    } else if (!status.recordingNote.empty()) {
        text += kSeparator + status.recordingNote;
    }
    if (!status.archiveNote.empty()) text += kSeparator + status.archiveNote;
    return text;
}

}  // namespace sorvane::live
