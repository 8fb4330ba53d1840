// HK frame decoder: one table per frame type, a row per channel giving its
// first byte, field reader and conversion formula. Every formula is written
// left to right with its constants exactly as the telemetry format defines
// them; do not regroup or simplify them.
#include "decode/hk_decoder.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace sorvane::decode {
namespace {

constexpr std::int16_t kTypePosition = 18;  // type byte, repeated at 19 and 20

// Builders of the table's formulas; each is evaluated left to right (Convert).
constexpr Formula kRaw{Formula::Kind::Raw};
constexpr Formula kThermistor8{Formula::Kind::Thermistor8};
constexpr Formula kThermistor10{Formula::Kind::Thermistor10};

constexpr Formula Times(double a) { return {Formula::Kind::Times, a}; }
constexpr Formula TimesTimes(double a, double b) { return {Formula::Kind::TimesTimes, a, b}; }
constexpr Formula TimesMinus(double a, double b) { return {Formula::Kind::TimesMinus, a, b}; }
constexpr Formula ScaleOver(double a, double b) { return {Formula::Kind::ScaleOver, a, b}; }
constexpr Formula ScaleOverTimes(double a, double b, double c) {
    return {Formula::Kind::ScaleOverTimes, a, b, c};
}
constexpr Formula TimesOverMinusOver(double a, double b, double c, double d) {
    return {Formula::Kind::TimesOverMinusOver, a, b, c, d};
}

using enum FieldReader;

constexpr HkField kType1[] = {
    {0, 21, U8, kRaw},
    {1, 22, U8, kRaw},
    {2, 25, U32BE, kRaw},
    {3, 29, U16BE, Times(0.009971)},
    {4, 31, U16BE, Times(5.237)},
    {5, 33, U8, kRaw},
    {6, 34, U16BE, kRaw},
    {7, 36, U8, kRaw},
    {8, 37, U8, kRaw},
    {9, 38, U16BE, Times(0.008993157)},
    {10, 40, U16BE, TimesTimes(0.014662757, 1000)},
    {11, 42, U16BE, kRaw},
    {12, 44, U16BE, kRaw},
    {13, 46, U16BE, kRaw},
    {14, 48, U16BE, kRaw},
    {15, 50, U16BE, kRaw},
};

constexpr HkField kType2[] = {
    {17, 22, U16BE, TimesTimes(0.0009775, 1000)},
    {18, 24, U16BE, TimesTimes(0.0009775, 1000)},
    {19, 26, U16BE, TimesTimes(0.0009775, 1000)},
    {20, 28, S16BE, TimesMinus(0.372434, 273.15)},
    {21, 30, U8, TimesOverMinusOver(2493.0, 1023, 424, 6.25)},
    {22, 31, U8, TimesOverMinusOver(2493.0, 1023, 424, 6.25)},
    {23, 32, U8, kThermistor8},
    {24, 33, U8, kThermistor8},
    {25, 34, U8, kThermistor8},
    {26, 35, U8, kThermistor8},
    {27, 36, U16BE, kThermistor10},
    {28, 38, U8, kThermistor8},
    {29, 39, U8, kThermistor8},
    {30, 40, U8, kThermistor8},
    {31, 41, U8, kThermistor8},
    {32, 42, U8, kThermistor8},
    {33, 43, U8, kThermistor8},
    {34, 44, S16BE, ScaleOver(16, 32767)},
    {35, 46, S16BE, ScaleOver(16, 32767)},
    {36, 48, S16BE, ScaleOver(16, 32767)},
    {37, 50, S16BE, ScaleOver(3200, 32767)},
};

constexpr HkField kType3[] = {
    {39, 22, S16BE, ScaleOver(3200, 32767)},
    {40, 24, U8, kRaw},
    {41, 25, U8, kRaw},
    {42, 26, U16BE, Times(0.01349)},
    {43, 28, U16BE, TimesTimes(0.001328, 1000)},
    {44, 30, U16BE, Times(0.01349)},
    {45, 32, U16BE, TimesTimes(0.001328, 1000)},
    {46, 34, U16BE, Times(0.005865)},
    {47, 36, U16BE, TimesTimes(0.001328, 1000)},
    {48, 38, U16BE, Times(0.005865)},
    {49, 40, U16BE, TimesTimes(0.001328, 1000)},
    {50, 42, U16BE, Times(0.005865)},
    {51, 44, U16BE, TimesTimes(0.001328, 1000)},
    {52, 46, U16BE, Times(0.004311)},
    {53, 48, U16BE, TimesTimes(0.001328, 1000)},
    {54, 50, U16BE, Times(0.004311)},
};

constexpr HkField kType4[] = {
    {56, 22, U16BE, Times(0.004311)},
    {57, 24, U16BE, TimesTimes(0.001328, 1000)},
    {58, 26, U16BE, Times(0.003988)},
    {59, 28, U16BE, TimesTimes(0.005237, 1000)},
    {60, 30, U16BE, Times(0.005865)},
    {61, 32, U16BE, TimesTimes(0.005237, 1000)},
    {62, 34, U16BE, Times(0.01349)},
    {63, 36, U16BE, TimesTimes(0.00207, 1000)},
    {64, 38, U16BE, Times(0.0249)},
    {65, 40, U16BE, Times(0.0249)},
    {66, 42, U16BE, Times(0.0249)},
    {67, 44, U16BE, TimesTimes(0.0009755, 1000)},
    {68, 46, U16BE, ScaleOverTimes(3.3, 65535, 7.8)},
};

/// Appends "yyyy/mm/dd hh:mm:ss" of positions 23 to 28 to `out`: the year
/// 2000 plus byte 23, then each byte in at least two decimal digits.
void AppendHkTime(FrameBytes f, std::string& out) {
    char text[32];
    char* p = text;
    const auto appendDecimal = [&p](unsigned value, int minDigits) {
        char digits[4];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count < minDigits) digits[count++] = '0';
        while (count > 0) *p++ = digits[--count];
    };
    appendDecimal(2000u + ReadU8(f, 23), 4);
    const char separators[] = {'/', '/', ' ', ':', ':'};
    for (int i = 0; i < 5; ++i) {
        *p++ = separators[i];
        appendDecimal(ReadU8(f, static_cast<std::int16_t>(24 + i)), 2);
    }
    out.append(text, static_cast<std::size_t>(p - text));
}

