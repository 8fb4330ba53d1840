// The KISS deframer: turns a byte stream, fed in blocks of any size, into
// unescaped frames. It reads the two forms the program knows:
//   - the capture form (*.kss): every run of bytes that ends at a FEND is a
//     chunk, the run before the first FEND too; an unescaped chunk is the frame
//     followed by one extra byte that is not part of it;
//   - the standard KISS stream (TNCs, sound modems, *.kiss): a frame is the
//     whole unescaped chunk; bytes before the first FEND are line noise; frames
//     longer than 512 bytes are skipped and counted.
// Both forms unescape FESC TFEND to 0xC0 and FESC TFESC to 0xDB; an FESC
// followed by any other byte stays, consumes only itself, and is counted as a
// framing anomaly. A chunk that spans blocks is joined; memory does not grow
// with the stream: of a frame, only its first kMaxKeptFrameBytes are kept.
// No I/O: files, sockets and serial ports feed it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace sorvane::ingest {

inline constexpr std::uint8_t kFend = 0xC0;   ///< KISS frame end
inline constexpr std::uint8_t kFesc = 0xDB;   ///< KISS frame escape
inline constexpr std::uint8_t kTfend = 0xDC;  ///< transposed frame end
inline constexpr std::uint8_t kTfesc = 0xDD;  ///< transposed frame escape

/// The longest frame the frame buffer holds (positions 1 to 512).
inline constexpr std::size_t kMaxKeptFrameBytes = 512;

/// The two framings of a KISS byte stream.
enum class KissFraming {
    Capture,   ///< the capture form: one extra byte after each frame, bytes before the first FEND
               ///< are a chunk
    Standard,  ///< standard KISS: FEND, escaped frame, FEND
};

/// One complete frame out of the deframer. Valid only during the callback.
struct KissFrame {
    /// The unescaped frame: all of it, or its first kMaxKeptFrameBytes when
    /// `length` is larger (capture form only; the standard form skips those).
    std::span<const std::uint8_t> bytes;
    std::uint64_t length = 0;  ///< unescaped length of the whole frame, in bytes
    std::uint64_t offset = 0;  ///< stream offset of the chunk's first byte (after its opening FEND)
};

/// What the deframer met besides frames, since it was made.
struct DeframerCounts {
    std::uint64_t frames = 0;     ///< frames handed to the callback
    std::uint64_t anomalies = 0;  ///< FESC followed by neither TFEND nor TFESC (or ending a chunk)
    std::uint64_t skippedFrames = 0;   ///< standard form: frames longer than 512 bytes, skipped
    std::uint64_t droppedPartial = 0;  ///< unfinished frames dropped by DropPartial
    std::uint64_t noiseBytes = 0;  ///< standard form: bytes outside any frame (before a first FEND)
};

/// Incremental KISS deframer for one stream (a file, a TCP connection, a port).
class KissDeframer {
  public:
    /// Receives each complete frame; returns false to stop the feeding at once.
    using FrameCallback = std::function<bool(const KissFrame&)>;

    explicit KissDeframer(KissFraming framing);

    /// Feeds the next block of the stream; calls `onFrame` for every frame
    /// that a FEND in the block completes, in stream order. Returns the number
    /// of bytes consumed: all of `block`, or, when `onFrame` returned false,
    /// the bytes up to and including the FEND of that frame.
    std::size_t Feed(std::span<const std::uint8_t> block, const FrameCallback& onFrame);

    /// Drops the unfinished frame (counted in droppedPartial when it holds a
    /// byte): at the end of a stream, or when a link drops. In the standard
    /// form the bytes up to the next FEND are then noise again; in the capture
    /// form they start a chunk. Stream offsets go on counting.
    void DropPartial();

    /// True while bytes of an unfinished frame are held.
    bool HasPartial() const;

    const DeframerCounts& Counts() const { return m_counts; }
    KissFraming Framing() const { return m_framing; }
    /// Bytes consumed since the deframer was made.
    std::uint64_t StreamOffset() const { return m_streamOffset; }

  private:
    /// Kept bytes of a chunk: a frame of the longest kept length and the
    /// capture form's extra byte.
    static constexpr std::size_t kKeptChunkBytes = kMaxKeptFrameBytes + 1;

    const std::uint8_t* Assemble(const std::uint8_t* p, const std::uint8_t* special,
                                 const std::uint8_t* end);
    void AppendByte(std::uint8_t byte);
    /// Ends the chunk at a FEND; false when the callback asked to stop.
    bool EndChunk(std::span<const std::uint8_t> direct, bool useDirect,
                  const FrameCallback& onFrame);
    void StartChunk(std::uint64_t offset);

    KissFraming m_framing;
    std::array<std::uint8_t, kKeptChunkBytes> m_kept{};  ///< first bytes of the unescaped chunk
    std::size_t m_keptSize = 0;                          ///< bytes of m_kept in use
    std::uint64_t m_length = 0;                          ///< unescaped length of the chunk so far
    bool m_pendingFesc = false;  ///< the chunk so far ends in an FESC not yet resolved
    bool m_inChunk = false;      ///< standard form: a FEND has opened a frame
    std::uint64_t m_chunkOffset = 0;
    std::uint64_t m_streamOffset = 0;
    DeframerCounts m_counts;
};

}  // namespace sorvane::ingest
