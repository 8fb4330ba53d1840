// One destination's sender thread.
#include "share/destination_sender.h"

#include <algorithm>

namespace sorvane::share {
namespace {

/// A sender with nothing to do looks at the outbox again after this long
/// even without being woken (another program may have added to it).
constexpr std::chrono::seconds kIdleLook{5};
constexpr std::chrono::seconds kFirstRetryDelay{1};

}  // namespace

DestinationSender::DestinationSender(Outbox& outbox, int destination, std::string name,
                                     std::unique_ptr<Transport> transport, std::size_t batchSize)
    : m_outbox(outbox),
      m_destination(destination),
      m_transport(std::move(transport)),
      m_batchSize(std::max<std::size_t>(batchSize, 1)) {
    m_state.name = std::move(name);
    m_state.waiting = m_outbox.WaitingCount(m_destination);
    m_thread = std::thread([this] { Run(); });
}

DestinationSender::~DestinationSender() { Stop(); }

void DestinationSender::AskStop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void DestinationSender::Stop() {
    AskStop();
    if (m_thread.joinable()) m_thread.join();
}

void DestinationSender::Wake() {
    {
        std::lock_guard lock(m_mutex);
        m_look = true;
    }
    m_wake.notify_all();
}

void DestinationSender::TryNow() {
    {
        std::lock_guard lock(m_mutex);
        m_look = true;
        m_tryNow = true;
    }
    m_wake.notify_all();
}

bool DestinationSender::WaitEmpty(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_until(lock, deadline,
                             [&] { return m_state.waiting == 0 && !m_look && !m_busy; });
}

SenderState DestinationSender::State() const {
    SenderState state;
    {
        std::lock_guard lock(m_mutex);
        state = m_state;
    }
    // What waits now, also while a delivery is under way.
    state.waiting = m_outbox.WaitingCount(m_destination);
    return state;
}

void DestinationSender::Run() {
    auto delay = kFirstRetryDelay;
    while (!m_stop) {
        {
            std::lock_guard lock(m_mutex);
            m_look = false;
            m_tryNow = false;
            m_busy = true;
        }
        auto waiting = m_outbox.Waiting(m_destination, m_batchSize);
        std::vector<Outcome> outcomes;
        std::string outboxError;
        bool cut = false;  // the delivery was cut off by a stop
        if (const auto* error = ErrorOf(waiting)) {
            outboxError = *error;
        } else if (const auto& items = std::get<std::vector<ShareItem>>(waiting); !items.empty()) {
            outcomes = m_transport->Deliver(items, m_stop);
            cut = m_stop.load() && outcomes.size() < items.size();
            if (auto failed = m_outbox.Finish(m_destination, items, outcomes))
                outboxError = *failed;
        }
        const bool failed = !outcomes.empty() && outcomes.back().kind == Outcome::Kind::Wait;
        const bool empty = outcomes.empty() && outboxError.empty();
        {
            std::lock_guard lock(m_mutex);
            for (const Outcome& outcome : outcomes) {
                if (outcome.kind == Outcome::Kind::Delivered) ++m_state.delivered;
                if (outcome.kind == Outcome::Kind::Rejected) {
                    ++m_state.rejected;
                    m_state.lastRejection = outcome.reason;
                }
            }
            // A delivery cut off by a stop says nothing new about the
            // destination unless it got answers before.
            if (failed || !cut || !outcomes.empty())
                m_state.waitReason = failed ? outcomes.back().reason : std::string();
            m_state.outboxError = outboxError;
            m_state.waiting = m_outbox.WaitingCount(m_destination);
        }
        m_idle.notify_all();
        if (!failed && outboxError.empty()) delay = kFirstRetryDelay;
        if (!failed && !empty && outboxError.empty()) continue;  // more may wait: on at once

        // Nothing waits, or the destination failed: sleep until woken (or
        // told to try now) or the pause is over.
        std::unique_lock lock(m_mutex);
        m_busy = false;
        m_idle.notify_all();
        const auto pause = failed || !outboxError.empty()
                               ? std::chrono::duration_cast<std::chrono::seconds>(delay)
                               : kIdleLook;
        m_wake.wait_for(lock, pause,
                        [&] { return m_stop.load() || m_tryNow || (!failed && m_look); });
        if (failed || !outboxError.empty()) delay = std::min(delay * 2, kMaxRetryDelay);
    }
}

}  // namespace sorvane::share
