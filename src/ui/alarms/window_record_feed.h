// Takes the window's records to the alarm sink with the marks the sink needs:
// a run per batch and per live session, a source per file and per link, and
// a tick a second while listening. It stands in for the engine's pipeline in
// the window until batches and live links reach the window through it; then
// the alarm sink is added to that pipeline and this class goes.
#pragma once

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <string>

#include "engine/sink.h"
#include "ingest/hk_reception.h"

namespace sorvane::ui {

class WindowRecordFeed final : public QObject, public ingest::RecordSink {
  public:
    explicit WindowRecordFeed(QObject* parent = nullptr);

    /// The sink fed from now on; null feeds nothing.
    void SetSink(engine::Sink* sink) { m_sink = sink; }

    void OnRecord(const ingest::HkReception& reception) override;
    /// The open command's reset: a new batch starts.
    void BatchStarted();
    void FileStarted(const std::filesystem::path& path);
    void FileEnded();
    /// A live session begins (its link named) or ends.
    void ListeningChanged(bool listening, const std::string& linkName);

  private:
    engine::Sink* m_sink = nullptr;
    QTimer m_tick;
    bool m_inSource = false;
};

}  // namespace sorvane::ui
