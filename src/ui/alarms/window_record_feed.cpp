// The window's records to the alarm sink.
#include "ui/alarms/window_record_feed.h"

#include <chrono>

namespace sorvane::ui {

// The tick runs once a second, but only between ListeningChanged(true) and
// ListeningChanged(false). While it runs, each timeout hands the sink the wall-clock time, if a
// sink is set.
WindowRecordFeed::WindowRecordFeed(QObject* parent) : QObject(parent) {
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        if (m_sink) m_sink->Tick(std::chrono::system_clock::now());
    });
}

void WindowRecordFeed::OnRecord(const ingest::HkReception& reception) {
    if (m_sink) m_sink->OnRecord(reception);
}

void WindowRecordFeed::BatchStarted() {
    if (m_sink) m_sink->BeginRun();
}

void WindowRecordFeed::FileStarted(const std::filesystem::path& path) {
    if (!m_sink) return;
    // If a new file starts while the previous one is still open, that one is first closed as not
    // completed (false). Only then is the new source opened.
    if (m_inSource) m_sink->EndSource(false);
    m_sink->BeginSource({engine::Source::Kind::File, path.string()});
    m_inSource = true;
}

void WindowRecordFeed::FileEnded() {
    if (m_sink && m_inSource) m_sink->EndSource(true);
    // The flag is cleared even when no sink is set, so a sink set later never ends a source it did
    // not see begin.
    m_inSource = false;
}

void WindowRecordFeed::ListeningChanged(bool listening, const std::string& linkName) {
    if (!m_sink) return;
    if (listening) {
        // A live session opens a run of its own, just as BatchStarted does for a batch.
        m_sink->BeginRun();
        m_sink->BeginSource({engine::Source::Kind::Live, linkName});
        m_inSource = true;
        m_tick.start();
        return;
    }
    m_tick.stop();
    // Closing order matters: the tick stops, then the open link source ends as completed, then the
    // run ends.
    if (m_inSource) m_sink->EndSource(true);
    m_inSource = false;
    m_sink->EndRun();
}

}  // namespace sorvane::ui
