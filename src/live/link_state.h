// The state of a live link in words, and the status line of a live session:
// "listening to 127.0.0.1:8001 · 37 frames · 12 HK records · last frame 3 s ago"
// or "127.0.0.1:8001: connection refused, retrying in 4 s".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sorvane::live {

/// The waits between tries to reach a TNC: 1, 2, 4 … seconds, at most 30.
class RetryDelays {
  public:
    static constexpr int kFirstSeconds = 1;
    static constexpr int kMostSeconds = 30;
    /// The wait before the next try; each call doubles the one after it.
    int Next();
    /// A link that came up starts again at the first wait.
    void Reset() { m_next = kFirstSeconds; }

  private:
    int m_next = kFirstSeconds;
};

enum class LinkPhase {
    Idle,        ///< not started, or stopped
    Connecting,  ///< a try is under way
    Connected,   ///< bytes can arrive
    Waiting,     ///< a try failed or the link dropped; the next try is due later
};

/// What the status line of a live session is made of.
struct LiveStatus {
    std::string linkName;  ///< "127.0.0.1:8001"
    LinkPhase phase = LinkPhase::Idle;
    std::string reason;  ///< why the link is down ("connection refused")
    std::chrono::steady_clock::time_point retryAt{};
    std::chrono::steady_clock::time_point now{};
    std::uint64_t frames = 0;     ///< received frames
    std::uint64_t hkRecords = 0;  ///< HK records decoded
    std::optional<std::chrono::steady_clock::time_point> lastFrame;
    std::uint64_t skipped = 0;  ///< frames over 512 bytes and partial frames at drops
    std::uint64_t lost = 0;     ///< frames the program did not take in time
    std::string recordingNote;  ///< e.g. "recording stopped: No space left on device"
    /// Nothing is recorded: the line begins with "NOT RECORDING" and the note says why.
    bool notRecording = false;
    std::string archiveNote;  ///< e.g. "archiving paused: ...; 21 records waiting, ..."
};

/// The status line text.
std::string LiveStatusText(const LiveStatus& status);

}  // namespace sorvane::live
