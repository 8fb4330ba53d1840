// A sink on a thread of its own.
#include "engine/sink_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <variant>

namespace sorvane::engine {
namespace {

// Each call to the sink is queued as one of these, holding its arguments by value so the sink's
// thread can make the call after the caller has returned.
struct BeginRunCall {};
struct BeginSourceCall {
    Source source;
};
struct RecordCall {
    ingest::HkReception reception;
};
struct EndBlockCall {};
struct TickCall {
    std::chrono::system_clock::time_point now;
};
struct EndSourceCall {
    bool complete;
};
struct EndRunCall {};
struct JobCall {
    std::function<void()> job;
};

using Call = std::variant<BeginRunCall, BeginSourceCall, RecordCall, EndBlockCall, TickCall,
                          EndSourceCall, EndRunCall, JobCall>;

}  // namespace

// Held by shared_ptr by both the SinkThread and its thread, so a detached thread keeps it alive;
// the fields from mutex down are guarded by mutex, and so is whenFull.
struct SinkThread::Shared {
    std::shared_ptr<Sink> inner;
    WhenFull whenFull;
    std::size_t capacity;

    mutable std::mutex mutex;
    std::condition_variable wake;     ///< the thread: calls queued, or stopping
    std::condition_variable settled;  ///< callers: room, drained, or the thread ended
    std::deque<Call> calls;
    // Counted apart from the queue because only records and jobs count against capacity; marks
    // never do.
    std::size_t records = 0;  ///< records in `calls`
    std::size_t jobs = 0;     ///< JobCalls in `calls`
    // Needed by Drain: an empty queue alone does not mean the last call has been handled.
    bool busy = false;        ///< the thread is handling a call
    bool stopping = false;
    bool done = false;
    std::uint64_t dropped = 0;

    void Run();
    void Handle(Call& call);
};

void SinkThread::Shared::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        // Calls still queued when stopping is set are handled first, so the loop ends only with an
        // empty queue.
        wake.wait(lock, [this] { return stopping || !calls.empty(); });
        if (calls.empty()) break;  // stopping, and all is handled
        Call call = std::move(calls.front());
        calls.pop_front();
        if (std::holds_alternative<RecordCall>(call)) --records;
        if (std::holds_alternative<JobCall>(call)) --jobs;
        busy = true;
        // Notified as soon as the call leaves the queue, before it is handled, so a caller waiting
        // for room can queue while this call runs.
        settled.notify_all();  // room for a waiting caller
        // The sink runs without the lock, so callers can keep queuing while it works.
        lock.unlock();
        Handle(call);
        lock.lock();
        busy = false;
        settled.notify_all();
    }
    // Set under the lock; Finish waits for it, and callers blocked in MakeRoom give up on seeing
    // it.
    done = true;
    settled.notify_all();
}

void SinkThread::Shared::Handle(Call& call) {
    // A sink that throws (out of memory, say) loses that call, not the thread.
    try {
        std::visit(
            [this](auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, BeginRunCall>) inner->BeginRun();
                if constexpr (std::is_same_v<T, BeginSourceCall>) inner->BeginSource(c.source);
                if constexpr (std::is_same_v<T, RecordCall>) inner->OnRecord(c.reception);
                if constexpr (std::is_same_v<T, EndBlockCall>) inner->EndBlock();
                if constexpr (std::is_same_v<T, TickCall>) inner->Tick(c.now);
                if constexpr (std::is_same_v<T, EndSourceCall>) inner->EndSource(c.complete);
                if constexpr (std::is_same_v<T, EndRunCall>) inner->EndRun();
                if constexpr (std::is_same_v<T, JobCall>) c.job();
            },
            call);
    } catch (...) {
    }
}

SinkThread::SinkThread(std::shared_ptr<Sink> inner, WhenFull whenFull, std::size_t capacity)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->inner = std::move(inner);
    m_shared->whenFull = whenFull;
    // A capacity of 0 is taken as 1, so a queue can hold at least one record or job.
    m_shared->capacity = capacity < 1 ? 1 : capacity;
    // The thread captures its own copy of the shared_ptr, so Shared and the inner sink live on if
    // the thread is detached.
    m_thread = std::thread([shared = m_shared] { shared->Run(); });
}

SinkThread::~SinkThread() { Finish(); }

bool SinkThread::NeedsValues() const { return m_shared->inner->NeedsValues(); }

namespace {

/// Queues a call that is no record: never dropped, and a block end or a tick
/// right after another of its kind is the same news.
template <class T>
void QueueMark(std::mutex& mutex, std::deque<Call>& calls, std::condition_variable& wake,
               bool stopping, T call) {
    {
        std::lock_guard lock(mutex);
        // stopping is the caller's m_finished, so marks queued after Finish are dropped without a
        // word.
        if (stopping) return;
        // For example, a queue ending in EndBlock takes another EndBlock as no new entry, and a
        // Tick after a Tick keeps only the later time.
        if constexpr (std::is_same_v<T, EndBlockCall> || std::is_same_v<T, TickCall>) {
            if (!calls.empty() && std::holds_alternative<T>(calls.back())) {
                calls.back() = std::move(call);
                return;
            }
        }
        // Marks ignore capacity, so they neither wait nor get dropped.
        calls.push_back(std::move(call));
    }
    wake.notify_one();
}

}  // namespace