// Convert, inline: the typed filling below names the reader and the formula
// of each field while compiling, and this and ReadField then come down to
// the one reader and the one expression of that field.

[[gnu::always_inline]] inline std::optional<double> ConvertAs(const Formula& formula, double v) {
    using enum Formula::Kind;
    const auto [kind, a, b, c, d] = formula;
    switch (kind) {
        case Raw:
            return v;
        case Times:
            return v * a;
        case TimesTimes:
            return v * a * b;
        case TimesMinus:
            return v * a - b;
        case ScaleOver:
            return a * v / b;
        case ScaleOverTimes:
            return a * v / b * c;
        case TimesOverMinusOver:
            return (v * a / b - c) / d;
        case Thermistor8:
            return ThermistorTemp8(static_cast<std::uint8_t>(v));
        case Thermistor10:
            // The reading is converted to a 16-bit signed integer first; above 32767 it does not
            // fit.
            if (v > 32767.0) return std::nullopt;
            return ThermistorTemp10(static_cast<std::int16_t>(v));
    }
    return std::nullopt;
}

}  // namespace

int FieldWidth(FieldReader reader) {
    switch (reader) {
        case U8:
            return 1;
        case U16BE:
        case S16BE:
            return 2;
        case U32BE:
            return 4;
    }
    return 0;
}

std::optional<double> Convert(const Formula& formula, double v) { return ConvertAs(formula, v); }

