// The pipeline's fan-out: every record the frame handling makes goes to each
// sink in the order they were added, with the run, source and block marks
// around it. It runs on the thread that decodes; sinks that must not hold
// that thread up sit behind a SinkThread.
#pragma once

#include <vector>

#include "engine/sink.h"
#include "ingest/hk_reception.h"

namespace sorvane::engine {

class Pipeline final : public ingest::RecordSink {
  public:
    /// Adds a sink; it must outlive its use by the pipeline.
    void Add(Sink& sink) {
        m_sinks.push_back(&sink);
        m_needsValues = m_needsValues || sink.NeedsValues();
    }
    /// Removes a sink added before; harmless when it is not there.
    void Remove(const Sink& sink);
    bool Empty() const { return m_sinks.empty(); }
    /// What a reading hands its records to while the sinks stay as they are:
    /// a sole sink itself, saving a call per record; else the pipeline.
    ingest::RecordSink& Receiver() {
        if (m_sinks.size() == 1) return *m_sinks.front();
        return *this;
    }
    /// Removes every sink.
    void Clear() {
        m_sinks.clear();
        m_needsValues = false;
    }

    void BeginRun();
    void BeginSource(const Source& source);
    void OnRecord(const ingest::HkReception& reception) override;
    bool NeedsValues() const override { return m_needsValues; }
    void EndBlock();
    void Tick(std::chrono::system_clock::time_point now);
    void EndSource(bool complete);
    void EndRun();

  private:
    std::vector<Sink*> m_sinks;
    bool m_needsValues = false;  ///< a sink reads the records' values
};

}  // namespace sorvane::engine
