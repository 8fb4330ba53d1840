// The alarm engine as a sink of the pipeline: every record goes through the
// engine on the decoding thread, and the events it finds go to the listeners
// (the command line's log and messages, the window's alarm list and value
// boxes). A new batch or session starts green; the stale watch runs while a
// live link is the source.
#pragma once

#include <vector>

#include "alarms/alarm_engine.h"
#include "engine/sink.h"

namespace sorvane::alarms {

/// Takes the events of an AlarmSink, on the thread that decodes.
class AlarmListener {
  public:
    virtual ~AlarmListener() = default;
    /// A batch or live session begins: every channel is green again.
    virtual void OnAlarmsReset() {}
    virtual void OnAlarm(const AlarmEvent& event) = 0;
    /// A live link ended (what is shelved until then is shelved no longer).
    virtual void OnLinkEnded() {}
};

class AlarmSink final : public engine::Sink {
  public:
    explicit AlarmSink(const view::ChannelLimits& limits) : m_engine(limits) {}

    /// Adds a listener; it must outlive its use by the sink.
    void AddListener(AlarmListener& listener) { m_listeners.push_back(&listener); }
    const AlarmEngine& Engine() const { return m_engine; }

    /// The engine reads the fields it watches from the frame itself.
    bool NeedsValues() const override { return false; }
    void BeginRun() override;
    void BeginSource(const engine::Source& source) override;
    void OnRecord(const ingest::HkReception& reception) override;
    void Tick(std::chrono::system_clock::time_point now) override;
    void EndSource(bool complete) override;

  private:
    /// The frame in full, and the events it makes told.
    [[gnu::noinline]] void Check(const ingest::HkReception& reception);
    void Tell();

    AlarmEngine m_engine;
    std::vector<AlarmListener*> m_listeners;
    std::vector<AlarmEvent> m_events;  ///< the events of one call, reused
    bool m_live = false;
};

}  // namespace sorvane::alarms
