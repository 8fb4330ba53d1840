// A sink on a thread of its own: calls arrive in order, a batch waits for a
// slow sink and loses nothing, a live link never waits and counts what found
// no room, and a stuck sink is given up at the deadline.
#include "engine/sink_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/notice_board.h"
#include "engine/pipeline.h"

namespace sorvane::engine {
namespace {

using namespace std::chrono_literals;

// Journal notes only the position, so each record is told apart by the number given here.
ingest::HkReception Reception(std::int64_t position) {
    ingest::HkReception reception;
    reception.record.type = 1;
    reception.record.position = position;
    reception.rxTimestamp = "2026-12-13 04:21:33";
    return reception;
}

/// Notes every call; each record can be made to wait until the test opens a gate.
class Journal final : public Sink {
  public:
    void BeginRun() override { Note("run"); }
    void BeginSource(const Source& source) override { Note("source " + source.name); }
    // The counter is raised and waiters are woken before the gate wait, so WaitForHeldRecord sees
    // the record. The wait releases the mutex, so Open and Calls still run while this sink thread
    // blocks.
    void OnRecord(const ingest::HkReception& reception) override {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_waiting;
        m_calls.push_back("record " + std::to_string(reception.record.position));
    }
    void EndBlock() override { Note("block"); }
    void Tick(std::chrono::system_clock::time_point) override { Note("tick"); }
    void EndSource(bool complete) override { Note(complete ? "end" : "cut"); }
    void EndRun() override { Note("end run"); }

    // Nothing is woken here, because closing releases no waiter.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    /// Waits until a record is held at the closed gate.
    void WaitForHeldRecord() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting > 0; });
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

