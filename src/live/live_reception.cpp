// Live reception.
#include "live/live_reception.h"

#include <QMetaObject>

namespace sorvane::live {

// The tick runs on the owner's thread once a second and gives the pipeline's sinks the wall-clock
// time.
LiveReception::LiveReception(ingest::DecoderState& state, ingest::DebugSink* debug,
                             engine::Pipeline& pipeline, QObject* parent)
    : QObject(parent), m_state(state), m_pipeline(pipeline), m_session(state, debug, &pipeline) {
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        m_pipeline.Tick(std::chrono::system_clock::now());
        emit ticked();
    });
}

LiveReception::~LiveReception() { Stop(); }

// Start while running does nothing; the overflow count starts again from 0 with each run. The link
// has no parent so that it can be moved to its own thread.
void LiveReception::Start(const LinkEndpoint& endpoint, LinkOptions options) {
    if (Running()) return;
    m_linkName = endpoint.Name();
    m_overflowed = 0;
    m_link = std::make_unique<KissLink>(endpoint, options);
    // The handler runs on the link's thread, so it only copies the frame into the inbox.
    m_link->SetFrameHandler(
        [this](std::span<const std::uint8_t> frame, std::chrono::system_clock::time_point arrived) {
            Keep(frame, arrived);
        });
    // The link's signals come from its thread and are handled here, in order.
    connect(m_link.get(), &KissLink::linkEvent, this, &LiveReception::linkEvent);
    connect(m_link.get(), &KissLink::phaseChanged, this, &LiveReception::phaseChanged);
    // Frames received before the close are handled before the owner hears of it.
    connect(m_link.get(), &KissLink::closedByPeer, this, [this] {
        Drain();
        emit closedByPeer();
    });

    m_pipeline.BeginRun();
    m_pipeline.BeginSource({engine::Source::Kind::Live, m_linkName});
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("KISS reader"));
    m_link->moveToThread(m_thread.get());
    m_thread->start();
    // Queued, so Start runs on the link's thread, where its timers and device then live.
    QMetaObject::invokeMethod(m_link.get(), &KissLink::Start, Qt::QueuedConnection);
    m_tick.start();
}

void LiveReception::Keep(std::span<const std::uint8_t> frame,
                         std::chrono::system_clock::time_point arrived) {
    {
        std::lock_guard lock(m_inboxMutex);
        // A full inbox drops and counts the frame rather than making the link's thread wait.
        if (m_inbox.size() >= kInboxFrames) {
            ++m_overflowed;
            return;
        }
        m_inbox.push_back({{frame.begin(), frame.end()}, arrived});
    }
    // One wake-up at a time: the owner takes everything that came meanwhile.
    if (!m_drainPosted.exchange(true)) {
        QMetaObject::invokeMethod(this, &LiveReception::Drain, Qt::QueuedConnection);
    }
}

void LiveReception::Drain() {
    m_drainPosted = false;
    {
        std::lock_guard lock(m_inboxMutex);
        // The mutex is held only for the swap; m_taking is empty after the previous clear, so the
        // inbox leaves empty and both vectors keep their capacity.
        m_taking.swap(m_inbox);
    }
    if (m_taking.empty()) return;
    unsigned typesAdded = 0;
    for (const Stamped& stamped : m_taking) {
        if (const int type = m_session.HandleFrame(stamped.frame, stamped.arrived)) {
            // A nonzero return is a record type t that sets bit t-1: type 3 sets bit 2, the value
            // 4.
            typesAdded |= 1u << (type - 1);
        }
    }
    m_taking.clear();
    m_pipeline.EndBlock();
    m_session.EndBlock();
    emit framesHandled(typesAdded);
}

std::optional<std::string> LiveReception::Stop(
    std::optional<std::chrono::milliseconds> diskDeadline) {
    if (!Running()) return std::nullopt;
    m_tick.stop();
    // The link is closed on its own thread, which then ends; frames that
    // arrived before are handled here.
    QMetaObject::invokeMethod(m_link.get(), &KissLink::Stop, Qt::BlockingQueuedConnection);
    // Once the blocking Stop returns, no more Keep calls come; the counts are read before the link
    // is destroyed.
    m_thread->quit();
    m_thread->wait();
    m_finalCounts = m_link->Counts();
    m_link.reset();
    m_thread.reset();
    // With the link gone, this takes the last frames it handed over.
    Drain();
    m_pipeline.EndSource(true);
    m_pipeline.EndRun();
    m_session.EndBlock();
    return m_session.Close(diskDeadline);
}

// While running, the link's live counts; after Stop, those read when it ended.
LinkCounts LiveReception::Counts() const { return m_link ? m_link->Counts() : m_finalCounts; }

}  // namespace sorvane::live
