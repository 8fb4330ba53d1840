// The window's archiving.
#include "ui/archive_recorder.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "alarms/alarm_archiving.h"
#include "archive/archive_sink.h"
#include "archive/postgres_archive.h"
#include "ui/app_identity.h"

namespace sorvane::ui {
namespace {

const char* const kEnabledKey = "archive/enabled";
const char* const kLocationKey = "archive/location";
const char* const kDefaultFileName = "archive.sqlite";
/// How long the archive is given to finish when archiving is turned off or
/// the window closes; a stuck one is left to end on its own.
constexpr std::chrono::milliseconds kFinishDeadline{2000};

QString DefaultLocation() {
    return QDir(UserDataFolder()).filePath(QString::fromLatin1(kDefaultFileName));
}

/// Opens the archive at `location` for writing. A new archive in the data
/// folder needs that folder first; the folder of an archive the user named
/// is never made, since it may be a disk that is not mounted yet.
archive::Result<std::unique_ptr<archive::ArchiveFeed>> OpenFeed(const QString& location,
                                                                bool isDefault) {
    if (isDefault) QDir().mkpath(QFileInfo(location).absolutePath());
    return archive::ArchiveFeed::Open(QFile::encodeName(location).toStdString());
}

}  // namespace

/// The alarm sink's listener for as long as the window lives; it hands the
/// events to the archive's thread of the moment, none while archiving is off.
/// An event of a batch may wait for room with the archive; an acknowledgement
/// made meanwhile does not wait for it (the target is safe to use from both).
class ArchiveRecorder::AlarmRoute final : public alarms::AlarmListener {
  public:
    void OnAlarm(const alarms::AlarmEvent& event) override {
        std::shared_lock lock(m_mutex);
        if (m_target) m_target->OnAlarm(event);
    }
    void Acknowledge(const alarms::Acknowledgement& acknowledgement) {
        std::shared_lock lock(m_mutex);
        if (m_target) m_target->Acknowledge(acknowledgement);
    }
    /// Changes the target; returns the old one (its count of dropped events).
    /// An event waiting for room must have been let go first.
    std::unique_ptr<alarms::AlarmArchiving> Set(std::unique_ptr<alarms::AlarmArchiving> target) {
        std::unique_lock lock(m_mutex);
        std::swap(m_target, target);
        return target;
    }

