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

bool Processor(NarrowBands::Form form) {
#ifdef SORVANE_NARROW_BANDS_X86
    switch (form) {
        case NarrowBands::Form::OneByOne:
            return true;
        case NarrowBands::Form::Sse41:
            return __builtin_cpu_supports("sse4.1");
        case NarrowBands::Form::Avx2:
            return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return form == NarrowBands::Form::OneByOne;
#endif
}

// The forms of the check. Each takes the layout's type as a parameter so
// that the vector forms, compiled for their instruction sets, need no name
// from inside the class.

template <class Layout>
bool OneByOneCheck(const Layout& layout, const std::uint8_t* frame) {
    // Without a branch per field: most frames pass every field.
    bool leaves = false;
    for (const auto& band : layout.bands) {
        const std::uint8_t* at = frame + band.at;
        const unsigned low = band.twoBytes ? at[1] : 0u;
        const auto key = static_cast<std::uint16_t>((unsigned{at[0]} << 8) | low);
        leaves |= static_cast<std::uint16_t>(key - band.low[0]) > band.span[0] &&
                  static_cast<std::uint16_t>(key - band.low[1]) > band.span[1];
    }
    return !leaves;
}

#ifdef SORVANE_NARROW_BANDS_X86
#define SORVANE_SSE41 __attribute__((target("sse4.1")))
#define SORVANE_AVX2 __attribute__((target("avx2")))

SORVANE_SSE41 inline __m128i Load(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

/// Per lane: (key - low) - span, saturated, which is 0 exactly when key - low <= span.
SORVANE_SSE41 inline __m128i Over(__m128i key, const std::uint16_t* lows,
                                  const std::uint16_t* spans) {
    return _mm_subs_epu16(_mm_sub_epi16(key, Load(lows)), Load(spans));
}

SORVANE_AVX2 inline __m256i Load256(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

SORVANE_AVX2 inline __m256i Over256(__m256i key, const std::uint16_t* lows,
                                    const std::uint16_t* spans) {
    return _mm256_subs_epu16(_mm256_sub_epi16(key, Load256(lows)), Load256(spans));
}

template <class Layout>
SORVANE_SSE41 bool Sse41Check(const Layout& layout, const std::uint8_t* frame) {
    const __m128i a = Load(frame + layout.windows[0]);
    const __m128i b = Load(frame + layout.windows[1]);
    __m128i outside = _mm_setzero_si128();
    for (std::size_t lane = 0; lane < NarrowBands::kMaxTogether; lane += kLanesPerRegister) {
        const __m128i key = _mm_or_si128(_mm_shuffle_epi8(a, Load(&layout.shuffles[0][lane * 2])),
                                         _mm_shuffle_epi8(b, Load(&layout.shuffles[1][lane * 2])));
        const __m128i over =
            _mm_min_epu16(Over(key, &layout.lows[0][lane], &layout.spans[0][lane]),
                          Over(key, &layout.lows[1][lane], &layout.spans[1][lane]));
        outside = _mm_or_si128(outside, over);
    }
    return _mm_testz_si128(outside, outside) != 0;
}

/// The first `Lanes` lanes (a multiple of 16) and the first `Arcs` arcs.
template <std::size_t Lanes, std::size_t Arcs, class Layout>
SORVANE_AVX2 bool Avx2Check(const Layout& layout, const std::uint8_t* frame) {
    // Each 128-bit half shuffles its own copy of the windows.
    const __m256i a = _mm256_broadcastsi128_si256(Load(frame + layout.windows[0]));
    const __m256i b = _mm256_broadcastsi128_si256(Load(frame + layout.windows[1]));
    __m256i outside = _mm256_setzero_si256();
    for (std::size_t lane = 0; lane < Lanes; lane += 2 * kLanesPerRegister) {
        const __m256i key =
            _mm256_or_si256(_mm256_shuffle_epi8(a, Load256(&layout.shuffles[0][lane * 2])),
                            _mm256_shuffle_epi8(b, Load256(&layout.shuffles[1][lane * 2])));
        __m256i over = Over256(key, &layout.lows[0][lane], &layout.spans[0][lane]);
        if constexpr (Arcs == 2) {
            over =
                _mm256_min_epu16(over, Over256(key, &layout.lows[1][lane], &layout.spans[1][lane]));
        }
        outside = _mm256_or_si256(outside, over);
    }
    return _mm256_testz_si256(outside, outside) != 0;
}

#undef SORVANE_SSE41
#undef SORVANE_AVX2
#else
template <class Layout>
bool Sse41Check(const Layout& layout, const std::uint8_t* frame) {
    return OneByOneCheck(layout, frame);
}

template <std::size_t Lanes, std::size_t Arcs, class Layout>
bool Avx2Check(const Layout& layout, const std::uint8_t* frame) {
    return OneByOneCheck(layout, frame);
}
#endif

}  // namespace

NarrowBands::NarrowBands()
    : m_check(&OneByOneCheck<Layout>),
      m_sse41(&OneByOneCheck<Layout>),
      m_avx2(&OneByOneCheck<Layout>) {}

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
    m_layout.bands.push_back(band);
    Arrange();
}

void NarrowBands::Arrange() {
    const Check oneByOne = &OneByOneCheck<Layout>;
    m_together = false;
    m_check = m_sse41 = m_avx2 = oneByOne;
    const std::vector<Band>& bands = m_layout.bands;
    if (bands.size() > kMaxTogether) return;
    std::size_t lowest = kFrameBytes;
    std::size_t highest = 0;
    for (const Band& band : bands) {
        lowest = std::min<std::size_t>(lowest, band.at);
        highest = std::max<std::size_t>(highest, band.at + (band.twoBytes ? 1 : 0));
    }
    // Two windows of 16 bytes inside the frame: the first from the lowest
    // byte (or as late as the frame allows), the second from the end of the
    // first (or as late as the frame allows).
    const std::size_t first = std::min(lowest, kFrameBytes - 2 * kWindowBytes);
    const std::size_t second = std::min(first + kWindowBytes, kFrameBytes - kWindowBytes);
    if (highest >= second + kWindowBytes) return;
    m_layout.windows = {first, second};
    for (auto& shuffle : m_layout.shuffles) shuffle.fill(kZeroByte);
    // Lanes without a field are green: everything lies within a span of 0xFFFF.
    for (auto& lows : m_layout.lows) lows.fill(0);
    for (auto& spans : m_layout.spans) spans.fill(0xFFFF);
    // The byte at `from` into byte `to` of lane `lane` (0 low, 1 high).
    const auto place = [&](std::size_t lane, std::size_t to, std::size_t from) {
        const std::size_t window = from < first + kWindowBytes ? 0 : 1;
        m_layout.shuffles[window][lane * 2 + to] =
            static_cast<std::uint8_t>(from - (window == 0 ? first : second));
    };
    for (std::size_t lane = 0; lane < bands.size(); ++lane) {
        const Band& band = bands[lane];
        place(lane, 1, band.at);
        if (band.twoBytes) place(lane, 0, band.at + 1u);
        for (std::size_t i = 0; i < band.low.size(); ++i) {
            m_layout.lows[i][lane] = band.low[i];
            m_layout.spans[i][lane] = band.span[i];
        }
    }
    m_together = true;
    const bool fewLanes = bands.size() <= kFewLanes;
    const bool oneArc = std::ranges::all_of(bands, [](const Band& band) {
        return band.low[0] == band.low[1] && band.span[0] == band.span[1];
    });
    m_sse41 = &Sse41Check<Layout>;
    if (fewLanes) {
        m_avx2 = oneArc ? &Avx2Check<kFewLanes, 1, Layout> : &Avx2Check<kFewLanes, 2, Layout>;
    } else {
        m_avx2 = oneArc ? &Avx2Check<kLanes, 1, Layout> : &Avx2Check<kLanes, 2, Layout>;
    }
    m_check = CanUse(Form::Avx2) ? m_avx2 : CanUse(Form::Sse41) ? m_sse41 : oneByOne;
}

bool NarrowBands::CanUse(Form form) const {
    return (form == Form::OneByOne || m_together) && Processor(form);
}

NarrowBands::Form NarrowBands::Chosen() const {
    if (!m_together) return Form::OneByOne;
    if (m_check == m_avx2) return Form::Avx2;
    if (m_check == m_sse41) return Form::Sse41;
    return Form::OneByOne;
}

bool NarrowBands::AllGreenAs(Form form, const std::uint8_t* frame) const {
    switch (form) {
        case Form::Sse41:
            return m_sse41(m_layout, frame);
        case Form::Avx2:
            return m_avx2(m_layout, frame);
        case Form::OneByOne:
            break;
    }
    return AllGreenOneByOne(frame);
}

bool NarrowBands::AllGreenOneByOne(const std::uint8_t* frame) const {
    return OneByOneCheck(m_layout, frame);
}

}  // namespace sorvane::alarms
