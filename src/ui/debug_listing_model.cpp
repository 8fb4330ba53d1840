// The debug listing model.
#include "ui/debug_listing_model.h"

#include <algorithm>
#include <limits>
#include <string>

#include "ui/latin1.h"

namespace sorvane::ui {
namespace {

// Characters of a formatted line: the length (at least three digits), " | ",
// then two hexadecimal digits and a blank per payload byte.
int LineCharacters(std::int16_t frameLength, std::size_t payloadBytes) {
    const int digits = std::max<int>(3, static_cast<int>(std::to_string(frameLength).size()));
    return digits + 3 + 3 * static_cast<int>(payloadBytes);
}

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

DebugListingModel::DebugListingModel(QObject* parent) : QAbstractListModel(parent) {}

void DebugListingModel::AppendFrame(std::int16_t frameLength,
                                    std::span<const std::uint8_t> payload) {
    m_frames.push_back({m_bytes.size(), static_cast<std::uint32_t>(payload.size()), frameLength});
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    const int characters = LineCharacters(frameLength, payload.size());
    if (characters > m_longestLine) {
        m_longestLine = characters;
        emit longestLineChanged(characters);
    }
}

void DebugListingModel::Publish() {
    // A view model counts rows in int; frames beyond that stay kept but unlisted.
    const auto total =
        static_cast<int>(std::min<std::size_t>(m_frames.size(), std::numeric_limits<int>::max()));
    if (total == m_published) return;
    beginInsertRows(QModelIndex(), m_published, total - 1);
    m_published = total;
    endInsertRows();
}

QString DebugListingModel::Line(std::size_t row) const {
    const Frame& frame = m_frames[row];
    const std::span<const std::uint8_t> bytes(m_bytes.data() + frame.offset, frame.size);
    std::string line;
    ingest::FormatDebugLine(frame.length, bytes, line);
    return FromLatin1(WithoutLineEnd(line));
}

int DebugListingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_published;
}

QVariant DebugListingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_published || role != Qt::DisplayRole) return {};
    return Line(static_cast<std::size_t>(index.row()));
}

}  // namespace sorvane::ui
