// The debug listing model.
#include "ui/debug_listing_model.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "ui/latin1.h"

namespace sorvane::ui {
namespace {

// Characters of a formatted line: the length (at least three digits), " | ",
// then two hexadecimal digits and a blank per payload byte.
int LineCharacters(std::int16_t frameLength, std::size_t payloadBytes) {
    const int digits = std::max<int>(3, static_cast<int>(std::to_string(frameLength).size()));
    return digits + 3 + 3 * static_cast<int>(payloadBytes);
}

/// Bytes of a frame's index entry: payload offset, payload size, frame length.
constexpr std::size_t kIndexEntry = 14;

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

DebugListingModel::DebugListingModel(QObject* parent, std::size_t memoryLimit)
    : QAbstractListModel(parent), m_memoryLimit(memoryLimit) {}

void DebugListingModel::AppendFrame(std::int16_t frameLength,
                                    std::span<const std::uint8_t> payload) {
    const int characters = LineCharacters(frameLength, payload.size());
    MakeRoom(payload.size());
    bool longer = false;
    {
        std::lock_guard lock(m_mutex);
        std::uint8_t entry[kIndexEntry];
        const std::uint64_t offset = m_bytes.Size();
        const auto size = static_cast<std::uint32_t>(payload.size());
        std::memcpy(entry, &offset, 8);
        std::memcpy(entry + 8, &size, 4);
        std::memcpy(entry + 12, &frameLength, 2);
        m_bytes.Append(payload);
        m_index.Append(entry);
        ++m_frameCount;
        if (characters > m_longestLine) {
            m_longestLine = characters;
            longer = true;
        }
    }
    if (longer) emit longestLineChanged(characters);
}

void DebugListingModel::MakeRoom(std::size_t payloadBytes) {
    // Only this thread changes the stores, so it reads them without the lock;
    // the slow part of the move (writing hundreds of megabytes) is done beside
    // readers, and the lock is held only to switch over. Growing in memory
    // moves nothing: the stores add blocks.
    if (m_index.Spilled() ||
        m_index.CapacityAfter(kIndexEntry) + m_bytes.CapacityAfter(payloadBytes) <= m_memoryLimit) {
        return;
    }
    SpillStore::SpillFile index = m_index.PrepareSpill();
    SpillStore::SpillFile bytes = m_bytes.PrepareSpill();
    std::lock_guard lock(m_mutex);
    m_index.AdoptSpill(std::move(index));
    m_bytes.AdoptSpill(std::move(bytes));
}

std::size_t DebugListingModel::FrameCount() const {
    std::lock_guard lock(m_mutex);
    return m_frameCount;
}

bool DebugListingModel::Spilled() const {
    std::lock_guard lock(m_mutex);
    return m_index.Spilled();
}

int DebugListingModel::LongestLine() const {
    std::lock_guard lock(m_mutex);
    return m_longestLine;
}

void DebugListingModel::Publish() {
    // A view model counts rows in int; frames beyond that stay kept but unlisted.
    const auto total =
        static_cast<int>(std::min<std::size_t>(FrameCount(), std::numeric_limits<int>::max()));
    if (total == m_published) return;
    beginInsertRows(QModelIndex(), m_published, total - 1);
    m_published = total;
    endInsertRows();
}

QString DebugListingModel::Line(std::size_t row) const {
    std::lock_guard lock(m_mutex);
    std::uint8_t entry[kIndexEntry];
    m_index.Read(static_cast<std::uint64_t>(row) * kIndexEntry, entry);
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::int16_t length = 0;
    std::memcpy(&offset, entry, 8);
    std::memcpy(&size, entry + 8, 4);
    std::memcpy(&length, entry + 12, 2);
    std::vector<std::uint8_t> bytes(size);
    m_bytes.Read(offset, bytes);
    std::string line;
    ingest::FormatDebugLine(length, bytes, line);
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
