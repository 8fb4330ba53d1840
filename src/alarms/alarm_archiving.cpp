// Alarm events and acknowledgements into the archive.
#include "alarms/alarm_archiving.h"

#include "archive/archive_record.h"

namespace sorvane::alarms {

// Built on the caller's thread, before the hand-off to the writer; the state is stored as its
// text, and timeUtc holds whatever ParseUtc makes of the time text.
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
    archived.frame = event.frame;
    return archived;
}

// Either bound may be absent; the first bound that does not parse returns its reason as the string
// alternative, so a half-built query is never returned.
std::variant<archive::AlarmEventQuery, std::string> ArchiveQueryOf(const AlarmQuery& query) {
    constexpr std::size_t kDateLength = 10;           // "yyyy-mm-dd"
    constexpr std::int64_t kLastSecondOfDay = 86399;  // a date as the upper end: all of it
    archive::AlarmEventQuery asked;
    asked.channelText = query.channel;
    if (query.from) {
        asked.fromUtc = archive::ParseUtc(*query.from);
        if (!asked.fromUtc) return "the time \"" + *query.from + "\" is not understood";
    }
    if (query.to) {
        asked.toUtc = archive::ParseUtc(*query.to);
        if (!asked.toUtc) return "the time \"" + *query.to + "\" is not understood";
        // A ten-character upper bound is a bare date: adding 86399 seconds to its parsed time
        // reaches the last second of that day, so the whole day is included.
        if (query.to->size() == kDateLength) *asked.toUtc += kLastSecondOfDay;
    }
    return asked;
}

LoggedAlarm LoggedOf(const archive::ArchivedAlarmEvent& archived) {
    LoggedAlarm logged{archived.event.timeText, archived.event.channel, archived.event.state,
                       archived.event.value, std::nullopt};
    if (const auto& ack = archived.acknowledgement) {
        // The archive keeps whole seconds; multiplying by 1000 gives the milliseconds the panel's
        // acknowledgement holds, with the part below a second already lost when it was stored.
        logged.acknowledgement = Acknowledgement{archived.event.channel, archived.event.timeText,
                                                 ack->who, ack->atUtc * 1000, ack->note};
    }
    return logged;
}

void AlarmArchiving::OnAlarm(const AlarmEvent& event) {
    // The lambda holds its own copy of the shared sink pointer, so the sink lives while the task
    // waits; a failed Post only counts the drop.
    const bool queued = m_thread.Post(
        [sink = m_sink, archived = ArchivedEvent(event)] { sink->AddAlarmEvents({archived}); });
    if (!queued) ++m_dropped;
}

void AlarmArchiving::Acknowledge(const Acknowledgement& acknowledgement) {
    archive::AlarmAcknowledgement made;
    made.who = acknowledgement.user;
    // Integer division drops the milliseconds: 1500 ms is stored as 1 s.
    made.atUtc = acknowledgement.atMs / 1000;
    made.note = acknowledgement.note;
    // The user's command never waits for a database that is slow.
    m_thread.PostAlways([sink = m_sink, channel = acknowledgement.channel,
                         since = acknowledgement.since,
                         made] { sink->Acknowledge(channel, since, made); });
}

}  // namespace sorvane::alarms
