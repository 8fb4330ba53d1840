// The pipeline's fan-out.
#include "engine/pipeline.h"

#include <algorithm>

namespace sorvane::engine {

Source FileSource(const std::filesystem::path& path) {
    // Standard input keeps its name "-" and is not made absolute against the working directory.
    if (path == "-") return {Source::Kind::File, path.string()};
    std::error_code ec;
    // When the absolute path cannot be had, the path as given is normalised instead, so the source
    // still gets a name.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return {Source::Kind::File, (ec ? path : absolute).lexically_normal().string()};
}

void Pipeline::Remove(const Sink& sink) {
    // Every entry of this sink goes, so a sink added twice is gone entirely; the flag is worked
    // out afresh from the sinks that stay, because Add only ever sets it.
    std::erase(m_sinks, &sink);
    m_needsValues =
        std::ranges::any_of(m_sinks, [](const Sink* kept) { return kept->NeedsValues(); });
}

void Pipeline::BeginRun() {
    for (Sink* sink : m_sinks) sink->BeginRun();
}

void Pipeline::BeginSource(const Source& source) {
    for (Sink* sink : m_sinks) sink->BeginSource(source);
}

// Each record reaches every sink in the order they were added, on the caller's thread.
void Pipeline::OnRecord(const ingest::HkReception& reception) {
    for (Sink* sink : m_sinks) sink->OnRecord(reception);
}

void Pipeline::EndBlock() {
    for (Sink* sink : m_sinks) sink->EndBlock();
}

void Pipeline::Tick(std::chrono::system_clock::time_point now) {
    for (Sink* sink : m_sinks) sink->Tick(now);
}

void Pipeline::EndSource(bool complete) {
    for (Sink* sink : m_sinks) sink->EndSource(complete);
}

void Pipeline::EndRun() {
    for (Sink* sink : m_sinks) sink->EndRun();
}

}  // namespace sorvane::engine