  private:
    std::shared_mutex m_mutex;
    std::unique_ptr<alarms::AlarmArchiving> m_target;
};

ArchiveRecorder::ArchiveRecorder(QMenu* fileMenu, QWidget* dialogParent)
    : m_dialogParent(dialogParent), m_alarmRoute(std::make_unique<AlarmRoute>()) {
    m_toggle = fileMenu->addAction(QStringLiteral("Archive Records"));
    m_toggle->setObjectName(QStringLiteral("MenuFileArchive"));
    m_toggle->setCheckable(true);
    m_toggle->setChecked(QSettings().value(QString::fromLatin1(kEnabledKey), true).toBool());
    connect(m_toggle, &QAction::toggled, this, &ArchiveRecorder::onToggled);
    fileMenu
        ->addAction(QStringLiteral("Archive Location..."), this, &ArchiveRecorder::onChooseLocation)
        ->setObjectName(QStringLiteral("MenuFileArchiveLocation"));
}

ArchiveRecorder::~ArchiveRecorder() {
    // The window is going: the archive gets its deadline, and nobody is told.
    blockSignals(true);
    if (m_board) m_board->SetWake(nullptr);
    Drop();
}

QString ArchiveRecorder::Location() const {
    const QString chosen = QSettings().value(QString::fromLatin1(kLocationKey)).toString();
    if (!chosen.isEmpty()) return chosen;
    if (!m_configured.isEmpty()) return m_configured;
    return DefaultLocation();
}

bool ArchiveRecorder::Enabled() const { return m_toggle->isChecked(); }

engine::Sink& ArchiveRecorder::SinkFor(bool live) {
    m_live = live;
    if (m_thread && m_openedAt != Location()) Drop();  // the location changed since
    EnsureThread();
    if (m_thread) {
        m_thread->SetWhenFull(live ? engine::SinkThread::WhenFull::Drop
                                   : engine::SinkThread::WhenFull::Wait);
    }
    return m_switch;
}

void ArchiveRecorder::EnsureThread() {
    if (m_thread || !Enabled()) return;
    m_openedAt = Location();
    m_board = std::make_shared<engine::NoticeBoard>();
    m_board->SetWake([this] {
        QMetaObject::invokeMethod(this, &ArchiveRecorder::TakeNotices, Qt::QueuedConnection);
    });
    const bool isDefault = m_openedAt == DefaultLocation();
    m_sink = std::make_shared<archive::ArchiveSink>(
        [location = m_openedAt, isDefault] { return OpenFeed(location, isDefault); }, m_board);
    m_thread = std::make_unique<engine::SinkThread>(
        m_sink, m_live ? engine::SinkThread::WhenFull::Drop : engine::SinkThread::WhenFull::Wait);
    m_switch.Set(m_thread.get());
    m_alarmRoute->Set(std::make_unique<alarms::AlarmArchiving>(*m_thread, m_sink));
}

alarms::AlarmListener& ArchiveRecorder::AlarmEvents() { return *m_alarmRoute; }

void ArchiveRecorder::Acknowledge(const alarms::Acknowledgement& acknowledgement) {
    m_alarmRoute->Acknowledge(acknowledgement);
}

void ArchiveRecorder::LetGo() {
    if (m_thread) m_thread->SetWhenFull(engine::SinkThread::WhenFull::Drop);
}

void ArchiveRecorder::TellUnarchived() {
    if (!m_thread) return;
    const std::uint64_t dropped = m_thread->Dropped();
    if (dropped == m_droppedTold) return;
    const std::uint64_t count = dropped - std::exchange(m_droppedTold, dropped);
    emit archiveStatus(
        QString::fromStdString(archive::UnarchivedText(count, "could not keep up", m_live)));
}

void ArchiveRecorder::Drop() {
    if (!m_thread) return;
    // A batch waiting for room is let go before the switch is taken.
    LetGo();
    const auto alarmEvents = m_alarmRoute->Set(nullptr);
    m_switch.Set(nullptr);
    const engine::SinkThread::Ending ending = m_thread->Finish(kFinishDeadline);
    TellUnarchived();
    if (!ending.finished && ending.unhandled > 0)
        emit archiveStatus(QString::fromStdString(
            archive::UnarchivedText(ending.unhandled, "did not answer in time", m_live)));
    m_thread.reset();
    m_droppedTold = 0;
    m_sink.reset();
    TakeNotices();
    if (alarmEvents && alarmEvents->Dropped() > 0) {
        emit archiveStatus(QString::number(alarmEvents->Dropped()) +
                           QStringLiteral(" alarm events are not archived: the archive could "
                                          "not keep up"));
    }
    if (m_board) m_board->SetWake(nullptr);
    m_board.reset();
    m_named = false;
}

bool ArchiveRecorder::WaitUntilIdle(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    bool idle = !m_thread || m_thread->Drain(std::chrono::milliseconds(timeoutMs));
    // What it told on the way is taken too.
    QCoreApplication::processEvents();
    return idle && !deadline.hasExpired();
}

void ArchiveRecorder::TakeNotices() {
    if (!m_board) return;
    for (const engine::Notice& notice : m_board->TakeAll()) {
        switch (notice.kind) {
            case engine::Notice::Kind::Committed:
                emit liveRecordsCommitted();
                break;
            case engine::Notice::Kind::Opened:
                break;
            case engine::Notice::Kind::Info:
                // The end of a batch names the archive once; after that only
                // what went wrong is worth the room.
                if (m_live || !m_named) emit archiveStatus(QString::fromStdString(notice.text));
                if (!m_live) m_named = true;
                break;
            case engine::Notice::Kind::Problem:
                emit archiveStatus(QString::fromStdString(notice.text));
                break;
        }
    }
}

void ArchiveRecorder::onToggled(bool on) {
    QSettings().setValue(QString::fromLatin1(kEnabledKey), on);
    if (on) {
        EnsureThread();
        return;
    }
    Drop();  // the user stopped archiving: what was handed over goes in, nothing after
}

void ArchiveRecorder::onChooseLocation() {
    bool accepted = false;
    const QString text =
        QInputDialog::getText(
            m_dialogParent, QStringLiteral("Archive Location"),
            QStringLiteral("SQLite file, postgresql:// URL or service=NAME (empty: %1):")
                .arg(m_configured.isEmpty() ? DefaultLocation() : m_configured),
            QLineEdit::Normal, QSettings().value(QString::fromLatin1(kLocationKey)).toString(),
            &accepted)
            .trimmed();
    if (!accepted) return;
    const std::string location = text.toStdString();
    if (archive::IsPostgresLocation(location) && archive::MayHoldPassword(location)) {
        QMessageBox::warning(m_dialogParent, QStringLiteral("Archive Location"),
                             QStringLiteral("A password is never kept in the settings; put it "
                                            "in ~/.pgpass or a service file."));
        return;
    }
    QSettings().setValue(QString::fromLatin1(kLocationKey), text);
    // The records that follow (of a running link too) go into the new archive.
    const bool running = m_thread != nullptr;
    Drop();
    if (running) EnsureThread();
}

}  // namespace sorvane::ui
