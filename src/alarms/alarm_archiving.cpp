// Alarm events and acknowledgements into the archive.
#include "alarms/alarm_archiving.h"

#include "archive/archive_record.h"

namespace sorvane::alarms {

archive::AlarmEvent ArchivedEvent(const AlarmEvent& event) {
    archive::AlarmEvent archived;
    archived.timeText = event.time;
    archived.timeUtc = archive::ParseUtc(event.time);
    archived.channel = event.channel;
    archived.state = std::string(AlarmStateText(event.state));
    archived.value = event.value;
    // A stale event comes from no record; "fresh" from the record that ended it.
    if (event.state != AlarmState::Stale && event.frameType > 0)
        archived.frameType = event.frameType;
    return archived;
}

void AlarmArchiving::OnAlarm(const AlarmEvent& event) {
    const bool queued = m_thread.Post(
        [sink = m_sink, archived = ArchivedEvent(event)] { sink->AddAlarmEvents({archived}); });
    if (!queued) ++m_dropped;
}

void AlarmArchiving::Acknowledge(const Acknowledgement& acknowledgement) {
    archive::AlarmAcknowledgement made;
    made.who = acknowledgement.user;
    made.atUtc = acknowledgement.atMs / 1000;
    made.note = acknowledgement.note;
    m_thread.Post([sink = m_sink, channel = acknowledgement.channel, since = acknowledgement.since,
                   made] { sink->Acknowledge(channel, since, made); });
}

}  // namespace sorvane::alarms
