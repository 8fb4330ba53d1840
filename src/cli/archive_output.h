// The command line's archive (--archive): the archive sink on a thread of its
// own, and what it tells written to standard error (and "archiving to NAME"
// to the record lines' stream). A batch waits for the archive as it did when
// archiving ran on the reading thread; a live link never does.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "archive/archive_sink.h"
#include "engine/notice_board.h"
#include "engine/sink_thread.h"

namespace sorvane::cli {

class ArchiveOutput {
  public:
    /// For a batch: opens the archive now (the reason on failure, before
    /// anything is read); records wait for room in its queue.
    static std::variant<std::unique_ptr<ArchiveOutput>, std::string> ForBatch(
        const std::string& location);
    /// For a live link: the archive is opened on its own thread, and one that
    /// is away is waited out; records that find its queue full are counted.
    static std::unique_ptr<ArchiveOutput> ForLive(const std::string& location);

    engine::Sink& Sink() { return *m_thread; }

    /// Writes what the archive told since the last call: problems and news to
    /// `err`, "archiving to NAME" to `out`.
    void Print(std::ostream& out, std::ostream& err);

    /// Ends the archiving, waiting at most `timeout` (none: as long as it
    /// takes), and prints what it told; false when records were not archived
    /// or a file failed. `gaveUp`, when given, is set when the archive's
    /// thread did not end in time and was left to end on its own.
    bool Finish(std::ostream& out, std::ostream& err,
                std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                bool* gaveUp = nullptr);

  private:
    ArchiveOutput(std::shared_ptr<archive::ArchiveSink> sink,
                  std::shared_ptr<engine::NoticeBoard> board,
                  engine::SinkThread::WhenFull whenFull);

    std::shared_ptr<engine::NoticeBoard> m_board;
    std::shared_ptr<archive::ArchiveSink> m_sink;
    std::unique_ptr<engine::SinkThread> m_thread;
};

}  // namespace sorvane::cli
