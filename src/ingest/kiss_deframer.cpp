// Incremental KISS deframer.
#include "ingest/kiss_deframer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvane::ingest {
namespace {

/// Kept bytes of a chunk: a whole frame of the longest kept length plus the
/// capture form's extra byte.
constexpr std::size_t kKeptChunkBytes = kMaxKeptFrameBytes + 1;

const std::uint8_t* Find(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t byte) {
    return static_cast<const std::uint8_t*>(
        std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

/// The first FEND or FESC at or after `from`, or `end`. Sixteen bytes at a
/// time where the processor has SSE2: chunks are short, and two memchr calls
/// per chunk cost more than the scan itself.
const std::uint8_t* FindFendOrFesc(const std::uint8_t* from, const std::uint8_t* end) {
#if defined(__SSE2__)
    const __m128i fend = _mm_set1_epi8(static_cast<char>(kFend));
    const __m128i fesc = _mm_set1_epi8(static_cast<char>(kFesc));
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, fend), _mm_cmpeq_epi8(bytes, fesc)));
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
        from += 16;
    }
#endif
    for (; from < end; ++from) {
        if (*from == kFend || *from == kFesc) return from;
    }
    return end;
}

}  // namespace

KissDeframer::KissDeframer(KissFraming framing) : m_framing(framing) {
    m_kept.reserve(kKeptChunkBytes);
    m_inChunk = framing == KissFraming::Capture;  // the run before the first FEND is a chunk
}

bool KissDeframer::HasPartial() const { return m_length > 0 || m_pendingFesc; }

void KissDeframer::StartChunk(std::uint64_t offset) {
    m_kept.clear();
    m_length = 0;
    m_pendingFesc = false;
    m_inChunk = true;
    m_chunkOffset = offset;
}

void KissDeframer::DropPartial() {
    if (HasPartial()) ++m_counts.droppedPartial;
    StartChunk(m_streamOffset);
    m_inChunk = m_framing == KissFraming::Capture;
}

void KissDeframer::AppendByte(std::uint8_t byte) {
    if (m_kept.size() < kKeptChunkBytes) m_kept.push_back(byte);
    ++m_length;
}

void KissDeframer::AppendEscaped(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end) {
        if (m_pendingFesc) {
            m_pendingFesc = false;
            if (*p == kTfend || *p == kTfesc) {
                AppendByte(*p == kTfend ? kFend : kFesc);
                ++p;
                continue;
            }
            // FESC before any other byte stays and consumes only itself.
            AppendByte(kFesc);
            ++m_counts.anomalies;
        }
        const std::uint8_t* fesc = Find(p, end, kFesc);
        const std::uint8_t* const runEnd = fesc != nullptr ? fesc : end;
        const std::size_t run = static_cast<std::size_t>(runEnd - p);
        const std::size_t room = kKeptChunkBytes - m_kept.size();
        m_kept.insert(m_kept.end(), p, p + std::min(run, room));
        m_length += run;
        p = runEnd;
        if (fesc != nullptr) {
            m_pendingFesc = true;
            ++p;
        }
    }
}

bool KissDeframer::EndChunk(std::span<const std::uint8_t> direct, bool useDirect,
                            const FrameCallback& onFrame) {
    if (m_pendingFesc) {  // an FESC that ends a chunk stays
        m_pendingFesc = false;
        AppendByte(kFesc);
        ++m_counts.anomalies;
    }
    const std::uint64_t chunkLength = useDirect ? direct.size() : m_length;
    const std::span<const std::uint8_t> kept =
        useDirect ? direct : std::span<const std::uint8_t>(m_kept);
    bool goOn = true;
    if (chunkLength > 0) {
        KissFrame frame;
        frame.offset = m_chunkOffset;
        // The capture form's last unescaped byte follows the frame.
        frame.length = m_framing == KissFraming::Capture ? chunkLength - 1 : chunkLength;
        frame.bytes = kept.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(frame.length, kMaxKeptFrameBytes)));
        if (m_framing == KissFraming::Standard && frame.length > kMaxKeptFrameBytes) {
            ++m_counts.skippedFrames;
        } else {
            ++m_counts.frames;
            goOn = onFrame(frame);
        }
    }
    return goOn;
}

std::size_t KissDeframer::Feed(std::span<const std::uint8_t> block, const FrameCallback& onFrame) {
    const std::uint8_t* const begin = block.data();
    const std::uint8_t* const end = begin + block.size();
    const std::uint8_t* p = begin;
    const std::uint64_t base = m_streamOffset;
    const auto offsetOf = [&](const std::uint8_t* at) {
        return base + static_cast<std::uint64_t>(at - begin);
    };
    while (p < end) {
        if (!m_inChunk) {  // standard form: noise up to the first FEND
            const std::uint8_t* fend = Find(p, end, kFend);
            const std::uint8_t* const noiseEnd = fend != nullptr ? fend : end;
            m_counts.noiseBytes += static_cast<std::uint64_t>(noiseEnd - p);
            if (fend == nullptr) {
                p = end;
                break;
            }
            p = fend + 1;
            StartChunk(offsetOf(p));
            continue;
        }
        // One pass finds the chunk's end in most chunks, which have no escape.
        const std::uint8_t* const special = FindFendOrFesc(p, end);
        const std::uint8_t* fend = special;
        if (special != end && *special == kFesc) fend = Find(special, end, kFend);
        if (fend == nullptr || fend == end) {
            AppendEscaped({p, static_cast<std::size_t>(end - p)});
            p = end;
            break;
        }
        const std::span<const std::uint8_t> run(p, static_cast<std::size_t>(fend - p));
        // A chunk whole in this block without escapes is handed out in place.
        const bool direct = !HasPartial() && special == fend;
        if (!direct) AppendEscaped(run);
        const bool goOn = EndChunk(run, direct, onFrame);
        p = fend + 1;
        StartChunk(offsetOf(p));
        if (!goOn) break;
    }
    const auto consumed = static_cast<std::size_t>(p - begin);
    m_streamOffset += consumed;
    return consumed;
}

}  // namespace sorvane::ingest
