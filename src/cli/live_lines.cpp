// What the command line prints of a live session.
#include "cli/live_lines.h"

#include <array>

#include "decode/channel_catalogue.h"
#include "view/record_view.h"

namespace sorvane::cli {
namespace {

/// The key values printed for a record of each frame type (channel indices):
/// battery volts, current and status; EPS, OBC and battery temperatures;
/// RasPi mode, motor and 12 V volts; the 3.3 V, 5 V and 12 V bus volts.
constexpr std::array<std::array<int, 3>, decode::kFrameTypeCount> kKeyChannels = {{
    {3, 4, 5},
    {20, 21, 27},
    {41, 42, 44},
    {58, 60, 62},
}};

// Drops trailing spaces only; leading spaces and other whitespace stay.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// The position is the type's current count, so the line shows the newest record of that type. The
// type must lie in 1..kFrameTypeCount, because it indexes kKeyChannels at type - 1.
std::string RecordLine(const decode::RecordStore& store, int type, char separator) {
    const std::int64_t position = store.Count(type).Number();
    std::string line = "type " + std::to_string(type) + " #" + std::to_string(position);
    const decode::HkRecord* record = store.Table(type).At(position);
    if (record == nullptr) return line + " (not kept: the table holds 1000 records)";
    line += ' ' + record->RxTime;
    // The first key value follows the time after a space and the rest after "; ", giving "…
    // 10:00:03 Battery Volt 3.99 V; Battery Curr …".
    const char* between = " ";
    for (const int channel : kKeyChannels[static_cast<std::size_t>(type - 1)]) {
        const decode::ChannelInfo& info = decode::Channel(channel);
        line += between + Trimmed(info.caption) + ' ' +
                view::ChannelValueText(channel, record->Values[static_cast<std::size_t>(channel)],
                                       separator);
        // Channels with an empty unit print the value alone, like "Battery Status 3".
        if (!info.unit.empty()) line += ' ' + std::string(info.unit);
        between = "; ";
    }
    return line;
}

// The counts of the four record types are listed with a comma between them. The TNC timestamp and
// lost-frame parts appear only when they are above zero.
std::string LiveSummary(const live::LiveReception& reception, const decode::RecordStore& store) {
    const live::LiveSession& session = reception.Session();
    const live::LinkCounts counts = reception.Counts();
    std::string text = "listened to " + reception.LinkName() + ": " +
                       std::to_string(session.Frames()) + " frames, " +
                       std::to_string(session.Stats().timestampFrames) + " timestamps; records:";
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        text += " type " + std::to_string(type) + ' ' + std::to_string(store.Count(type).Number());
        if (type < decode::kFrameTypeCount) text += ',';
    }
    text += "; skipped: " + std::to_string(counts.longSkipped) + " over 512 bytes, " +
            std::to_string(counts.partialDropped) + " cut by a drop, " +
            std::to_string(counts.noiseBytes) + " noise bytes; " +
            std::to_string(counts.anomalies) + " framing anomalies";
    if (session.TncTimestamps() > 0) {
        text += "; " + std::to_string(session.TncTimestamps()) + " TNC timestamps ignored";
    }
    const std::uint64_t lost = reception.Overflowed();
    if (lost > 0) {
        text += "; " + std::to_string(lost) +
                " frames lost: the program did not take them in time (the TNC's buffer was full)";
    }
    return text;
}

// The navigation is told first. The line is then made from the store as it stands when this sink
// is called and kept in m_lines until the block ends.
void RecordPrinter::OnRecord(const ingest::HkReception& reception) {
    m_navigation.RecordAdded();
    m_lines += RecordLine(m_store, reception.record.type, m_separator);
    m_lines += '\n';
}

// Writes, flushes and clears the lines, so each line is printed once even though several end calls
// may follow one another. On an empty buffer it only flushes.
void RecordPrinter::Write() {
    m_out << m_lines;
    m_out.flush();
    m_lines.clear();
}

}  // namespace sorvane::cli
