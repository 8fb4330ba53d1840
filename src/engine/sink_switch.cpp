// A sink that can be changed while records flow.
#include "engine/sink_switch.h"

namespace sorvane::engine {

void SinkSwitch::Set(Sink* target) {
    std::lock_guard lock(m_mutex);
    // Setting the current target again is a no-op, so it hears no extra end or begin marks.
    if (target == m_target) return;
    // The old target is closed in reverse order of opening (source, then run), and only for what
    // is open; the new target is opened run first, then source, so each target sees balanced
    // marks.
    if (m_target != nullptr) {
        if (m_source) m_target->EndSource(false);
        if (m_inRun) m_target->EndRun();
    }
    m_target = target;
    if (m_target != nullptr) {
        if (m_inRun) m_target->BeginRun();
        if (m_source) m_target->BeginSource(*m_source);
    }
}

void SinkSwitch::BeginRun() {
    std::lock_guard lock(m_mutex);
    m_inRun = true;
    if (m_target != nullptr) m_target->BeginRun();
}

void SinkSwitch::BeginSource(const Source& source) {
    std::lock_guard lock(m_mutex);
    // Kept so that a target set in the middle of this source can be told of it by Set.
    m_source = source;
    if (m_target != nullptr) m_target->BeginSource(source);
}

void SinkSwitch::OnRecord(const ingest::HkReception& reception) {
    // Holding the lock keeps Set from running while a record is handed on, so no record reaches a
    // target that Set has already closed.
    std::lock_guard lock(m_mutex);
    if (m_target != nullptr) m_target->OnRecord(reception);
}

void SinkSwitch::EndBlock() {
    std::lock_guard lock(m_mutex);
    if (m_target != nullptr) m_target->EndBlock();
}

void SinkSwitch::Tick(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_target != nullptr) m_target->Tick(now);
}

void SinkSwitch::EndSource(bool complete) {
    std::lock_guard lock(m_mutex);
    m_source.reset();
    if (m_target != nullptr) m_target->EndSource(complete);
}

void SinkSwitch::EndRun() {
    std::lock_guard lock(m_mutex);
    m_inRun = false;
    if (m_target != nullptr) m_target->EndRun();
}

}  // namespace sorvane::engine
