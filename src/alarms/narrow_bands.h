// The green raw values of a frame type's one- and two-byte fields, checked
// together: what the alarm engine reads of a frame while every channel of its
// type is green. Each field has one or two arcs of green raw values; a frame
// is green when every field lies on one of its arcs. Up to 24 fields within
// 32 bytes of each other are checked in vector registers, 16 at a time with
// AVX2 or eight at a time with SSE4.1, as the processor can; otherwise, and
// for more fields, one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sorvane::alarms {

class NarrowBands {
  public:
    /// The frames checked hold this many bytes.
    static constexpr std::size_t kFrameBytes = 51;
    /// Fields checked at once at most.
    static constexpr std::size_t kMaxTogether = 24;

    /// A run of raw values from `low` to `high`, both in the field's range.
    /// Where high < low it runs round: from low up to the field's largest
    /// value, then on from its smallest up to high.
    struct Arc {
        std::int32_t low = 0;
        std::int32_t high = 0;
    };

    NarrowBands();

    /// Adds a field: one byte at `at` (0-based), or with `twoBytes` a
    /// big-endian pair at `at` and `at + 1`, read as two's complement with
    /// `isSigned`. Green when its raw value lies on one of `arcs` (one or two).
    void Add(std::size_t at, bool twoBytes, bool isSigned, std::span<const Arc> arcs);

    /// The ways of checking a frame.
    enum class Form { OneByOne, Sse41, Avx2 };

    /// True when every field of `frame` (kFrameBytes bytes) is green, in
    /// the quickest form this processor and these fields allow.
    bool AllGreen(const std::uint8_t* frame) const { return m_check(m_layout, frame); }
    /// The same in a given form; only where CanUse(form).
    bool AllGreenAs(Form form, const std::uint8_t* frame) const;
    /// The same, field by field: every processor, any fields.
    bool AllGreenOneByOne(const std::uint8_t* frame) const;
    /// True when this processor and these fields allow `form`.
    bool CanUse(Form form) const;
    /// The form AllGreen uses.
    Form Chosen() const;

  private:
    /// One field, read as a 16-bit key: the two bytes from `at` as a
    /// big-endian number, or the one byte at `at` as the key's high byte.
    /// Green when the key less `low[i]` is at most `span[i]`, in 16 bits, for
    /// one of the two arcs: the arithmetic wraps, so an arc may run round.
    /// (A signed field's order is the unsigned order of its key plus 0x8000;
    /// that addition is taken into `low`.)
    struct Band {
        std::uint16_t at = 0;
        std::array<std::uint16_t, 2> low{};
        std::array<std::uint16_t, 2> span{};
        bool twoBytes = false;
    };
    static constexpr std::size_t kLanes = 32;
    static constexpr std::size_t kFewLanes = 16;
    /// What the checks read: the fields, and their layout for the vector
    /// forms. The frame's bytes from windows[0] and windows[1] (16 each) are
    /// shuffled into lanes of 16 bits, eight to 128 bits, and compared all
    /// at once, without a branch per field. Lanes past the fields are green.
    struct Layout {
        std::vector<Band> bands;
        std::array<std::size_t, 2> windows{};
        /// By window: the shuffle of each group of eight lanes, one after another.
        std::array<std::array<std::uint8_t, kLanes * 2>, 2> shuffles{};
        /// By arc.
        std::array<std::array<std::uint16_t, kLanes>, 2> lows{};
        std::array<std::array<std::uint16_t, kLanes>, 2> spans{};
    };
    /// A form of the check, called straight from a pointer.
    using Check = bool (*)(const Layout&, const std::uint8_t*);

    /// Lays out the vector forms, when the fields allow them, and chooses.
    void Arrange();

    Layout m_layout;
    bool m_together = false;  ///< the fields fit the vector forms
    Check m_check;            ///< the form AllGreen uses
    /// The vector forms these fields take. SSE4.1 compares the first 24
    /// lanes and both arcs. AVX2 compares the first 16 lanes when no more
    /// are taken, else 32, and the first arc alone when every field has one:
    /// the fields of a frame type fit 16 lanes, one arc each, with most limits.
    Check m_sse41;
    Check m_avx2;
};

}  // namespace sorvane::alarms
