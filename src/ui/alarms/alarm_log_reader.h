// The Alarms window's log from the archive: each search is read on a thread
// of the reader's own, with a connection opened for reading only (so a user
// who may only read the archive can search it), and never on the window's
// thread. A newer search makes the answer of an older one unwanted: it is
// dropped when it comes.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

#include "alarms/alarm_history.h"

namespace sorvane::ui {

class AlarmLogReader : public QObject {
    Q_OBJECT

  public:
    explicit AlarmLogReader(QObject* parent = nullptr);
    /// Waits for a search under way to end.
    ~AlarmLogReader() override;

    /// Reads the events of `query` from the archive at `location` (a path
    /// or a PostgreSQL location); the answer comes as found or failed, on
    /// the thread this reader lives in.
    void Find(const QString& location, const alarms::AlarmQuery& query);

  signals:
    /// The events of the latest search, in time order.
    void found(const std::vector<sorvane::alarms::LoggedAlarm>& events);
    /// Why the latest search could not be answered.
    void failed(const QString& reason);

  private:
    class Worker;
    QThread m_thread;
    Worker* m_worker = nullptr;  ///< lives on m_thread
    /// The number of the latest search, read on both threads.
    std::shared_ptr<std::atomic<int>> m_latest = std::make_shared<std::atomic<int>>(0);
};

}  // namespace sorvane::ui
