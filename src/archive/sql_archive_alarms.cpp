// The archive over any SQL database: alarm events and their acknowledgements.
#include <algorithm>
#include <cctype>

#include "archive/sql_archive.h"

namespace sorvane::archive {
namespace {

/// True when `text` holds `part`, ASCII letters compared in either case.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return part.empty() ||
           std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

}  // namespace

std::optional<ArchiveError> SqlArchive::FindAlarmTable() {
    bool found = false;
    auto error = Run(TablesSql(m_dialect), {}, [&](const SqlRow& row) {
        if (row.Text(0) == "alarm_events") found = true;
    });
    if (error) return error;
    m_alarmTable = found;
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::PrepareAlarmTable(OpenMode mode) {
    if (auto error = FindAlarmTable()) return error;
    if (mode == OpenMode::Read || m_alarmTable) return std::nullopt;
    if (auto error = BeginExclusive()) return error;
    // Another writer may have added it while this one waited.
    auto error = FindAlarmTable();
    if (!error && !m_alarmTable) {
        for (const std::string& statement : AlarmTableStatements(m_dialect)) {
            if ((error = Exec(statement))) break;
        }
    }
    if (!error) error = Exec("COMMIT");
    if (!error) return FindAlarmTable();
    // Without the right to create tables, the archive is used without events
    // until a writer that may create the table adds it.
    m_driver->Exec("ROLLBACK");
    return FindAlarmTable();
}

std::optional<ArchiveError> SqlArchive::RunAlarmCalls(std::span<const SqlCall> calls,
                                                      const SqlDriver::OnBatchRow& onRow) {
    if (!m_alarmTable) {
        if (auto error = FindAlarmTable()) return error;
        if (!m_alarmTable) {
            return Error(
                "holds no table of alarm events yet; a writer that may create tables adds it");
        }
    }
    const bool own = !m_inTransaction;
    if (own) {
        if (auto error = BeginExclusive()) return error;
    }
    std::optional<ArchiveError> error;
    if (auto failure = m_driver->RunBatch(calls, onRow)) error = Error(*failure);
    if (own && !error) error = Exec("COMMIT");
    if (error) {
        if (own) {
            m_driver->Exec("ROLLBACK");
        } else {
            Rollback();
            error->message += "; the transaction was dropped";
        }
    }
    return error;
}

void SqlArchive::AppendAlarmInsert(SqlBatch& batch, const AlarmEvent& event) {
    if (!m_alarmInsert) m_alarmInsert = m_driver->Statement(AlarmInsertSql(m_dialect));
    SqlParams& params = batch.Add(m_alarmInsert.get());
    params.Text(event.timeText).OptionalInt(event.timeUtc).Text(event.channel).Text(event.state);
    if (event.value) {
        params.Double(*event.value);
    } else {
        params.Null(SqlType::Double);
    }
    if (event.frameType) {
        params.Int(*event.frameType);
    } else {
        params.Null(SqlType::Int);
    }
}

std::optional<ArchiveError> SqlArchive::AddAlarmEvents(const std::vector<AlarmEvent>& events) {
    SqlBatch batch;
    for (const AlarmEvent& event : events) {
        // An event of the record just handed over follows that record: it
        // is archived with it, and not at all when the archive had the
        // record already from a capture (the same capture read again).
        if (event.frame) {
            if (!m_pending.empty() && m_pending.back().record.frame == *event.frame) {
                m_pending.back().events.push_back(event);
                continue;
            }
            if (m_lastWritten && m_lastWritten->frame == *event.frame && m_lastWritten->known)
                continue;
        }
        AppendAlarmInsert(batch, event);
    }
    if (batch.Calls().empty()) return std::nullopt;
    return RunAlarmCalls(batch.Calls());
}

std::optional<ArchiveError> SqlArchive::AcknowledgeAlarmEvents(
    const std::vector<AlarmAcknowledgement>& acknowledgements) {
    if (acknowledgements.empty()) return std::nullopt;
    if (!m_alarmAcknowledge)
        m_alarmAcknowledge = m_driver->Statement(AlarmAcknowledgeSql(m_dialect));
    SqlBatch batch;
    for (const AlarmAcknowledgement& ack : acknowledgements)
        batch.Add(m_alarmAcknowledge.get())
            .Text(ack.who)
            .Int(ack.atUtc)
            .Text(ack.note)
            .Int(ack.eventId);
    std::vector<bool> found(acknowledgements.size(), false);
    auto error =
        RunAlarmCalls(batch.Calls(), [&](std::size_t i, const SqlRow&) { found[i] = true; });
    if (error) return error;
    const auto missing = std::ranges::find(found, false);
    if (missing == found.end()) return std::nullopt;
    // Made permanent with the others: an unknown number changes nothing.
    return Error("no alarm event " +
                 std::to_string(
                     acknowledgements[static_cast<std::size_t>(missing - found.begin())].eventId));
}

Result<std::vector<ArchivedAlarmEvent>> SqlArchive::AlarmEvents(const AlarmEventQuery& query) {
    std::vector<ArchivedAlarmEvent> events;
    if (!m_alarmTable) return events;  // an archive made before alarm events
    // The events that wait with their records in the open transaction are
    // written first, so that the question sees them (an acknowledgement).
    if (m_inTransaction && !m_pending.empty()) {
        if (auto error = Flush()) return *error;
    }
    SqlParams params;
    if (query.fromUtc) params.Int(*query.fromUtc);
    if (query.toUtc) params.Int(*query.toUtc);
    const std::string sql =
        AlarmEventsSql(m_dialect, query.fromUtc.has_value(), query.toUtc.has_value());
    auto failure = m_driver->Run(sql, params, [&](const SqlRow& row) {
        std::string channel = row.Text(3);
        if (!ContainsNoCase(channel, query.channelText)) return;
        ArchivedAlarmEvent archived;
        archived.id = row.Int(0);
        AlarmEvent& event = archived.event;
        event.timeText = row.Text(1);
        event.timeUtc = row.OptionalInt(2);
        event.channel = std::move(channel);
        event.state = row.Text(4);
        if (!row.IsNull(5)) event.value = row.Double(5);
        if (!row.IsNull(6)) event.frameType = static_cast<int>(row.Int(6));
        if (!row.IsNull(7)) {
            archived.acknowledgement =
                AlarmAcknowledgement{archived.id, row.Text(7), row.Int(8), row.Text(9)};
        }
        events.push_back(std::move(archived));
    });
    if (failure) return Error("cannot read alarm events: " + failure->message);
    return events;
}

}  // namespace sorvane::archive
