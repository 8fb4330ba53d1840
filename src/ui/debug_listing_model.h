// The debug listing of the tab "debug": every received frame as one line of
// its length and payload in hexadecimal. Frames are kept compactly (one byte
// store of payloads and an index entry per frame) and a line is formatted only
// when the view asks for it, so captures of millions of frames stay cheap.
// Beyond a memory limit both stores move to a temporary file, read on demand,
// so the listing keeps every frame since start-up in bounded memory.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ingest/kiss_reader.h"
#include "ui/spill_store.h"

namespace sorvane::ui {

class DebugListingModel : public QAbstractListModel, public ingest::DebugSink {
    Q_OBJECT

  public:
    /// Memory the listing's stores may take before they move to a temporary file.
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{256} << 20;

    explicit DebugListingModel(QObject* parent = nullptr,
                               std::size_t memoryLimit = kDefaultMemoryLimit);

    /// Keeps one received frame; one thread at a time (a batch is read on a
    /// worker, a live link on the window's thread).
    /// The view learns of it at the next Publish().
    void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) override;

    /// Tells the view about the frames kept since the last call.
    void Publish();

    /// Frames kept, published or not.
    std::size_t FrameCount() const;
    /// True once the stores have moved to the temporary file.
    bool Spilled() const;
    /// The line of a kept frame, without its line end.
    QString Line(std::size_t row) const;
    /// Characters of the longest line kept so far.
    int LongestLine() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  signals:
    /// The longest line grew; the view may need a wider horizontal range.
    /// Emitted on the thread that appended (queued to the view).
    void longestLineChanged(int characters);

  private:
    /// Before an append of a frame with `payloadBytes`: moves the stores to
    /// the temporary file once they would pass the memory limit, holding the
    /// lock only to switch over. The appending thread only.
    void MakeRoom(std::size_t payloadBytes);

    std::size_t m_memoryLimit;
    mutable std::mutex m_mutex;  ///< guards the stores, the count and the longest line
    SpillStore m_index;  ///< per frame: first payload byte (8), payload bytes (4), length (2)
    SpillStore m_bytes;  ///< the payloads, back to back
    std::size_t m_frameCount = 0;
    int m_published = 0;  ///< the window's thread only
    int m_longestLine = 0;
};

}  // namespace sorvane::ui
