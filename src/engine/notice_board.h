// What a sink on a thread of its own has to tell: messages for the status
// line or standard error, pinned up from the sink's thread and taken down by
// the front end on its own. The board outlives either side (it is shared), so
// a sink whose thread was given up at the end of a session can still pin
// notices without harm, and nobody is woken after the front end left.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sorvane::engine {

struct Notice {
    enum class Kind {
        Info,       ///< worth telling: "archive X: 92 records added"
        Problem,    ///< something was not done: the run did not do all it was asked
        Committed,  ///< records are durable in a store: views of it can grow (no text)
        Opened,     ///< a store is open for a live link: its name is the text
    };
    Kind kind = Kind::Info;
    std::string text;
};

class NoticeBoard {
  public:
    /// Pins a notice and wakes the front end. Any thread.
    void Pin(Notice notice);
    /// Takes every notice pinned since the last call, in order. Any thread.
    std::vector<Notice> TakeAll();
    /// Called (on the pinning thread, with the board locked) after each Pin,
    /// to post an event to the front end's loop; it must not take notices
    /// itself. An empty function stops the waking: once SetWake returns, the
    /// old function runs no more.
    void SetWake(std::function<void()> wake);
    /// True once a Problem was pinned.
    bool AnyProblem() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<Notice> m_notices;
    std::function<void()> m_wake;
    bool m_problem = false;
};

}  // namespace sorvane::engine
