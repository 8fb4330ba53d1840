// The Alarms window's log, read from the archive on a thread of its own.
#include "ui/alarms/alarm_log_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <memory>

#include "alarms/alarm_archiving.h"
#include "archive/archive.h"

namespace sorvane::ui {

/// Keeps the archive open between searches of the same location; opens it
/// again after a failure or for another location.
class AlarmLogReader::Worker : public QObject {
  public:
    /// The events of `query`, or why there are none.
    std::variant<std::vector<alarms::LoggedAlarm>, QString> Read(const QString& location,
                                                                 const alarms::AlarmQuery& query) {
        // A query that cannot be turned into an archive query is answered with its reason before
        // any archive is opened.
        auto asked = alarms::ArchiveQueryOf(query);
        if (const auto* reason = std::get_if<std::string>(&asked)) {
            return QString::fromStdString(*reason);
        }
        // The connection is reopened only when there is none or the location changed. The old one
        // is released before the new one opens.
        if (!m_archive || location != m_location) {
            m_archive.reset();
            auto opened = archive::OpenArchive(QFile::encodeName(location).toStdString(),
                                               archive::OpenMode::Read);
            if (const auto* error = std::get_if<archive::ArchiveError>(&opened)) {
                return QString::fromStdString(error->message);
            }
            m_archive = std::move(std::get<std::unique_ptr<archive::Archive>>(opened));
            m_location = location;
        }
        auto events = m_archive->AlarmEvents(std::get<archive::AlarmEventQuery>(asked));
        if (const auto* error = std::get_if<archive::ArchiveError>(&events)) {
            // After a failed read the archive is dropped, so the next search opens it afresh.
            m_archive.reset();
            return QString::fromStdString(error->message);
        }
        std::vector<alarms::LoggedAlarm> logged;
        for (const auto& archived : std::get<std::vector<archive::ArchivedAlarmEvent>>(events)) {
            logged.push_back(alarms::LoggedOf(archived));
        }
        return logged;
    }

  private:
    std::unique_ptr<archive::Archive> m_archive;
    QString m_location;
};

// The worker has no parent so it can be moved to the thread; it is deleted on that thread once the
// thread finishes.
AlarmLogReader::AlarmLogReader(QObject* parent) : QObject(parent), m_worker(new Worker) {
    m_thread.setObjectName(QStringLiteral("AlarmLogReader"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

// quit lets the thread's event loop end after the Read under way, and wait blocks until it has.
AlarmLogReader::~AlarmLogReader() {
    m_thread.quit();
    m_thread.wait();
}

void AlarmLogReader::Find(const QString& location, const alarms::AlarmQuery& query) {
    // Each search gets a number one higher than the last; m_latest always holds the newest.
    const int search = ++*m_latest;
    // The reader may be destroyed before the answer arrives; the QPointer then reads null and the
    // answer is dropped.
    QPointer<AlarmLogReader> self(this);
    Worker* worker = m_worker;
    // The functor is queued to m_worker, so it runs on m_thread in the order the searches were
    // asked.
    QMetaObject::invokeMethod(
        m_worker,
        [self, worker, latest = m_latest, search, location, query] {
            // A search overtaken by a newer one before it began is not read at all.
            if (search != latest->load()) return;
            auto answer = worker->Read(location, query);
            // The answer is queued to the application object, so the signals are emitted on that
            // object's thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, latest, search, answer = std::move(answer)] {
                    // With searches 1 and 2 asked quickly, 1 is skipped before reading if 2 was
                    // already numbered. If 1 was already reading, its answer is dropped here.
                    if (!self || search != latest->load()) return;
                    if (const auto* reason = std::get_if<QString>(&answer)) {
                        emit self->failed(*reason);
                    } else {
                        emit self->found(std::get<std::vector<alarms::LoggedAlarm>>(answer));
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace sorvane::ui
