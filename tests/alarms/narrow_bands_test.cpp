// The check of a settled frame type's one- and two-byte fields: field by
// field and all at once, against the raw values read plainly.
#include "alarms/narrow_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace sorvane::alarms {
namespace {

struct Field {
    std::size_t at;
    bool twoBytes;
    bool isSigned;
    std::vector<NarrowBands::Arc> arcs;  ///< one or two; an arc with high < low runs round
};

using Frame = std::array<std::uint8_t, NarrowBands::kFrameBytes>;

using Form = NarrowBands::Form;
constexpr Form kForms[] = {Form::OneByOne, Form::Sse41, Form::Avx2};

/// The quickest form this processor has.
Form ProcessorForm() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return Form::Avx2;
    if (__builtin_cpu_supports("sse4.1")) return Form::Sse41;
#endif
    return Form::OneByOne;
}

bool Green(const std::vector<Field>& fields, const Frame& frame) {
    for (const Field& field : fields) {
        std::int32_t raw = frame[field.at];
        if (field.twoBytes) {
            const auto bits = static_cast<std::uint16_t>((raw << 8) | frame[field.at + 1]);
            raw = field.isSigned ? std::int32_t{static_cast<std::int16_t>(bits)} : bits;
        } else if (field.isSigned) {
            raw = static_cast<std::int8_t>(raw);
        }
        const bool onAnArc = std::ranges::any_of(field.arcs, [&](const NarrowBands::Arc& arc) {
            return arc.low <= arc.high ? raw >= arc.low && raw <= arc.high
                                       : raw >= arc.low || raw <= arc.high;
        });
        if (!onAnArc) return false;
    }
    return true;
}

void Put(Frame& frame, const Field& field, std::int32_t raw) {
    if (field.twoBytes) {
        frame[field.at] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(raw) >> 8);
        frame[field.at + 1] = static_cast<std::uint8_t>(raw);
    } else {
        frame[field.at] = static_cast<std::uint8_t>(raw);
    }
}

// Sets of fields as frame types have them (bytes 20 to 50, as many as fit
// in the vector forms, and more than fit), with one or two random arcs, some
// running round: frames whose fields lie on and just beside the ends of
// their arcs, and random frames.
TEST(NarrowBands, EveryFormAgreesWithTheRawValues) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::size_t count = 1 + random() % (round % 3 == 0 ? 40 : 24);
        const std::size_t lowest = round % 5 == 0 ? random() % 19 : 20;
        std::vector<Field> fields;
        NarrowBands bands;
        std::array<bool, NarrowBands::kFrameBytes> taken{};
        for (int attempt = 0; attempt < 1000 && fields.size() < count; ++attempt) {
            const bool twoBytes = random() % 3 != 0;
            const std::size_t span =
                (round % 5 == 0 ? 31 : NarrowBands::kFrameBytes - lowest) - (twoBytes ? 1 : 0);
            Field field{lowest + random() % span, twoBytes, twoBytes && random() % 2 == 0, {}};
            if (taken[field.at] || (twoBytes && taken[field.at + 1])) continue;
            taken[field.at] = true;
            if (twoBytes) taken[field.at + 1] = true;
            const std::int32_t first = field.isSigned ? -0x8000 : 0;
            const std::int32_t last = field.twoBytes ? (field.isSigned ? 0x7FFF : 0xFFFF) : 0xFF;
            const auto draw = [&] {
                return first + static_cast<std::int32_t>(random() % (last - first + 1));
            };
            // Arcs as the engine makes them: a band, a band and one more
            // value, an arc that runs round, or a band and the values past
            // both ends of the range. Some rounds give every field one arc.
            const bool oneArcEach = round % 7 == 1;
            const int shape =
                oneArcEach ? static_cast<int>(random() % 2) * 2 : static_cast<int>(random() % 4);
            NarrowBands::Arc arc{random() % 4 == 0 ? first : draw(),
                                 random() % 4 == 0 ? last : draw()};
            if (arc.low > arc.high && shape != 2) std::swap(arc.low, arc.high);
            field.arcs.push_back(arc);
            if (shape == 1) field.arcs.push_back({draw(), 0});
            if (shape == 1) field.arcs.back().high = field.arcs.back().low;
            if (shape == 3) field.arcs.push_back({last, first});
            fields.push_back(field);
            bands.Add(field.at, field.twoBytes, field.isSigned, field.arcs);
        }
        if (fields.size() <= NarrowBands::kMaxTogether && lowest == 20) {
            EXPECT_EQ(bands.Chosen(), ProcessorForm());
        }
        if (fields.size() > NarrowBands::kMaxTogether) {
            EXPECT_EQ(bands.Chosen(), Form::OneByOne);
        }
        Frame inside;
        for (auto& byte : inside) byte = static_cast<std::uint8_t>(random());
        for (const Field& field : fields) Put(inside, field, field.arcs[0].low);
        std::vector<Frame> frames{inside};
        for (const Field& field : fields) {
            for (const NarrowBands::Arc& arc : field.arcs) {
                for (const std::int32_t raw :
                     {arc.low - 1, arc.low, arc.low + 1, arc.high - 1, arc.high, arc.high + 1}) {
                    Frame frame = inside;
                    Put(frame, field, raw);
                    frames.push_back(frame);
                }
            }
        }
        for (int i = 0; i < 50; ++i) {
            Frame frame;
            for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
            frames.push_back(frame);
        }
        int green = 0;
        for (const Frame& frame : frames) {
            const bool expected = Green(fields, frame);
            green += expected ? 1 : 0;
            EXPECT_EQ(bands.AllGreenOneByOne(frame.data()), expected);
            for (const Form form : kForms) {
                if (bands.CanUse(form)) {
                    EXPECT_EQ(bands.AllGreenAs(form, frame.data()), expected)
                        << static_cast<int>(form);
                }
            }
            EXPECT_EQ(bands.AllGreen(frame.data()), expected);
        }
        EXPECT_GT(green, 0);
    }
}

}  // namespace
}  // namespace sorvane::alarms
