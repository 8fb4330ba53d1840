// Alarm events into the telemetry archive: each event the alarm engine finds
// is handed to the archive's writer thread behind the records that raised it,
// so it goes into the same transaction as they do (or a later one) and a
// database that stalls never holds up decoding. Acknowledgements take the
// same way, behind the events they acknowledge.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "alarms/alarm_board.h"
#include "alarms/alarm_history.h"
#include "alarms/alarm_sink.h"
#include "archive/alarm_events.h"
#include "archive/archive_sink.h"
#include "engine/sink_thread.h"

namespace sorvane::alarms {

/// The event as the archive keeps it: the time text and the time it parses
/// to, the frame type of the record that raised it (none for stale).
archive::AlarmEvent ArchivedEvent(const AlarmEvent& event);

/// The archive's question for the log panel's: times "yyyy-mm-dd hh:mm:ss"
/// or "yyyy-mm-dd" (UTC, both ends included: a date as the upper end takes
/// in its whole day). The reason when a time is not understood.
std::variant<archive::AlarmEventQuery, std::string> ArchiveQueryOf(const AlarmQuery& query);

/// An archived event as the log panel shows it.
LoggedAlarm LoggedOf(const archive::ArchivedAlarmEvent& archived);

class AlarmArchiving final : public AlarmListener {
  public:
    /// Hands events to `sink` on the thread of `thread`, which runs it; both
    /// must outlive this object's use.
    AlarmArchiving(engine::SinkThread& thread, std::shared_ptr<archive::ArchiveSink> sink)
        : m_thread(thread), m_sink(std::move(sink)) {}

    /// Queues the event for the archive (any thread).
    void OnAlarm(const AlarmEvent& event) override;
    /// Queues an acknowledgement for the archived events it belongs to.
    void Acknowledge(const Acknowledgement& acknowledgement);

    /// Events that found the writer's queue full (a live link never waits for it).
    std::uint64_t Dropped() const { return m_dropped.load(); }

  private:
    engine::SinkThread& m_thread;
    std::shared_ptr<archive::ArchiveSink> m_sink;
    std::atomic<std::uint64_t> m_dropped{0};
};

}  // namespace sorvane::alarms
