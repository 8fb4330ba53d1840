// The green raw values of a frame type's one- and two-byte fields.
#include "alarms/narrow_bands.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SORVANE_NARROW_BANDS_X86 1
#endif

namespace sorvane::alarms {
namespace {

constexpr std::size_t kLanesPerRegister = 8;
constexpr std::size_t kWindowBytes = 16;  ///< bytes of one vector load
constexpr std::uint8_t kZeroByte = 0x80;  ///< a shuffle index that gives 0
constexpr std::uint16_t kSignFlip = 0x8000;

bool ProcessorShuffles() {
#ifdef SORVANE_NARROW_BANDS_X86
    return __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

}  // namespace

void NarrowBands::Add(std::size_t at, bool twoBytes, bool isSigned, std::span<const Arc> arcs) {
    Band band;
    band.at = static_cast<std::uint16_t>(at);
    band.twoBytes = twoBytes;
    // A raw value's key: its 16 bits, or its byte as the high byte of 16;
    // a signed field's keys in the order of their values.
    const std::uint16_t flip = isSigned ? kSignFlip : 0;
    const auto key = [&](std::int32_t raw) {
        const auto bits = twoBytes
                              ? static_cast<std::uint16_t>(raw)
                              : static_cast<std::uint16_t>(static_cast<std::uint8_t>(raw) << 8);
        return static_cast<std::uint16_t>(bits ^ flip);
    };
    for (std::size_t i = 0; i < band.low.size(); ++i) {
        const Arc& arc = arcs[std::min(i, arcs.size() - 1)];
        // In 16 bits, (bits ^ 0x8000) - low equals bits - (low - 0x8000).
        band.low[i] = static_cast<std::uint16_t>(key(arc.low) - flip);
        band.span[i] = static_cast<std::uint16_t>(key(arc.high) - key(arc.low));
    }
    m_bands.push_back(band);
    Arrange();
}

void NarrowBands::Arrange() {
    m_together = false;
    if (m_bands.size() > kMaxTogether || !ProcessorShuffles()) return;
    std::size_t lowest = kFrameBytes;
    std::size_t highest = 0;
    for (const Band& band : m_bands) {
        lowest = std::min<std::size_t>(lowest, band.at);
        highest = std::max<std::size_t>(highest, band.at + (band.twoBytes ? 1 : 0));
    }
    // Two windows of 16 bytes inside the frame: the first from the lowest
    // byte (or as late as the frame allows), the second from the end of the
    // first (or as late as the frame allows).
    const std::size_t first = std::min(lowest, kFrameBytes - 2 * kWindowBytes);
    const std::size_t second = std::min(first + kWindowBytes, kFrameBytes - kWindowBytes);
    if (highest >= second + kWindowBytes) return;
    m_windows = {first, second};
    for (auto& shuffle : m_shuffles) shuffle.fill(kZeroByte);
    // Lanes without a field are green: everything lies within a span of 0xFFFF.
    for (auto& lows : m_lows) lows.fill(0);
    for (auto& spans : m_spans) spans.fill(0xFFFF);
    // The byte at `from` into byte `to` of lane `lane` (0 low, 1 high).
    const auto place = [&](std::size_t lane, std::size_t to, std::size_t from) {
        const std::size_t reg = lane / kLanesPerRegister;
        const std::size_t slot = (lane % kLanesPerRegister) * 2 + to;
        if (from < first + kWindowBytes) {
            m_shuffles[reg * 2][slot] = static_cast<std::uint8_t>(from - first);
        } else {
            m_shuffles[reg * 2 + 1][slot] = static_cast<std::uint8_t>(from - second);
        }
    };
    for (std::size_t lane = 0; lane < m_bands.size(); ++lane) {
        const Band& band = m_bands[lane];
        place(lane, 1, band.at);
        if (band.twoBytes) place(lane, 0, band.at + 1u);
        for (std::size_t i = 0; i < band.low.size(); ++i) {
            m_lows[i][lane] = band.low[i];
            m_spans[i][lane] = band.span[i];
        }
    }
    m_together = true;
}

bool NarrowBands::AllGreenOneByOne(const std::uint8_t* frame) const {
    // Without a branch per field: most frames pass every field.
    bool leaves = false;
    for (const Band& band : m_bands) {
        const std::uint8_t* at = frame + band.at;
        const unsigned low = band.twoBytes ? at[1] : 0u;
        const auto key = static_cast<std::uint16_t>((unsigned{at[0]} << 8) | low);
        leaves |= static_cast<std::uint16_t>(key - band.low[0]) > band.span[0] &&
                  static_cast<std::uint16_t>(key - band.low[1]) > band.span[1];
    }
    return !leaves;
}

#ifdef SORVANE_NARROW_BANDS_X86
namespace {

#define SORVANE_VECTOR __attribute__((target("sse4.1")))

SORVANE_VECTOR inline __m128i Load(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

/// Per lane: (key - low) - span, saturated, which is 0 exactly when key - low <= span.
SORVANE_VECTOR inline __m128i Over(__m128i key, const std::uint16_t* lows,
                                   const std::uint16_t* spans) {
    return _mm_subs_epu16(_mm_sub_epi16(key, Load(lows)), Load(spans));
}

}  // namespace

SORVANE_VECTOR bool NarrowBands::AllGreenTogether(const std::uint8_t* frame) const {
    const __m128i a = Load(frame + m_windows[0]);
    const __m128i b = Load(frame + m_windows[1]);
    __m128i outside = _mm_setzero_si128();
    for (std::size_t reg = 0; reg < kRegisters; ++reg) {
        const std::size_t lane = reg * kLanesPerRegister;
        const __m128i key = _mm_or_si128(_mm_shuffle_epi8(a, Load(m_shuffles[reg * 2].data())),
                                         _mm_shuffle_epi8(b, Load(m_shuffles[reg * 2 + 1].data())));
        const __m128i over = _mm_min_epu16(Over(key, &m_lows[0][lane], &m_spans[0][lane]),
                                           Over(key, &m_lows[1][lane], &m_spans[1][lane]));
        outside = _mm_or_si128(outside, over);
    }
    return _mm_testz_si128(outside, outside) != 0;
}

#undef SORVANE_VECTOR
#else
bool NarrowBands::AllGreenTogether(const std::uint8_t* frame) const {
    return AllGreenOneByOne(frame);
}
#endif

}  // namespace sorvane::alarms
