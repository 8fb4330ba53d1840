// The green raw values of a frame type's one- and two-byte fields, checked
// together: what the alarm engine reads of a frame while every channel of its
// type is green. Each field has one or two arcs of green raw values; a frame
// is green when every field lies on one of its arcs. Up to 24 fields within
// 32 bytes of each other are checked in vector registers, eight at a time,
// where the processor can (SSE4.1); otherwise, and for more fields, one by one.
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

    /// Adds a field: one byte at `at` (0-based), or with `twoBytes` a
    /// big-endian pair at `at` and `at + 1`, read as two's complement with
    /// `isSigned`. Green when its raw value lies on one of `arcs` (one or two).
    void Add(std::size_t at, bool twoBytes, bool isSigned, std::span<const Arc> arcs);
    /// The same with one arc from low to high.
    void Add(std::size_t at, bool twoBytes, bool isSigned, std::int32_t low, std::int32_t high) {
        const Arc arc{low, high};
        Add(at, twoBytes, isSigned, std::span<const Arc>(&arc, 1));
    }

    /// True when every field of `frame` (kFrameBytes bytes) is green.
    bool AllGreen(const std::uint8_t* frame) const {
        return m_together ? AllGreenTogether(frame) : AllGreenOneByOne(frame);
    }
    /// The same, field by field.
    bool AllGreenOneByOne(const std::uint8_t* frame) const;
    /// The same, all fields at once. Only when CanCheckTogether().
    bool AllGreenTogether(const std::uint8_t* frame) const;
    /// True when this processor and these fields allow AllGreenTogether.
    bool CanCheckTogether() const { return m_together; }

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
    /// Lays out the vector form, when the fields allow it.
    void Arrange();

    std::vector<Band> m_bands;
    bool m_together = false;
    // The vector form: the frame's bytes from m_windows[0] and m_windows[1]
    // (16 each) are shuffled into lanes of 16 bits, eight to a register. All
    // registers and both arcs are always compared: a frame costs the same
    // whatever its type, and nothing depends on a branch.
    static constexpr std::size_t kRegisters = kMaxTogether / 8;
    std::array<std::size_t, 2> m_windows{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, 2 * kRegisters> m_shuffles{};
    alignas(16) std::array<std::array<std::uint16_t, kMaxTogether>, 2> m_lows{};
    alignas(16) std::array<std::array<std::uint16_t, kMaxTogether>, 2> m_spans{};
};

}  // namespace sorvane::alarms
