// The alarm engine in the pipeline.
#include "alarms/alarm_sink.h"

namespace sorvane::alarms {

void AlarmSink::BeginRun() {
    m_engine.Reset();
    for (AlarmListener* listener : m_listeners) listener->OnAlarmsReset();
}

void AlarmSink::BeginSource(const engine::Source& source) {
    m_live = source.kind == engine::Source::Kind::Live;
    m_engine.WatchForStale(m_live);
}

void AlarmSink::OnRecord(const ingest::HkReception& reception) {
    // Nearly every frame of a pass is quiet: its check stays short.
    if (!m_engine.Quiet(reception.frame, reception.record.type, reception.arrivedMs)) {
        Check(reception);
    }
}

void AlarmSink::Check(const ingest::HkReception& reception) {
    m_engine.CheckFrame(reception.frame, reception.record.type, reception.rxTimestamp,
                        reception.arrivedMs, m_events);
    if (m_events.empty()) return;
    // What follows the events (the archive) can tell the record they belong to.
    for (AlarmEvent& event : m_events) {
        if (event.state != AlarmState::Stale) event.frame = reception.frame;
    }
    Tell();
}

void AlarmSink::Tick(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(now).time_since_epoch().count();
    m_engine.Tick(static_cast<std::int64_t>(ms), m_events);
    if (!m_events.empty()) Tell();
}

void AlarmSink::EndSource(bool /*complete*/) {
    m_engine.WatchForStale(false);
    if (!m_live) return;
    m_live = false;
    for (AlarmListener* listener : m_listeners) listener->OnLinkEnded();
}

void AlarmSink::Tell() {
    for (AlarmEvent& event : m_events) {
        event.live = m_live;
        for (AlarmListener* listener : m_listeners) listener->OnAlarm(event);
    }
    m_events.clear();
}

}  // namespace sorvane::alarms
