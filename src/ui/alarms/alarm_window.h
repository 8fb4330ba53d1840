// The "Alarms" window: the active alarms (latched until acknowledged, also
// once returned to green), acknowledging one or all with a note, shelving a
// channel for 1 h, 8 h or until the live link ends, and below them the alarm
// log, searched by channel and time (from the archive when one is set, read
// on a thread of its own). It shows an AlarmBoard and an
// AlarmHistory and changes them only through the user's commands.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "alarms/alarm_board.h"
#include "alarms/alarm_history.h"
#include "ui/alarms/alarm_log_reader.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace sorvane::ui {

class AlarmWindow : public QWidget {
    Q_OBJECT

  public:
    /// What the window needs besides the board and the log: the time now
    /// (milliseconds since 1970 UTC), who acknowledges, and the archive.
    struct Context {
        std::function<std::int64_t()> nowMs;
        QString user;
        char decimalSeparator = '.';
        /// The archive whose log the panel searches; empty (or none) while
        /// no archive is set: the panel then shows the running program's events.
        std::function<QString()> archiveLocation;
        /// Keeps an acknowledgement in the archive too; none without one.
        std::function<void(const alarms::Acknowledgement&)> archiveAcknowledgement;
    };

    AlarmWindow(alarms::AlarmBoard& board, alarms::AlarmHistory& history, Context context,
                QWidget* parent = nullptr);

    /// Shows the board's alarms and shelvings as they are now.
    void Refresh();
    /// Searches the log with the channel and times typed in ("Search"): in
    /// the archive on the reader's thread, the answer shown when it comes.
    void Search();

  signals:
    /// The user acknowledged, shelved or unshelved: the board changed.
    void boardChanged();

  private:
    void Acknowledge(bool all);
    void Shelve(std::optional<std::int64_t> hours);
    void Unshelve();
    /// The channel of the selected line of the list, or an empty text.
    QString SelectedChannel() const;
    /// Fills the log table; `where` follows the count in the status below it.
    void ShowLog(const std::vector<alarms::LoggedAlarm>& events, const QString& where);
    QString ValueText(const std::string& channel, int channelIndex,
                      const std::optional<double>& value) const;

    alarms::AlarmBoard& m_board;
    alarms::AlarmHistory& m_history;
    Context m_context;
    QTableWidget* m_active = nullptr;
    QLineEdit* m_note = nullptr;
    QListWidget* m_shelved = nullptr;
    QLineEdit* m_logChannel = nullptr;
    QLineEdit* m_logFrom = nullptr;
    QLineEdit* m_logTo = nullptr;
    QTableWidget* m_log = nullptr;
    QLabel* m_logStatus = nullptr;
    AlarmLogReader* m_reader = nullptr;
};

/// "Battery Volt until 2026-12-13 05:21:33" or "EPS Temp until the link ends".
QString ShelvingText(const alarms::Shelving& shelving);

/// The state column of a listed alarm: "red low", or "returned (red low)".
QString ActiveStateText(const alarms::ActiveAlarm& alarm);

}  // namespace sorvane::ui