void SinkThread::BeginRun() {
    QueueMark(m_shared->mutex, m_shared->calls, m_shared->wake, m_finished, BeginRunCall{});
}

void SinkThread::BeginSource(const Source& source) {
    QueueMark(m_shared->mutex, m_shared->calls, m_shared->wake, m_finished,
              BeginSourceCall{source});
}

namespace {

/// Waits for room in the queue as `whenFull` says; false when there is none.
/// `queued` tells how many records and jobs the queue holds.
template <class Queued>
bool MakeRoom(std::unique_lock<std::mutex>& lock, std::condition_variable& settled, Queued queued,
              std::size_t capacity, const SinkThread::WhenFull& whenFull, const bool& done) {
    // With capacity 3 and two records plus one job queued, queued() is 3: Drop refuses at once,
    // while Block waits until the thread takes a call, the thread ends, or SetWhenFull switches to
    // Drop.
    if (queued() < capacity) return true;
    if (whenFull == SinkThread::WhenFull::Drop) return false;
    settled.wait(lock, [&] {
        return queued() < capacity || done || whenFull == SinkThread::WhenFull::Drop;
    });
    // False when the thread has ended, or when the mode became Drop while the queue was still
    // full.
    return !done && queued() < capacity;
}

}  // namespace

void SinkThread::OnRecord(const ingest::HkReception& reception) {
    if (m_finished) return;
    Shared& s = *m_shared;
    const auto queued = [&s] { return s.records + s.jobs; };
    {
        std::unique_lock lock(s.mutex);
        if (!MakeRoom(lock, s.settled, queued, s.capacity, s.whenFull, s.done)) {
            // A refusal because the thread has ended is not counted as a drop; only refusals while
            // it runs are.
            if (!s.done) ++s.dropped;
            return;
        }
        s.calls.push_back(RecordCall{reception});
        ++s.records;
    }
    s.wake.notify_one();
}

bool SinkThread::Post(std::function<void()> job) {
    // A job counts against capacity like a record and follows the same full-queue rule; false
    // means it was not queued.
    if (m_finished) return false;
    Shared& s = *m_shared;
    const auto queued = [&s] { return s.records + s.jobs; };
    {
        std::unique_lock lock(s.mutex);
        if (!MakeRoom(lock, s.settled, queued, s.capacity, s.whenFull, s.done)) return false;
        s.calls.push_back(JobCall{std::move(job)});
        ++s.jobs;
    }
    s.wake.notify_one();
    return true;
}

// Ignores capacity: it never waits or drops, so the queue can grow past capacity.
void SinkThread::PostAlways(std::function<void()> job) {
    if (m_finished) return;
    Shared& s = *m_shared;
    {
        std::lock_guard lock(s.mutex);
        s.calls.push_back(JobCall{std::move(job)});
        ++s.jobs;
    }
    s.wake.notify_one();
}

void SinkThread::EndBlock() {
    QueueMark(m_shared->mutex, m_shared->calls, m_shared->wake, m_finished, EndBlockCall{});
}

void SinkThread::Tick(std::chrono::system_clock::time_point now) {
    QueueMark(m_shared->mutex, m_shared->calls, m_shared->wake, m_finished, TickCall{now});
}

void SinkThread::EndSource(bool complete) {
    QueueMark(m_shared->mutex, m_shared->calls, m_shared->wake, m_finished,
              EndSourceCall{complete});
}

void SinkThread::EndRun() {
    QueueMark(m_shared->mutex, m_shared->calls, m_shared->wake, m_finished, EndRunCall{});
}

void SinkThread::SetWhenFull(WhenFull whenFull) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->whenFull = whenFull;
    }
    // Wakes every caller blocked in MakeRoom, so that a switch to Drop lets them give up at once.
    m_shared->settled.notify_all();
}

// True once the queue is empty and no call is being handled, or once the thread has ended; false
// on timeout. Callers may keep queuing meanwhile.
bool SinkThread::Drain(std::chrono::milliseconds timeout) {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    return s.settled.wait_for(lock, timeout,
                              [&s] { return s.done || (s.calls.empty() && !s.busy); });
}

SinkThread::Ending SinkThread::Finish(std::optional<std::chrono::milliseconds> timeout) {
    // A second call returns a default Ending at once.
    if (m_finished) return {};
    m_finished = true;
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    // The thread still handles all that is queued before it ends, so Finish waits for the whole
    // queue, not only the call in hand.
    s.stopping = true;
    s.wake.notify_one();
    const auto ended = [&s] { return s.done; };
    // Without a timeout this waits for as long as the sink takes.
    const bool done =
        timeout ? s.settled.wait_for(lock, *timeout, ended) : (s.settled.wait(lock, ended), true);
    Ending ending;
    if (done) {
        lock.unlock();
        m_thread.join();
        return ending;
    }
    // Reports only the records and jobs still queued; marks left in the queue are not counted.
    ending.finished = false;
    ending.unhandled = s.records;
    ending.unhandledJobs = s.jobs;
    lock.unlock();
    // The sink is stuck; its thread keeps `s` and the sink alive until it returns.
    m_thread.detach();
    return ending;
}

std::uint64_t SinkThread::Dropped() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->dropped;
}

std::size_t SinkThread::Queued() const {
    std::lock_guard lock(m_shared->mutex);
    // Counts queued records only, not jobs or marks.
    return m_shared->records;
}

}  // namespace sorvane::engine
