// What the command line prints of a live session: a line per HK record with
// its key values (a sink of the pipeline), and the summary at the end.
#pragma once

#include <ostream>
#include <string>

#include "decode/record_store.h"
#include "engine/sink.h"
#include "live/live_reception.h"
#include "view/navigation.h"

namespace sorvane::cli {

/// "type 1 #12 2026-12-12 10:00:03 Battery Volt 3.99 V; Battery Curr 120.00 mA; Battery Status 3"
std::string RecordLine(const decode::RecordStore& store, int type, char separator);

/// "listened to 127.0.0.1:8001: 37 frames, 37 timestamps; records: …; skipped: …"
std::string LiveSummary(const live::LiveReception& reception, const decode::RecordStore& store);

/// Makes the line of every record as it is decoded, and has the navigation
/// follow it; a block's lines are written and flushed at the block's end
/// (after the sinks added before this one have ended the block).
class RecordPrinter final : public engine::Sink {
  public:
    RecordPrinter(const decode::RecordStore& store, view::Navigation& navigation, std::ostream& out,
                  char separator)
        : m_store(store), m_navigation(navigation), m_out(out), m_separator(separator) {}

    void OnRecord(const ingest::HkReception& reception) override;
    void EndBlock() override { Write(); }
    void EndSource(bool /*complete*/) override { Write(); }
    void EndRun() override { Write(); }

  private:
    void Write();

    const decode::RecordStore& m_store;
    view::Navigation& m_navigation;
    std::ostream& m_out;
    char m_separator;
    std::string m_lines;  ///< the lines of the block so far
};

}  // namespace sorvane::cli
