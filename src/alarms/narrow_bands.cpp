// The green raw values of a frame type's one- and two-byte fields.
#include "alarms/narrow_bands.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SORVANE_NARROW_BANDS_X86 1
#endif

namespace sorvane::alarms {
namespace {

constexpr std::size_t kLanes = 16;        ///< fields checked at once
constexpr std::size_t kWindowBytes = 16;  ///< bytes of one vector load
constexpr std::uint8_t kZeroByte = 0x80;  ///< a shuffle index that gives 0

bool ProcessorShuffles() {
#ifdef SORVANE_NARROW_BANDS_X86
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

}  // namespace

void NarrowBands::Add(std::size_t at, bool twoBytes, bool isSigned, std::int32_t low,
                      std::int32_t high) {
    Band band;
    band.first = static_cast<std::uint16_t>(at);
    band.twoBytes = twoBytes;
    // One byte is read as the second of two, so the byte before it must be
    // in the frame; the first byte of a frame is never a field.
    band.at = static_cast<std::uint16_t>(twoBytes ? at : at - 1);
    band.keep = twoBytes ? 0xFFFF : 0x00FF;
    band.flip = isSigned ? 0x8000 : 0;
    band.low = static_cast<std::uint16_t>(static_cast<std::uint16_t>(low) ^ band.flip);
    band.span = static_cast<std::uint16_t>(high - low);
    m_bands.push_back(band);
    Arrange();
}

void NarrowBands::Arrange() {
    m_together = false;
    if (m_bands.size() > kLanes || !ProcessorShuffles()) return;
    std::size_t lowest = kFrameBytes;
    std::size_t highest = 0;
    for (const Band& band : m_bands) {
        lowest = std::min<std::size_t>(lowest, band.first);
        highest = std::max<std::size_t>(highest, band.first + (band.twoBytes ? 1 : 0));
    }
    // Two windows of 16 bytes inside the frame: the first from the lowest
    // byte (or as late as the frame allows), the second from the end of the
    // first (or as late as the frame allows).
    const std::size_t first = std::min(lowest, kFrameBytes - 2 * kWindowBytes);
    const std::size_t second = std::min(first + kWindowBytes, kFrameBytes - kWindowBytes);
    if (highest >= second + kWindowBytes) return;
    m_windows = {first, second};
    for (auto& shuffle : m_shuffles) shuffle.fill(kZeroByte);
    m_flips.fill(0);
    m_lows.fill(0);
    m_spans.fill(0);
    // The byte at `from` into byte `to` of lane `lane` (0 low, 1 high).
    const auto place = [&](std::size_t lane, std::size_t to, std::size_t from) {
        const std::size_t reg = lane / 8;
        const std::size_t slot = (lane % 8) * 2 + to;
        if (from < first + kWindowBytes) {
            m_shuffles[reg * 2][slot] = static_cast<std::uint8_t>(from - first);
        } else {
            m_shuffles[reg * 2 + 1][slot] = static_cast<std::uint8_t>(from - second);
        }
    };
    for (std::size_t lane = 0; lane < m_bands.size(); ++lane) {
        const Band& band = m_bands[lane];
        if (band.twoBytes) {
            place(lane, 1, band.first);
            place(lane, 0, band.first + 1u);
        } else {
            place(lane, 0, band.first);
        }
        m_flips[lane] = band.flip;
        m_lows[lane] = band.low;
        m_spans[lane] = band.span;
    }
    m_together = true;
}

bool NarrowBands::AllGreenOneByOne(const std::uint8_t* frame) const {
    // Without a branch per field: most frames pass every field.
    bool leaves = false;
    for (const Band& band : m_bands) {
        const std::uint8_t* at = frame + band.at;
        const auto raw = static_cast<std::uint16_t>(((unsigned{at[0]} << 8) | at[1]) & band.keep);
        leaves |= static_cast<std::uint16_t>((raw ^ band.flip) - band.low) > band.span;
    }
    return !leaves;
}

#ifdef SORVANE_NARROW_BANDS_X86
__attribute__((target("ssse3"))) bool NarrowBands::AllGreenTogether(
    const std::uint8_t* frame) const {
    const auto load = [](const void* at) {
        return _mm_loadu_si128(static_cast<const __m128i*>(at));
    };
    const __m128i a = load(frame + m_windows[0]);
    const __m128i b = load(frame + m_windows[1]);
    __m128i over = _mm_setzero_si128();
    for (std::size_t reg = 0; reg < 2; ++reg) {
        const __m128i raw = _mm_or_si128(_mm_shuffle_epi8(a, load(m_shuffles[reg * 2].data())),
                                         _mm_shuffle_epi8(b, load(m_shuffles[reg * 2 + 1].data())));
        const __m128i offset =
            _mm_sub_epi16(_mm_xor_si128(raw, load(&m_flips[reg * 8])), load(&m_lows[reg * 8]));
        // Unsigned: offset - span saturates to 0 exactly when offset <= span.
        over = _mm_or_si128(over, _mm_subs_epu16(offset, load(&m_spans[reg * 8])));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
}
#else
bool NarrowBands::AllGreenTogether(const std::uint8_t* frame) const {
    return AllGreenOneByOne(frame);
}
#endif

}  // namespace sorvane::alarms