std::span<const HkField> HkFields(int type) {
    switch (type) {
        case 1:
            return kType1;
        case 2:
            return kType2;
        case 3:
            return kType3;
        case 4:
            return kType4;
        default:
            return {};
    }
}

std::string HkTimeText(FrameBytes f) {
    std::string text;
    AppendHkTime(f, text);
    return text;
}

namespace {

/// The frame's type, 1 to 4; 0 when its three type bytes differ or name no type.
int FrameType(FrameBytes f) {
    const std::uint8_t type = f[kTypePosition];
    if (type != f[kTypePosition + 1] || f[kTypePosition + 1] != f[kTypePosition + 2]) return 0;
    return type >= 1 && type <= kFrameTypeCount ? type : 0;
}

/// Converts field `I` of `Table` into `record` and `made` (either may be
/// null). A failing conversion leaves the table's slot as it was.
template <const auto& Table, std::size_t I>
[[gnu::always_inline]] inline void FillField(FrameBytes f, HkRecord* record, DecodedHk* made) {
    constexpr HkField field = Table[I];
    const std::optional<double> value =
        ConvertAs(field.formula, ReadField(f, field.reader, field.firstByte));
    if (!value) return;
    const auto channel = static_cast<std::size_t>(field.channel);
    if (made != nullptr) made->values[channel] = *value;
    if (record != nullptr) record->Values[channel] = *value;
}

/// Converts every field of `Table` in turn, each with its own reader and
/// formula and no branch on their kinds: every record that needs values
/// passes through here, about half a million for a 100 MiB capture.
template <const auto& Table>
void FillFields(FrameBytes f, HkRecord* record, DecodedHk* made) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (FillField<Table, I>(f, record, made), ...);
    }
    (std::make_index_sequence<std::size(Table)>());
}

/// Converts the fields of a frame of `type` into the table's `record` and the
/// record `made` of this frame alone; either may be null.
void FillRecords(FrameBytes f, int type, std::string_view rxTimestamp, HkRecord* record,
                 DecodedHk* made) {
    if (made != nullptr) {
        made->type = type;
        made->values.fill(std::numeric_limits<double>::quiet_NaN());
        made->hkTime.clear();
        if (type == 1) AppendHkTime(f, made->hkTime);
    }
    if (record != nullptr) {
        record->RxTime.assign(rxTimestamp);
        if (type == 1) {
            record->HkTime.clear();
            AppendHkTime(f, record->HkTime);
        }
    }
    using Fill = void (*)(FrameBytes, HkRecord*, DecodedHk*);
    static constexpr Fill kFills[] = {FillFields<kType1>, FillFields<kType2>, FillFields<kType3>,
                                      FillFields<kType4>};
    if (type >= 1 && type <= kFrameTypeCount) kFills[type - 1](f, record, made);
}

}  // namespace

bool DecodeHkFrameInto(FrameBytes f, std::string_view rxTimestamp, RecordStore& store,
                       DecodedHk* made) {
    const int type = FrameType(f);
    if (type == 0) return false;

    HkRecord* record = store.Append(type);                  // null beyond the table's capacity
    if (made == nullptr && record == nullptr) return true;  // counted; nobody takes the values
    if (made != nullptr) made->position = store.Count(type).Number();
    FillRecords(f, type, rxTimestamp, record, made);
    return true;
}

bool DecodeHkFrameAlone(FrameBytes f, DecodedHk& made) {
    const int type = FrameType(f);
    if (type == 0) return false;
    FillRecords(f, type, {}, nullptr, &made);
    return true;
}

std::optional<DecodedHk> DecodeHkFrame(FrameBytes f, std::string_view rxTimestamp,
                                       RecordStore& store) {
    std::optional<DecodedHk> made(std::in_place);
    if (!DecodeHkFrameInto(f, rxTimestamp, store, &*made)) made.reset();
    return made;
}

}  // namespace sorvane::decode
