// The sharing sink.
#include "share/share_sink.h"

#include "decode/hk_decoder.h"
#include "share/share_time.h"

namespace sorvane::share {

ShareSink::ShareSink(Outbox& outbox, std::optional<Station> station, std::string version,
                     std::vector<ShareTarget> targets, std::function<void()> committed)
    : m_outbox(outbox),
      m_station(std::move(station)),
      m_version(std::move(version)),
      m_targets(std::move(targets)),
      m_committed(std::move(committed)),
      m_counts(m_targets.size()) {}

void ShareSink::BeginRun() {
    m_counts.assign(m_targets.size(), {});
    m_untimed = 0;
    m_error.reset();
}

void ShareSink::BeginSource(const engine::Source& source) {
    m_fromFile = source.kind == engine::Source::Kind::File;
}

void ShareSink::OnRecord(const ingest::HkReception& reception) {
    if (m_error) return;
    const std::optional<std::int64_t> received = ReceptionMs(reception);
    m_destinations.clear();
    m_targetOf.clear();
    bool values = false;
    bool untimed = false;
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        const ShareTarget& target = m_targets[i];
        if (target.kind == DestinationKind::Sids) {
            if (m_fromFile && !target.fromFiles) continue;
            if (!received || !m_station) {
                untimed = untimed || !received;
                continue;
            }
        } else {
            values = true;
        }
        m_destinations.push_back(target.destination);
        m_targetOf.push_back(i);
    }
    if (untimed) ++m_untimed;
    if (m_destinations.empty()) return;

    ShareItem& item = m_item;
    item.key = ReceptionKey(reception);
    item.type = reception.record.type;
    item.frame = reception.frame;
    item.rxText = reception.rxTimestamp;
    item.receivedMs = received;
    item.hkTime = reception.record.hkTime;
    item.values.clear();
    if (values) {
        for (const decode::HkField& field : decode::HkFields(item.type)) {
            item.values.push_back(reception.record.values[static_cast<std::size_t>(field.channel)]);
        }
    }
    item.station = m_station;
    item.version = m_version;
    auto added = m_outbox.Add(item, m_destinations);
    if (const auto* error = ErrorOf(added)) {
        m_error = *error;
        return;
    }
    const auto& result = std::get<Outbox::Added>(added);
    for (std::size_t i = 0; i < m_destinations.size(); ++i) {
        TargetCounts& counts = m_counts[m_targetOf[i]];
        ++(result.queued[i] ? counts.queued : counts.already);
        if (result.gaveUp[i]) ++counts.givenUp;
    }
    if (++m_uncommitted >= kCommitEveryRecords) Commit();
}

void ShareSink::EndSource(bool /*complete*/) { Commit(); }

void ShareSink::Commit() {
    m_uncommitted = 0;
    if (auto error = m_outbox.Commit(); error && !m_error) m_error = *error;
    if (m_committed) m_committed();
}

}  // namespace sorvane::share
