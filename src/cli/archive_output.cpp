// The command line's archive.
#include "cli/archive_output.h"

namespace sorvane::cli {

// m_board and m_sink are declared before m_thread, so m_sink is already filled when the thread is
// made from it.
ArchiveOutput::ArchiveOutput(std::shared_ptr<archive::ArchiveSink> sink,
                             std::shared_ptr<engine::NoticeBoard> board,
                             engine::SinkThread::WhenFull whenFull)
    : m_board(std::move(board)),
      m_sink(std::move(sink)),
      m_thread(std::make_unique<engine::SinkThread>(m_sink, whenFull)) {}

std::variant<std::unique_ptr<ArchiveOutput>, std::string> ArchiveOutput::ForBatch(
    const std::string& location) {
    // The batch opens the archive here, so a bad location is reported before any capture is read.
    // The sink also gets a function to open the archive again.
    auto opened = archive::ArchiveFeed::Open(location);
    if (const auto* error = std::get_if<archive::ArchiveError>(&opened)) return error->message;
    auto board = std::make_shared<engine::NoticeBoard>();
    // The lambda copies `location`, so it stays valid after this call returns.
    auto sink = std::make_shared<archive::ArchiveSink>(
        [location] { return archive::ArchiveFeed::Open(location); }, board,
        std::move(std::get<std::unique_ptr<archive::ArchiveFeed>>(opened)));
    return std::unique_ptr<ArchiveOutput>(
        new ArchiveOutput(std::move(sink), std::move(board), engine::SinkThread::WhenFull::Wait));
}

std::unique_ptr<ArchiveOutput> ArchiveOutput::ForLive(const std::string& location) {
    auto board = std::make_shared<engine::NoticeBoard>();
    // No open feed is handed over here, so the sink opens the archive through the function.
    auto sink = std::make_shared<archive::ArchiveSink>(
        [location] { return archive::ArchiveFeed::Open(location); }, board);
    // A live link drops records when the queue is full, while a batch waits for room.
    return std::unique_ptr<ArchiveOutput>(
        new ArchiveOutput(std::move(sink), std::move(board), engine::SinkThread::WhenFull::Drop));
}

void ArchiveOutput::ArchiveAlarms(alarms::AlarmSink& alarms) {
    // Alarm events go through the same thread and sink as the records.
    m_alarms = std::make_unique<alarms::AlarmArchiving>(*m_thread, m_sink);
    alarms.AddListener(*m_alarms);
}

void ArchiveOutput::Print(std::ostream& out, std::ostream& err) {
    // TakeAll empties the board, so each notice is printed only once.
    for (const engine::Notice& notice : m_board->TakeAll()) {
        switch (notice.kind) {
            case engine::Notice::Kind::Opened:
                out << "archiving to " << notice.text << std::endl;
                break;
            case engine::Notice::Kind::Info:
                err << notice.text << std::endl;
                break;
            case engine::Notice::Kind::Problem:
                err << "sorvane-hk-cli: " << notice.text << std::endl;
                break;
            // Committed notices are not printed.
            case engine::Notice::Kind::Committed:
                break;
        }
    }
}

bool ArchiveOutput::Finish(std::ostream& out, std::ostream& err,
                           std::optional<std::chrono::milliseconds> timeout, bool* gaveUp) {
    const engine::SinkThread::Ending ending = m_thread->Finish(timeout);
    // gaveUp is only ever set here, never cleared, so the caller must initialise it.
    if (gaveUp != nullptr && !ending.finished) *gaveUp = true;
    const std::uint64_t dropped = m_thread->Dropped();
    Print(out, err);
    // Any problem told during the run, including ones printed before this call, makes the result
    // false.
    bool ok = !m_board->AnyProblem();
    if (!ending.finished) {
        // The archive did not answer in time: what it still had is told.
        const auto unarchived =
            ending.unhandled + static_cast<std::uint64_t>(m_sink->LiveWaiting());
        err << "sorvane-hk-cli: "
            << archive::UnarchivedText(unarchived, "did not answer in time", true) << std::endl;
        ok = false;
        if (ending.unhandledJobs > 0) {
            err << "sorvane-hk-cli: " << ending.unhandledJobs
                << " alarm events are not archived: the archive did not answer in time"
                << std::endl;
        }
    }
    if (m_alarms && m_alarms->Dropped() > 0) {
        err << "sorvane-hk-cli: " << m_alarms->Dropped()
            << " alarm events are not archived: the archive could not keep up" << std::endl;
        ok = false;
    }
    if (dropped > 0) {
        err << "sorvane-hk-cli: " << archive::UnarchivedText(dropped, "could not keep up", true)
            << std::endl;
        ok = false;
    }
    // The board's wake callback is cleared once the last notices have been printed.
    m_board->SetWake(nullptr);
    return ok;
}

}  // namespace sorvane::cli
