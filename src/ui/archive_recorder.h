// The window's archiving: every record of the captures it reads and of its
// live links goes into the archive, on a thread of its own (so connecting,
// committing and reconnecting never hold up the window or the reading), one
// transaction per file or once a second. The "File" menu's toggle turns it on
// or off (remembered between runs) and its "Archive Location..." names the
// archive; without one it is conf.ini's ARCHIVE, else "archive.sqlite" in the
// user's data folder. What the archive tells (failures, files that could not
// be archived, a live link's archive away and back) reaches the status line
// through archiveStatus; decoding never stops for it.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "engine/notice_board.h"
#include "engine/sink_switch.h"
#include "engine/sink_thread.h"

class QAction;
class QMenu;
class QWidget;

namespace sorvane::archive {
class ArchiveSink;
}
namespace sorvane::alarms {
class AlarmListener;
struct Acknowledgement;
}  // namespace sorvane::alarms

namespace sorvane::ui {

class ArchiveRecorder : public QObject {
    Q_OBJECT

  public:
    /// Adds the toggle and the location command at the end of `fileMenu`.
    ArchiveRecorder(QMenu* fileMenu, QWidget* dialogParent);
    ~ArchiveRecorder() override;

    /// The archive conf.ini names (its ARCHIVE key); empty for none.
    void SetConfiguredLocation(const QString& location) { m_configured = location; }
    /// Where records go: the chosen location, else conf.ini's, else the default.
    QString Location() const;
    bool Enabled() const;

    /// The archive's place in a pipeline that is about to run, for as long as
    /// the window lives; calls may come from any one thread at a time. A
    /// batch (`live` false) waits for the archive when it falls behind; a
    /// live link never waits, and records that find no room are told.
    engine::Sink& SinkFor(bool live);

    /// Where the alarm events go to be archived behind the records that
    /// raised them (called on the thread that decodes): add it to the alarm
    /// sink. Events while archiving is off are not archived, as records are not.
    alarms::AlarmListener& AlarmEvents();
    /// Keeps an acknowledgement made in the Alarms window with its archived
    /// events, behind the events handed over so far; nothing while archiving
    /// is off. liveRecordsCommitted follows once it is stored.
    void Acknowledge(const alarms::Acknowledgement& acknowledgement);

    /// Lets go of a batch that waits for room with the archive (the batch is
    /// being cancelled, or the window closes): what then finds no room is
    /// counted, and told by TellUnarchived. The next batch waits again.
    void LetGo();
    /// Tells the records that found no room with the archive since last told
    /// (at the end of a batch or a link).
    void TellUnarchived();

    /// Waits until the archive has taken everything handed to it, at most
    /// `timeoutMs`; true when it has (tests).
    bool WaitUntilIdle(int timeoutMs);

  signals:
    /// Records were committed, or acknowledgements stored: a trend can grow,
    /// the alarm log may have more.
    void liveRecordsCommitted();
    /// Something to tell in the status line: the archive's name after its
    /// first batch, why a file or the archive failed, archiving paused or
    /// resumed, records left unarchived at the end of a link.
    void archiveStatus(const QString& text);

  private slots:
    void onToggled(bool on);
    void onChooseLocation();

  private:
    /// Starts the archive's thread when archiving is on and none runs.
    void EnsureThread();
    /// Ends the archive's thread; a stuck archive is left to end alone.
    void Drop();
    /// Takes what the archive told (on the window's thread).
    void TakeNotices();

    QWidget* m_dialogParent;
    QAction* m_toggle = nullptr;
    QString m_configured;
    engine::SinkSwitch m_switch;  ///< what the pipelines hold; leads to m_thread or nowhere
    std::shared_ptr<engine::NoticeBoard> m_board;
    std::shared_ptr<archive::ArchiveSink> m_sink;
    std::unique_ptr<engine::SinkThread> m_thread;
    bool m_named = false;  ///< the status line named the archive already
    bool m_live = false;   ///< the running pipeline is a live link's
    std::uint64_t m_droppedTold = 0;  ///< of m_thread's dropped records, those told
    QString m_openedAt;    ///< the location the thread writes to
    class AlarmRoute;
    std::unique_ptr<AlarmRoute> m_alarmRoute;  ///< the alarm events' way to m_thread
};

}  // namespace sorvane::ui