  private:
    void Note(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Starts open, so records pass until a test calls Close.
    bool m_open = true;
    int m_waiting = 0;
    std::vector<std::string> m_calls;
};

// With the gate closed, record 1 stays inside the sink and every later call queues behind it. The
// doubled EndBlock and Tick calls must each reach the sink once.
TEST(SinkThread, CallsArriveInOrderAndRepeatedMarksAreOne) {
    auto journal = std::make_shared<Journal>();
    SinkThread thread(journal, SinkThread::WhenFull::Wait);
    Pipeline pipeline;
    pipeline.Add(thread);
    journal->Close();  // everything queues behind the first record
    pipeline.BeginRun();
    pipeline.BeginSource({Source::Kind::Live, "127.0.0.1:8001"});
    pipeline.OnRecord(Reception(1));
    // Waiting here makes sure record 1 is inside the sink before record 2 is sent, so record 2
    // queues whatever the timing.
    journal->WaitForHeldRecord();
    pipeline.OnRecord(Reception(2));
    pipeline.EndBlock();
    pipeline.EndBlock();
    pipeline.Tick(std::chrono::system_clock::now());
    pipeline.Tick(std::chrono::system_clock::now());
    pipeline.EndSource(true);
    pipeline.EndRun();
    // The test expects a count of 1 here, while record 1 is still held at the gate.
    EXPECT_EQ(thread.Queued(), 1u);
    journal->Open();
    // With no deadline, Finish returns only after every queued call has been handled.
    EXPECT_TRUE(thread.Finish().finished);
    EXPECT_EQ(journal->Calls(),
              (std::vector<std::string>{"run", "source 127.0.0.1:8001", "record 1", "record 2",
                                        "block", "tick", "end", "end run"}));
}

// The queue holds 4. Record 1 is held in the sink and records 2 to 5 fill the queue, so the call
// for record 6 waits. The reader then stays near 5 given records, and the bound of 6 leaves a
// margin of one.
TEST(SinkThread, ABatchWaitsForRoomAndLosesNothing) {
    auto journal = std::make_shared<Journal>();
    SinkThread thread(journal, SinkThread::WhenFull::Wait, 4);
    journal->Close();
    std::atomic<int> given{0};
    std::thread reader([&] {
        for (int i = 1; i <= 50; ++i) {
            thread.OnRecord(Reception(i));
            given = i;
        }
    });
    journal->WaitForHeldRecord();
    // This gives the reader time to run ahead if OnRecord did not wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(given.load(), 6) << "the reader waits while the queue is full";
    journal->Open();
    reader.join();
    // Drain must handle all 50 records within the deadline, with none dropped.
    EXPECT_TRUE(thread.Drain(10s));
    EXPECT_EQ(thread.Dropped(), 0u);
    EXPECT_EQ(journal->Calls().size(), 50u);
    EXPECT_EQ(journal->Calls().back(), "record 50");
}

// The queue holds 4. Record 1 is held and records 2 to 5 fill the queue, so records 6 to 20 are
// dropped: 15 in all.
TEST(SinkThread, ALiveLinkNeverWaitsAndCountsWhatFoundNoRoom) {
    auto journal = std::make_shared<Journal>();
    SinkThread thread(journal, SinkThread::WhenFull::Drop, 4);
    journal->Close();
    thread.OnRecord(Reception(1));
    journal->WaitForHeldRecord();
    for (int i = 2; i <= 20; ++i) thread.OnRecord(Reception(i));  // returns at once
    thread.EndBlock();                                            // marks are never dropped
    EXPECT_EQ(thread.Dropped(), 15u);
    journal->Open();
    EXPECT_TRUE(thread.Finish().finished);
    EXPECT_EQ(journal->Calls(), (std::vector<std::string>{"record 1", "record 2", "record 3",
                                                          "record 4", "record 5", "block"}));
}

// Record 1 is held and records 2 and 3 are queued. Finish gives up after 200 ms and reports those
// 2 as unhandled, well inside the 2 s bound.
TEST(SinkThread, AStuckSinkIsGivenUpAtTheDeadlineAndEndsAlone) {
    auto journal = std::make_shared<Journal>();
    auto thread = std::make_unique<SinkThread>(journal, SinkThread::WhenFull::Drop);
    journal->Close();
    for (int i = 1; i <= 3; ++i) thread->OnRecord(Reception(i));
    journal->WaitForHeldRecord();
    const auto start = std::chrono::steady_clock::now();
    const SinkThread::Ending ending = thread->Finish(200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(ending.finished);
    EXPECT_EQ(ending.unhandled, 2u);
    thread->OnRecord(Reception(4));  // ignored after the end
    // The sink thread keeps running after the object is gone. Once the gate opens, it delivers the
    // three records, checked every 10 ms for up to 2 s.
    thread.reset();                  // the given-up thread keeps what it needs
    journal->Open();
    for (int i = 0; i < 200 && journal->Calls().size() < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(journal->Calls(), (std::vector<std::string>{"record 1", "record 2", "record 3"}));
}

// The queue holds 3. While record 1 is held, record 2, the posted job and record 3 fill it. So the
// second Post fails, PostAlways still gets in, and record 4 is the one dropped record.
TEST(SinkThread, PostedJobsRunInOrderWithTheRecordsAndMeetAFullQueueAsTheyDo) {
    auto journal = std::make_shared<Journal>();
    std::mutex mutex;
    std::vector<std::string> jobs;
    {
        SinkThread thread(journal, SinkThread::WhenFull::Drop, 3);
        journal->Close();
        thread.OnRecord(Reception(1));
        journal->WaitForHeldRecord();
        thread.OnRecord(Reception(2));
        // Runs after record 2 and before record 3, on the sink's thread.
        EXPECT_TRUE(thread.Post([&] {
            std::lock_guard lock(mutex);
            jobs.push_back("job after " + journal->Calls().back());
        }));
        thread.OnRecord(Reception(3));
        EXPECT_FALSE(thread.Post([] {})) << "a full queue of a live link drops the job";
        thread.PostAlways([&] {
            std::lock_guard lock(mutex);
            jobs.push_back("always after " + journal->Calls().back());
        });
        thread.OnRecord(Reception(4));
        EXPECT_EQ(thread.Dropped(), 1u) << "a job that found no room is the caller's to count";
        journal->Open();
        EXPECT_TRUE(thread.Finish().finished);
        // After Finish, Post refuses, the same as for a full queue of a live link.
        EXPECT_FALSE(thread.Post([] {})) << "nothing is queued after the end";
    }
    EXPECT_EQ(jobs, (std::vector<std::string>{"job after record 2", "always after record 3"}));
    EXPECT_EQ(journal->Calls(), (std::vector<std::string>{"record 1", "record 2", "record 3"}));

    // A stuck sink given up at the deadline counts the jobs it left apart.
    auto stuck = std::make_shared<Journal>();
    // Wait mode is used with the default queue size. Record 1 is held, and record 2 and one job
    // wait in the queue.
    SinkThread thread(stuck, SinkThread::WhenFull::Wait);
    stuck->Close();
    thread.OnRecord(Reception(1));
    stuck->WaitForHeldRecord();
    thread.OnRecord(Reception(2));
    thread.Post([] {});
    // A 100 ms deadline gives up with one record and one job still queued, and the two are counted
    // apart.
    const SinkThread::Ending ending = thread.Finish(100ms);
    EXPECT_FALSE(ending.finished);
    EXPECT_EQ(ending.unhandled, 1u);
    EXPECT_EQ(ending.unhandledJobs, 1u);
    // Opening the gate lets the held record finish, so the sink's thread is not left blocked.
    stuck->Open();
}

// Each Pin calls the wake once, even from another thread. TakeAll empties the board, and after
// SetWake(nullptr) a Pin wakes nothing.
TEST(NoticeBoard, NoticesArriveInOrderAndTheWakeStopsWhenCleared) {
    auto board = std::make_shared<NoticeBoard>();
    std::atomic<int> wakes{0};
    board->SetWake([&] { ++wakes; });
    std::thread sink([&] {
        board->Pin({Notice::Kind::Info, "archiving to x"});
        board->Pin({Notice::Kind::Problem, "x: not archived"});
    });
    sink.join();
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_TRUE(board->AnyProblem());
    const std::vector<Notice> notices = board->TakeAll();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "archiving to x");
    EXPECT_TRUE(board->TakeAll().empty());
    board->SetWake(nullptr);
    board->Pin({Notice::Kind::Committed, {}});
    EXPECT_EQ(wakes.load(), 2);
}

}  // namespace
}  // namespace sorvane::engine
