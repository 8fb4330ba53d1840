// The green raw values of a frame type's one- and two-byte fields, checked
// together: what the alarm engine reads of a frame while every channel of its
// type is green. Each field is a band of raw values; a frame is green when
// every field lies in its band. Up to 16 fields within 32 bytes of each other
// are checked in two vector registers at once where the processor can
// (SSSE3); otherwise, and for more fields, one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvane::alarms {

class NarrowBands {
  public:
    /// The frames checked hold this many bytes.
    static constexpr std::size_t kFrameBytes = 51;

    /// Adds a field: one byte at `at` (0-based), or with `twoBytes` a
    /// big-endian pair at `at` and `at + 1`, read as two's complement with
    /// `isSigned`. Green when low <= raw <= high; both lie in the field's
    /// range. A one-byte field is never the frame's first byte (`at` >= 1).
    void Add(std::size_t at, bool twoBytes, bool isSigned, std::int32_t low, std::int32_t high);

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
    /// One field: the two bytes from `at` as a big-endian number, and-ed with
    /// `keep` (0xFF for one byte, read as the second of two), xor-ed with
    /// `flip` (0x8000 turns signed order into unsigned order); green when that
    /// less `low` is at most `span`, in 16 bits.
    struct Band {
        std::uint16_t at = 0;
        std::uint16_t keep = 0;
        std::uint16_t flip = 0;
        std::uint16_t low = 0;
        std::uint16_t span = 0;
        std::uint16_t first = 0;  ///< the field's first byte
        bool twoBytes = false;
    };
    /// Lays out the vector form, when the fields allow it.
    void Arrange();

    std::vector<Band> m_bands;
    bool m_together = false;
    // The vector form: the frame's bytes from m_windows[0] and m_windows[1]
    // (16 each) are shuffled into 16 lanes of 16 bits, two registers of 8.
    std::array<std::size_t, 2> m_windows{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, 4> m_shuffles{};  ///< register × window
    alignas(16) std::array<std::uint16_t, 16> m_flips{};
    alignas(16) std::array<std::uint16_t, 16> m_lows{};
    alignas(16) std::array<std::uint16_t, 16> m_spans{};
};

}  // namespace sorvane::alarms
