// Sharing in a run of the command line: the outbox and the senders that the
// options ask for, the sink to add to the pipeline, and the lines that tell
// what was shared and what waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/share_options.h"
#include "engine/sink.h"
#include "share/share_result.h"

namespace sorvane::share {
class Outbox;
class Sharing;
}  // namespace sorvane::share

namespace sorvane::cli {

/// How long the end of a file run waits for what it shared to be delivered.
inline constexpr std::chrono::milliseconds kShareEndWait{10'000};
/// How long the end of a live session (SIGINT, SIGTERM) waits for what it
/// shared before it stops the senders.
inline constexpr std::chrono::milliseconds kLiveShareStopWait{300};

/// The MQTT password from the first line of `path`, or a message. A file
/// that other users can read is used, with a warning on `err`.
share::Result<std::string> ReadPasswordFile(const std::filesystem::path& path, std::ostream& err);

class ShareRun {
  public:
    /// Opens the outbox and starts the senders. On failure (an outbox that
    /// is refused, an unreadable password file) tells `err` why and returns
    /// nothing; the run still decodes.
    static std::unique_ptr<ShareRun> Start(const ShareOptions& options, std::ostream& err);
    ~ShareRun();

    /// The sink to add to the pipeline.
    engine::Sink& Sink();
    /// On a live link, about once a second: tells `err` when a destination
    /// starts failing or is back.
    void Poll(std::ostream& err);
    /// After the pipeline's EndRun: waits up to `wait` for the deliveries,
    /// stops the senders (within about 50 ms more, whatever a server does;
    /// what has not gone stays in the outbox) and tells `err` what was
    /// shared, rejected and what waits, with the outbox's count and the
    /// reason. A file run passes kShareEndWait, a live session that is
    /// told to stop kLiveShareStopWait. False when the outbox failed during
    /// the run.
    bool Finish(std::ostream& err, std::chrono::milliseconds wait = kShareEndWait);

  private:
    ShareRun() = default;
    std::unique_ptr<share::Outbox> m_outbox;
    std::unique_ptr<share::Sharing> m_sharing;
    std::vector<std::string> m_lastTrouble;
};

}  // namespace sorvane::cli
