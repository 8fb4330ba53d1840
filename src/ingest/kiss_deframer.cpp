// Incremental KISS deframer.
#include "ingest/kiss_deframer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvane::ingest {
namespace {

const std::uint8_t* Find(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t byte) {
    return static_cast<const std::uint8_t*>(
        std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

/// The first FEND or FESC at or after `from`, or `end`. Thirty-two bytes at a
/// time where the processor has SSE2: chunks are short, and two memchr calls
/// per chunk cost more than the scan itself.
const std::uint8_t* FindFendOrFesc(const std::uint8_t* from, const std::uint8_t* end) {
#if defined(__SSE2__)
    const __m128i fend = _mm_set1_epi8(static_cast<char>(kFend));
    const __m128i fesc = _mm_set1_epi8(static_cast<char>(kFesc));
    const auto specials = [&](const std::uint8_t* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, fend), _mm_cmpeq_epi8(bytes, fesc))));
    };
    while (end - from >= 32) {
        const unsigned mask = specials(from) | (specials(from + 16) << 16);
        if (mask != 0) return from + __builtin_ctz(mask);
        from += 32;
    }
    if (end - from >= 16) {
        const unsigned mask = specials(from);
        if (mask != 0) return from + __builtin_ctz(mask);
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
    m_inChunk = framing == KissFraming::Capture;  // the run before the first FEND is a chunk
}

bool KissDeframer::HasPartial() const { return m_length > 0 || m_pendingFesc; }

void KissDeframer::StartChunk(std::uint64_t offset) {
    m_keptSize = 0;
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
    if (m_keptSize < kKeptChunkBytes) m_kept[m_keptSize++] = byte;
    ++m_length;
}

/// Unescapes the chunk from `p` up to its FEND or the block's end into the
/// kept bytes; `special` is the first FEND or FESC at or after `p`. Returns
/// the FEND that ends the chunk, or `end`. An FESC at the block's end waits
/// for the next block's first byte.
const std::uint8_t* KissDeframer::Assemble(const std::uint8_t* p, const std::uint8_t* special,
                                           const std::uint8_t* end) {
    // The chunk's state stays in locals while its bytes are copied.
    std::uint8_t* const kept = m_kept.data();
    std::size_t keptSize = m_keptSize;
    std::uint64_t length = m_length;
    bool pendingFesc = m_pendingFesc;
    const auto appendByte = [&](std::uint8_t byte) {
        if (keptSize < kKeptChunkBytes) kept[keptSize++] = byte;
        ++length;
    };
    for (;;) {
        if (pendingFesc) {
            if (p == end) break;
            pendingFesc = false;
            if (*p == kTfend || *p == kTfesc) {
                appendByte(*p == kTfend ? kFend : kFesc);
                ++p;
                special = FindFendOrFesc(p, end);
                continue;
            }
            // FESC before any other byte stays and consumes only itself.
            appendByte(kFesc);
            ++m_counts.anomalies;
        }
        const auto run = static_cast<std::size_t>(special - p);
        const std::size_t taken = std::min(run, kKeptChunkBytes - keptSize);
        if (taken > 0) std::memcpy(kept + keptSize, p, taken);
        keptSize += taken;
        length += run;
        p = special;
        if (p == end || *p == kFend) break;
        pendingFesc = true;
        ++p;
        special = FindFendOrFesc(p, end);
    }
    m_keptSize = keptSize;
    m_length = length;
    m_pendingFesc = pendingFesc;
    return p;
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
        useDirect ? direct : std::span<const std::uint8_t>(m_kept.data(), m_keptSize);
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
        if (*p == kFend && !HasPartial()) {  // an empty chunk: FENDs in a row give nothing
            ++p;
            m_chunkOffset = offsetOf(p);
            continue;
        }
        // One pass finds the end of most chunks, which have no escape.
        const std::uint8_t* const special = FindFendOrFesc(p, end);
        // A chunk whole in this block without escapes is handed out in place;
        // one that holds escapes or began in an earlier block is assembled.
        const bool direct = special != end && *special == kFend && !HasPartial();
        const std::uint8_t* const fend = direct ? special : Assemble(p, special, end);
        if (fend == end) {
            p = end;
            break;
        }
        const bool goOn = EndChunk({p, static_cast<std::size_t>(fend - p)}, direct, onFrame);
        p = fend + 1;
        StartChunk(offsetOf(p));
        if (!goOn) break;
    }
    const auto consumed = static_cast<std::size_t>(p - begin);
    m_streamOffset += consumed;
    return consumed;
}

}  // namespace sorvane::ingest
