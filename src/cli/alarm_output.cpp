// The command line's alarm log and messages.
#include "cli/alarm_output.h"

#include <ostream>

#include "decode/channel_catalogue.h"
#include "export/alarm_log.h"
#include "settings/settings_folder.h"
#include "view/record_view.h"

namespace sorvane::cli {

// Both the running program's folder and the user's config folder are handed to SettingsFilePath
// together with the limits file name, so the command line finds the same file the window does.
std::filesystem::path DefaultLimitsPath() {
    return settings::SettingsFilePath(view::kLimitsFileName, settings::RunningProgramFolder(),
                                      settings::UserConfigFolder());
}

// The line is "alarm: TIME CHANNEL STATE". The value is appended only when the event carries one
// and its channel index is zero or more, formatted with the given decimal separator, followed by
// the unit if the channel has one. For example, 5.91 on a channel with unit V ends the line with
// "5.91 V".
std::string AlarmMessage(const alarms::AlarmEvent& event, char decimalSeparator) {
    std::string line = "alarm: " + event.time + ' ' + event.channel + ' ' +
                       std::string(alarms::AlarmStateText(event.state));
    if (event.value && event.channelIndex >= 0) {
        line += ' ' + view::ChannelValueText(event.channelIndex, *event.value, decimalSeparator);
        const std::string_view unit = decode::Channel(event.channelIndex).unit;
        if (!unit.empty()) line += ' ' + std::string(unit);
    }
    return line;
}

std::variant<std::unique_ptr<AlarmOutput>, std::string> AlarmOutput::Open(const Options& options,
                                                                          bool live,
                                                                          char decimalSeparator,
                                                                          std::ostream& err) {
    // Captures are checked for the log, and for the archive when there are limits.
    const bool checked = live || options.alarmLogPath || options.archive;
    // A limits file that was named is read even so: a mistake in it, or a
    // wrong name, is told rather than passed over.
    if (!checked && !options.limitsPath) return std::unique_ptr<AlarmOutput>();
    // Without --limits the default path is used. value_or builds DefaultLimitsPath even when a
    // path was given.
    const std::filesystem::path limitsPath = options.limitsPath.value_or(DefaultLimitsPath());
    // A limits file that was named must be there and be used, whatever it
    // is (a pipe the shell made included); the default one may be missing.
    auto found = options.limitsPath ? std::optional(view::ReadChannelLimitsFile(limitsPath))
                                    : view::ReadFoundLimitsFile(limitsPath);
    // Stays empty when the file is missing or refused, and then, as the messages say, no alarms
    // are checked.
    view::ChannelLimits limits;
    if (!found) {
        // With no default file and no alarm log there is nothing to do, so null is returned. With
        // a log, the run goes on with empty limits and says so.
        if (!options.alarmLogPath) return std::unique_ptr<AlarmOutput>();
        err << "sorvane-hk-cli: no limits file at " << limitsPath.string()
            << ": no alarms are checked\n";
    } else if (auto* reason = std::get_if<std::string>(&*found)) {
        // A refused named file ends Open with its reason, while a refused default file only gets a
        // warning.
        if (options.limitsPath) return *reason;
        err << "sorvane-hk-cli: " << *reason << ": no alarms are checked\n";
        if (!options.alarmLogPath) return std::unique_ptr<AlarmOutput>();
    } else {
        limits = std::move(std::get<view::ChannelLimits>(*found));
        // Each refused line is told, and the accepted lines are still used.
        for (const std::string& problem : limits.problems) {
            err << "sorvane-hk-cli: " << view::LimitsProblemText(limitsPath, problem) << '\n';
        }
    }
    // Only a named limits file was read here, to report its errors. Nothing checks captures, so
    // null.
    if (!checked) return std::unique_ptr<AlarmOutput>();
    // The constructor is private, hence new rather than make_unique.
    std::unique_ptr<AlarmOutput> output(new AlarmOutput(limits, live, decimalSeparator, err));
    if (options.alarmLogPath) {
        // The log is opened before any event, so an unwritable path fails Open with its reason,
        // and the header is the first thing written.
        output->m_log.emplace(*options.alarmLogPath);
        if (const auto& error = output->m_log->Error()) {
            return options.alarmLogPath->string() + " could not be written: " + *error;
        }
        output->m_log->Write(exports::AlarmLogHeader());
    }
    return output;
}

AlarmOutput::AlarmOutput(const view::ChannelLimits& limits, bool live, char decimalSeparator,
                         std::ostream& err)
    : m_sink(limits), m_live(live), m_separator(decimalSeparator), m_err(err) {
    // Registers itself so OnAlarm receives the events of its own sink.
    m_sink.AddListener(*this);
}

void AlarmOutput::OnAlarm(const alarms::AlarmEvent& event) {
    if (m_log) {
        // m_line is cleared and refilled for each event to reuse its buffer.
        m_line.clear();
        exports::AppendAlarmLogLine(m_line, event.time, event.channel,
                                    alarms::AlarmStateText(event.state), event.value);
        m_log->Write(m_line);
    }
    // std::endl flushes, so each message shows at once while listening.
    if (m_live) m_err << AlarmMessage(event, m_separator) << std::endl;
}

bool AlarmOutput::Finish(std::ostream& err) {
    if (!m_log) return true;
    exports::ExportResult result;
    result.path = m_log->Path();
    // The commit error decides the result. The log is reset, so a second Finish returns true
    // without writing again.
    result.error = m_log->Commit();
    m_log.reset();
    err << exports::StatusText(result) << '\n';
    return !result.error;
}

}  // namespace sorvane::cli
