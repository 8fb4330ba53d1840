// The command line's alarms: reads the limits file, runs the alarm engine as
// a sink of the pipeline, writes the alarm log (--alarm-log) and, while
// listening, tells each event on standard error as it happens:
//
//   alarm: 2026-12-13 04:21:33 Battery Volt red low 5.91 V
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "alarms/alarm_sink.h"
#include "cli/cli_options.h"
#include "export/output_file.h"

namespace sorvane::cli {

/// The limits file the command line reads without --limits: "limits.ini"
/// beside conf.ini, as the window finds it.
std::filesystem::path DefaultLimitsPath();

/// The standard-error line of an event, without its line end.
std::string AlarmMessage(const alarms::AlarmEvent& event, char decimalSeparator);

class AlarmOutput final : public alarms::AlarmListener {
  public:
    /// The alarms the options ask for: reading captures, with --alarm-log,
    /// or with --archive when there is a limits file (--limits or the
    /// default one); listening, whenever there is a limits file. Returns
    /// null when nothing is asked for, the reason when the limits file given
    /// or the log cannot be opened. Lines of the limits file that are
    /// refused are told on `err` and the rest is used.
    static std::variant<std::unique_ptr<AlarmOutput>, std::string> Open(const Options& options,
                                                                        bool live,
                                                                        char decimalSeparator,
                                                                        std::ostream& err);

    /// The sink to add to the pipeline; further listeners (the archive's) may be added to it.
    alarms::AlarmSink& Sink() { return m_sink; }

    void OnAlarm(const alarms::AlarmEvent& event) override;

    /// Completes the alarm log and tells on `err` that it was written, or why
    /// not (then false).
    bool Finish(std::ostream& err);

  private:
    AlarmOutput(const view::ChannelLimits& limits, bool live, char decimalSeparator,
                std::ostream& err);

    alarms::AlarmSink m_sink;
    std::optional<exports::OutputFile> m_log;
    std::string m_line;  ///< the log line being written, reused
    bool m_live;
    char m_separator;
    std::ostream& m_err;
};

}  // namespace sorvane::cli
