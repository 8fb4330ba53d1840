// The debug listing of the tab "debug": every received frame as one line of
// its length and payload in hexadecimal. Frames are kept compactly (one byte
// buffer of payloads and an offset per frame) and a line is formatted only
// when the view asks for it, so captures of millions of frames stay cheap.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <vector>

#include "ingest/kiss_reader.h"

namespace sorvane::ui {

class DebugListingModel : public QAbstractListModel, public ingest::DebugSink {
    Q_OBJECT

  public:
    explicit DebugListingModel(QObject* parent = nullptr);

    /// Keeps one received frame. The view learns of it at the next Publish().
    void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) override;

    /// Tells the view about the frames kept since the last call.
    void Publish();

    /// Frames kept, published or not.
    std::size_t FrameCount() const { return m_frames.size(); }
    /// The line of a kept frame, without its line end.
    QString Line(std::size_t row) const;
    /// Characters of the longest line kept so far.
    int LongestLine() const { return m_longestLine; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  signals:
    /// The longest line grew; the view may need a wider horizontal range.
    void longestLineChanged(int characters);

  private:
    struct Frame {
        std::uint64_t offset;  ///< first payload byte in m_bytes
        std::uint32_t size;    ///< payload bytes
        std::int16_t length;   ///< the frame's length
    };

    std::vector<std::uint8_t> m_bytes;
    std::vector<Frame> m_frames;
    int m_published = 0;
    int m_longestLine = 0;
};

}  // namespace sorvane::ui
