// Record view texts, lamp colours and labels.
#include "view/record_view.h"

#include <cmath>

#include "view/number_text.h"

namespace sorvane::view {
namespace {

using decode::HkRecord;
using decode::RecordStore;

/// One status light: the bit tested, and the colour when the bit is set.
struct Light {
    // Index into a record's Values array; RecordOf also uses it to pick the table, through
    // decode::ChannelGroup.
    int channel;
    // Tested after the value is rounded and taken as 32 bits; any set bit under the mask counts,
    // so the 0xFFFF8000 entry is set by bit 15 or any higher bit, which includes every negative
    // value.
    std::uint32_t mask;
    // Also the colour when the test cannot be made: no record, or a value that is NaN or outside
    // the 32-bit signed range.
    Rgb whenSet;
    Rgb whenClear;
};

// Lights 0 to 3 show "RasPi Mode" bits (green when set); the others show
// "EPS Switch Status" and "EPS Bus Status" bits, where a set bit is red.
constexpr std::array<Light, decode::kStatusLightCount> kLights = {{
    {41, 0x01, kLampGreen, kLampRed},
    {41, 0x02, kLampGreen, kLampRed},
    {41, 0x04, kLampGreen, kLampRed},
    {41, 0x08, kLampGreen, kLampRed},
    {7, 0x10, kLampRed, kLampGreen},
    {6, 0xFFFF8000, kLampRed, kLampGreen},  // bit 15 and every bit above it
    {6, 0x2000, kLampRed, kLampGreen},
    {6, 0x0800, kLampRed, kLampGreen},
    {6, 0x0200, kLampRed, kLampGreen},
    {6, 0x0080, kLampRed, kLampGreen},
    {6, 0x0020, kLampRed, kLampGreen},
    {6, 0x0008, kLampRed, kLampGreen},
    {6, 0x0002, kLampRed, kLampGreen},
    {7, 0x02, kLampRed, kLampGreen},
    {7, 0x01, kLampRed, kLampGreen},
}};

// Null when the channel has no group or when the group's table gives no record for the position;
// callers read null as "keep the old text" or as "bit set".
const HkRecord* RecordOf(const RecordStore& store, int channel, std::int64_t position) {
    const auto group = decode::ChannelGroup(channel);
    return group ? store.Table(*group).At(position) : nullptr;
}

// Record N of table 1, N being table 1's count, so the latest type-1 record; null when At cannot
// give that record.
const HkRecord* LatestType1(const RecordStore& store) {
    return store.Table(1).At(store.Count(1).Number());
}

}  // namespace

// Any channel not listed falls to Fixed2.
ValueFormat ChannelValueFormat(int channel) {
    switch (channel) {
        case 0: case 6: case 7: case 8: case 40: case 41:
            return ValueFormat::Hex;
        case 1: case 2: case 5:
            return ValueFormat::Whole;
        case 11: case 12: case 13: case 14: case 15:
            return ValueFormat::YesNo;
        default:
            return ValueFormat::Fixed2;
    }
}

// Examples: channel 6 with 32768.4 rounds to 32768 and gives "0x8000"; channel 1 with 2.5 gives
// "2" (halves to even); channel 11 gives "YES" only for exactly 2, and "NO" for 2.0001 or NaN;
// other channels with 0.125 give "0.13".
std::string ChannelValueText(int channel, double value, char decimalSeparator) {
    switch (ChannelValueFormat(channel)) {
        case ValueFormat::Hex:
            return "0x" + FormatHex(value);
        case ValueFormat::Whole:
            return FormatWhole(value);
        case ValueFormat::YesNo:
            return std::string(value == 2 ? "YES" : "NO");
        case ValueFormat::Fixed2:
            break;
    }
    return FormatFixed2(value, decimalSeparator);
}

std::optional<std::string> ValueText(const RecordStore& store, int channel,
                                     std::int64_t position, char decimalSeparator) {
    const HkRecord* record = RecordOf(store, channel, position);
    if (record == nullptr) {
        // The yes/no test cannot be made without a record, so these boxes show "YES" rather than
        // keep their text.
        if (ChannelValueFormat(channel) == ValueFormat::YesNo) return std::string("YES");
        return std::nullopt;
    }
    return ChannelValueText(channel, record->Values[static_cast<std::size_t>(channel)],
                            decimalSeparator);
}

// Example for light 5 (channel 6, mask 0xFFFF8000): -1 becomes bits 0xFFFFFFFF and the lamp is
// red; 32767 is 0x7FFF, the mask gives 0 and the lamp is green.
Rgb LampColour(const RecordStore& store, int light, std::int64_t position) {
    const Light& l = kLights[static_cast<std::size_t>(light)];
    const HkRecord* record = RecordOf(store, l.channel, position);
    if (record == nullptr) return l.whenSet;
    const double rounded = std::nearbyint(record->Values[static_cast<std::size_t>(l.channel)]);
    // The negated test is also true for NaN, since both comparisons are false then.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return l.whenSet;
    // Going through int32_t turns negatives into two's complement, e.g. -2 gives 0xFFFFFFFE.
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
    return (bits & l.mask) != 0 ? l.whenSet : l.whenClear;
}

std::optional<std::string> TimeSpanText(const RecordStore& store) {
    const HkRecord* first = store.Table(1).At(1);
    const HkRecord* last = LatestType1(store);
    if (first == nullptr || last == nullptr) return std::nullopt;
    return "time span: " + first->RxTime + " -> " + last->RxTime;
}

std::optional<std::string> RxTimestampText(const RecordStore& store, std::int64_t position) {
    const HkRecord* record = store.Table(1).At(position);
    if (record == nullptr) return std::nullopt;
    return "RX Timestamp: " + record->RxTime;
}

std::optional<std::string> HkDataTimeText(const RecordStore& store) {
    const HkRecord* last = LatestType1(store);
    if (last == nullptr) return std::nullopt;
    return "HK Data Time: " + last->HkTime;
}

std::string PositionText(std::int64_t position, const decode::RecordCount& count) {
    return "#" + std::to_string(position) + " / " + count.Text();
}

void RecordView::ClearValues() {
    for (auto& text : valueTexts) text.clear();
}

void RecordView::ShowRecord(const RecordStore& store, std::int64_t position,
                            char decimalSeparator) {
    // A channel whose record cannot be read keeps the text it had.
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        if (auto text = ValueText(store, channel, position, decimalSeparator)) {
            valueTexts[static_cast<std::size_t>(channel)] = std::move(*text);
        }
    }
    // Each of the 15 lights appears exactly once in kLampOrder, so every lamp is set; with no
    // record, LampColour gives the set-bit colour.
    for (int light : kLampOrder) {
        lamps[static_cast<std::size_t>(light)] = LampColour(store, light, position);
    }
    // The batch times do not depend on the position, so they are refreshed on every call.
    ShowBatchTimes(store);
    if (auto text = RxTimestampText(store, position)) rxTimestampText = std::move(*text);
}

void RecordView::ShowUnkept(const RecordStore& store) {
    ClearValues();
    lamps.fill(kLampGrey);
    // The reception time belongs to the record shown, so it is emptied; the batch times below
    // still follow the store.
    rxTimestampText.clear();
    ShowBatchTimes(store);
}

void RecordView::ShowBatchTimes(const RecordStore& store) {
    // The latest type-1 record was not kept, so these labels are emptied rather than keep an
    // earlier batch's texts.
    if (store.Count(1).Number() > decode::kTableCapacity) {
        timeSpanText.clear();
        hkDataTimeText.clear();
        return;
    }
    // With no readable record here the labels keep their previous texts.
    if (auto text = TimeSpanText(store)) timeSpanText = std::move(*text);
    if (auto text = HkDataTimeText(store)) hkDataTimeText = std::move(*text);
}

}  // namespace sorvane::view
