// Copies an SQLite file's write-ahead log back into the file on a thread and
// a connection of its own. A copy of tens of megabytes, with its syncs, takes
// a good part of a second: done by the connection that commits, it would hold
// up everything that waits for that commit.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace sorvane::share {

class WalCheckpointer {
  public:
    explicit WalCheckpointer(std::filesystem::path path);
    /// Cuts short a copy under way (the next one goes on from where it
    /// stopped) and ends the thread.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    /// The log has grown: copy what it holds, without waiting for readers or
    /// writers of the file. The thread starts at the first call.
    void Ask();
    /// Copies made so far, whole or in part.
    int Copies() const;

  private:
    void Run();

    const std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_asked = false;
    bool m_stop = false;
    int m_copies = 0;
    sqlite3* m_db = nullptr;  ///< the thread's own connection, while it is open
    std::thread m_thread;
};

}  // namespace sorvane::share
