// A place in the pipeline whose sink can be changed while records flow: the
// window's archive is turned on or off, or moved elsewhere, during a batch or
// a live link. A sink that comes in the middle of a source is first told of
// the run and the source, so it starts where the others are. Calls may come
// from one thread and the changes from another.
#pragma once

#include <mutex>
#include <optional>

#include "engine/sink.h"

namespace sorvane::engine {

class SinkSwitch final : public Sink {
  public:
    /// From now on calls go to `target` (none: nowhere). The old target gets
    /// EndSource(false) and EndRun when it was in the middle of them.
    void Set(Sink* target);

    void BeginRun() override;
    void BeginSource(const Source& source) override;
    void OnRecord(const ingest::HkReception& reception) override;
    void EndBlock() override;
    void Tick(std::chrono::system_clock::time_point now) override;
    void EndSource(bool complete) override;
    void EndRun() override;

  private:
    std::mutex m_mutex;
    Sink* m_target = nullptr;
    bool m_inRun = false;
    std::optional<Source> m_source;  ///< the source between BeginSource and EndSource
};

}  // namespace sorvane::engine
