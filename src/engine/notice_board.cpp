// The notice board of the sinks that run on threads of their own.
#include "engine/notice_board.h"

#include <utility>

namespace sorvane::engine {

void NoticeBoard::Pin(Notice notice) {
    std::unique_lock lock(m_mutex);
    if (notice.kind == Notice::Kind::Problem) m_problem = true;
    m_notices.push_back(std::move(notice));
    // Woken under the lock, so SetWake(nullptr) returning means no wake runs
    // any longer.
    if (m_wake) m_wake();
}

std::vector<Notice> NoticeBoard::TakeAll() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_notices, {});
}

void NoticeBoard::SetWake(std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

bool NoticeBoard::AnyProblem() const {
    std::lock_guard lock(m_mutex);
    return m_problem;
}

}  // namespace sorvane::engine
