// The write-ahead log's copier.
#include "share/wal_checkpointer.h"

#include <sqlite3.h>

namespace sorvane::share {

WalCheckpointer::WalCheckpointer(std::filesystem::path path) : m_path(std::move(path)) {}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // The interrupt is issued under the mutex, and Run clears m_db under the same mutex before
        // closing, so the handle is still open here. The interrupt cuts short a running copy, so
        // the join below does not wait for it.
        if (m_db) sqlite3_interrupt(m_db);
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void WalCheckpointer::Ask() {
    {
        std::lock_guard lock(m_mutex);
        // Several Asks made before the thread wakes are served by a single copy.
        m_asked = true;
        // The thread is started at the first Ask and never again.
        if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
}

int WalCheckpointer::Copies() const {
    std::lock_guard lock(m_mutex);
    return m_copies;
}

void WalCheckpointer::Run() {
    sqlite3* db = nullptr;
    // This is a separate connection used only by this thread, hence NOMUTEX.
    if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // The committing connection copies the log itself when it grows far
        // beyond its bound.
        sqlite3_close_v2(db);
        return;
    }
    // Closing this connection does no copy of its own.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A connection finds the log at its first read.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    std::unique_lock lock(m_mutex);
    m_db = db;
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || m_asked; });
        if (m_stop) break;
        m_asked = false;
        // The copy runs without the lock, so Ask and Copies are not held up by it.
        lock.unlock();
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        // Counts attempts; the checkpoint's result is not checked.
        ++m_copies;
    }
    m_db = nullptr;
    lock.unlock();
    sqlite3_close_v2(db);
}

}  // namespace sorvane::share
