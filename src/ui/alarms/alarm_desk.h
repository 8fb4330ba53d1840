// The window's alarms: reads the limits file, holds the alarm sink that the
// records go through, and shows what it finds: the value boxes' colours, the
// Alarms window, the count of unacknowledged alarms for the status line, and
// the user's attention called to a new red alarm while listening. Without a
// limits file (or one without a channel) it stays idle, and the window
// looks as it always did.
//
// The sink's listener may be called on the thread that decodes; the events
// reach the desk through queued signals, so everything shown is changed on
// the window's thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <mutex>
#include <vector>

#include "alarms/alarm_board.h"
#include "alarms/alarm_history.h"
#include "alarms/alarm_sink.h"
#include "ui/alarms/alarm_window.h"

class QWidget;

namespace sorvane::ui {

class ArchiveRecorder;
class ChannelRows;

/// Passes the sink's events to the window's thread. They gather in a list,
/// and the window's thread is woken once per burst rather than once per
/// event: a batch read at full speed may give tens of thousands.
class AlarmRelay : public QObject, public alarms::AlarmListener {
    Q_OBJECT

  public:
    /// What the sink told, in its order.
    struct Item {
        enum class Kind { Reset, Alarm, LinkEnded } kind = Kind::Alarm;
        alarms::AlarmEvent event;  ///< for Kind::Alarm
    };

    void OnAlarmsReset() override { Post({Item::Kind::Reset, {}}); }
    void OnAlarm(const alarms::AlarmEvent& event) override { Post({Item::Kind::Alarm, event}); }
    void OnLinkEnded() override { Post({Item::Kind::LinkEnded, {}}); }

    /// Everything told since the last call, oldest first.
    std::vector<Item> Take();

  signals:
    /// Something was told while the list was empty: Take() has it.
    void arrived();

  private:
    void Post(Item item);

    std::mutex m_mutex;
    std::vector<Item> m_pending;
};

class AlarmDesk : public QObject {
    Q_OBJECT

  public:
    /// Colours the value boxes of `rows`; a new red alarm while listening
    /// calls attention to `window`, which also owns the Alarms window.
    AlarmDesk(ChannelRows& rows, QWidget* window, QObject* parent = nullptr);
    ~AlarmDesk() override;

    /// Reads the limits file at `path`. Returns the problems of its lines
    /// ("PATH line 7: why"); a missing file is no problem, the desk then stays idle.
    QStringList LoadLimits(const QString& path);
    /// True once limits with a channel are loaded.
    bool Active() const { return m_sink != nullptr; }

    /// The sink to add to the pipeline of batches and live links; null while idle.
    engine::Sink* Sink() { return m_sink.get(); }

    /// Where the log panel searches and acknowledgements are kept; the
    /// running program's events until another is set (the archive's). It
    /// must outlive the desk; null goes back to the running program's.
    void SetHistory(alarms::AlarmHistory* history);

    /// The window's archive: the events go into it with their records, the
    /// acknowledgements with their events, and the log panel searches it
    /// while archiving is on. Set it before LoadLimits; it must outlive the desk.
    void SetArchive(ArchiveRecorder* recorder);

    /// Opens (or raises) the Alarms window.
    void ShowWindow();
    AlarmWindow* Window() const { return m_window; }

    /// "3 unacknowledged alarms", or empty.
    QString StatusText() const;
    const alarms::AlarmBoard* Board() const { return m_board.get(); }

    /// Takes an event on the window's thread (the relay's events come here).
    void TakeEvent(const alarms::AlarmEvent& event);

  signals:
    /// The count of unacknowledged alarms changed: the new StatusText.
    void statusChanged(const QString& text);

  private:
    /// Takes what the relay gathered.
    void TakeRelayed();
    void Reset();
    void LinkEnded();
    void Show();

    ChannelRows& m_rows;
    QWidget* m_parentWindow;
    std::unique_ptr<alarms::AlarmSink> m_sink;
    AlarmRelay m_relay;
    std::unique_ptr<alarms::AlarmBoard> m_board;
    alarms::SessionAlarmHistory m_sessionHistory;
    alarms::AlarmHistory* m_history = &m_sessionHistory;
    ArchiveRecorder* m_archive = nullptr;
    QPointer<AlarmWindow> m_window;
    QTimer m_shelfTimer;  ///< ends shelvings that ran out
    QTimer m_showSoon;    ///< shows a burst of events once
    QTimer m_logSoon;     ///< searches the log again after events
    QString m_status;
};

}  // namespace sorvane::ui
