// HK frame decoder: field tables and conversion formulas of the four frame types.
// Every formula is written left to right with its constants exactly as the
// telemetry format defines them; do not regroup or simplify them.
#include "decode/hk_decoder.h"

#include <cstdint>
#include <optional>

namespace sorvane::decode {
namespace {

constexpr std::int16_t kTypePosition = 18;  // type byte, repeated at 19 and 20

void Store(HkRecord& record, int channel, std::optional<double> value) {
    if (value) record.Values[static_cast<std::size_t>(channel)] = *value;
}

std::optional<double> BattMbTemp(double reading) {
    // The reading is converted to a 16-bit signed integer first; above 32767 it does not fit.
    if (reading > 32767.0) return std::nullopt;
    return ThermistorTemp10(static_cast<std::int16_t>(reading));
}

void DecodeType1(FrameBytes f, HkRecord& r) {
    r.Values[0] = ReadU8(f, 21);
    r.Values[1] = ReadU8(f, 22);
    r.Values[2] = ReadU32BE(f, 25);
    r.Values[3] = ReadU16BE(f, 29) * 0.009971;
    r.Values[4] = ReadU16BE(f, 31) * 5.237;
    r.Values[5] = ReadU8(f, 33);
    r.Values[6] = ReadU16BE(f, 34);
    r.Values[7] = ReadU8(f, 36);
    r.Values[8] = ReadU8(f, 37);
    r.Values[9] = ReadU16BE(f, 38) * 0.008993157;
    r.Values[10] = ReadU16BE(f, 40) * 0.014662757 * 1000;
    r.Values[11] = ReadU16BE(f, 42);
    r.Values[12] = ReadU16BE(f, 44);
    r.Values[13] = ReadU16BE(f, 46);
    r.Values[14] = ReadU16BE(f, 48);
    r.Values[15] = ReadU16BE(f, 50);
}

void DecodeType2(FrameBytes f, HkRecord& r) {
    r.Values[17] = ReadU16BE(f, 22) * 0.0009775 * 1000;
    r.Values[18] = ReadU16BE(f, 24) * 0.0009775 * 1000;
    r.Values[19] = ReadU16BE(f, 26) * 0.0009775 * 1000;
    r.Values[20] = ReadS16BE(f, 28) * 0.372434 - 273.15;
    r.Values[21] = (ReadU8(f, 30) * 2493.0 / 1023 - 424) / 6.25;
    r.Values[22] = (ReadU8(f, 31) * 2493.0 / 1023 - 424) / 6.25;
    Store(r, 23, ThermistorTemp8(ReadU8(f, 32)));
    Store(r, 24, ThermistorTemp8(ReadU8(f, 33)));
    Store(r, 25, ThermistorTemp8(ReadU8(f, 34)));
    Store(r, 26, ThermistorTemp8(ReadU8(f, 35)));
    Store(r, 27, BattMbTemp(ReadU16BE(f, 36)));
    Store(r, 28, ThermistorTemp8(ReadU8(f, 38)));
    Store(r, 29, ThermistorTemp8(ReadU8(f, 39)));
    Store(r, 30, ThermistorTemp8(ReadU8(f, 40)));
    Store(r, 31, ThermistorTemp8(ReadU8(f, 41)));
    Store(r, 32, ThermistorTemp8(ReadU8(f, 42)));
    Store(r, 33, ThermistorTemp8(ReadU8(f, 43)));
    r.Values[34] = 16 * ReadS16BE(f, 44) / 32767;
    r.Values[35] = 16 * ReadS16BE(f, 46) / 32767;
    r.Values[36] = 16 * ReadS16BE(f, 48) / 32767;
    r.Values[37] = 3200 * ReadS16BE(f, 50) / 32767;
}

void DecodeType3(FrameBytes f, HkRecord& r) {
    r.Values[39] = 3200 * ReadS16BE(f, 22) / 32767;
    r.Values[40] = ReadU8(f, 24);
    r.Values[41] = ReadU8(f, 25);
    r.Values[42] = ReadU16BE(f, 26) * 0.01349;
    r.Values[43] = ReadU16BE(f, 28) * 0.001328 * 1000;
    r.Values[44] = ReadU16BE(f, 30) * 0.01349;
    r.Values[45] = ReadU16BE(f, 32) * 0.001328 * 1000;
    r.Values[46] = ReadU16BE(f, 34) * 0.005865;
    r.Values[47] = ReadU16BE(f, 36) * 0.001328 * 1000;
    r.Values[48] = ReadU16BE(f, 38) * 0.005865;
    r.Values[49] = ReadU16BE(f, 40) * 0.001328 * 1000;
    r.Values[50] = ReadU16BE(f, 42) * 0.005865;
    r.Values[51] = ReadU16BE(f, 44) * 0.001328 * 1000;
    r.Values[52] = ReadU16BE(f, 46) * 0.004311;
    r.Values[53] = ReadU16BE(f, 48) * 0.001328 * 1000;
    r.Values[54] = ReadU16BE(f, 50) * 0.004311;
}

void DecodeType4(FrameBytes f, HkRecord& r) {
    r.Values[56] = ReadU16BE(f, 22) * 0.004311;
    r.Values[57] = ReadU16BE(f, 24) * 0.001328 * 1000;
    r.Values[58] = ReadU16BE(f, 26) * 0.003988;
    r.Values[59] = ReadU16BE(f, 28) * 0.005237 * 1000;
    r.Values[60] = ReadU16BE(f, 30) * 0.005865;
    r.Values[61] = ReadU16BE(f, 32) * 0.005237 * 1000;
    r.Values[62] = ReadU16BE(f, 34) * 0.01349;
    r.Values[63] = ReadU16BE(f, 36) * 0.00207 * 1000;
    r.Values[64] = ReadU16BE(f, 38) * 0.0249;
    r.Values[65] = ReadU16BE(f, 40) * 0.0249;
    r.Values[66] = ReadU16BE(f, 42) * 0.0249;
    r.Values[67] = ReadU16BE(f, 44) * 0.0009755 * 1000;
    r.Values[68] = 3.3 * ReadU16BE(f, 46) / 65535 * 7.8;
}

void AppendTwoDigits(std::string& out, unsigned value) {
    if (value < 10) out += '0';
    out += std::to_string(value);
}

}  // namespace

std::string HkTimeText(FrameBytes f) {
    std::string text = std::to_string(2000 + ReadU8(f, 23));
    const char separators[] = {'/', '/', ' ', ':', ':'};
    for (int i = 0; i < 5; ++i) {
        text += separators[i];
        AppendTwoDigits(text, ReadU8(f, static_cast<std::int16_t>(24 + i)));
    }
    return text;
}

void DecodeHkFrame(FrameBytes f, std::string_view rxTimestamp, RecordStore& store) {
    const std::uint8_t type = f[kTypePosition];
    if (type != f[kTypePosition + 1] || f[kTypePosition + 1] != f[kTypePosition + 2]) return;
    if (type < 1 || type > kFrameTypeCount) return;

    HkRecord* record = store.Append(type);
    if (record == nullptr) return;  // beyond the table's capacity: counted, not stored
    record->RxTime.assign(rxTimestamp);
    switch (type) {
        case 1:
            record->HkTime = HkTimeText(f);
            DecodeType1(f, *record);
            break;
        case 2:
            DecodeType2(f, *record);
            break;
        case 3:
            DecodeType3(f, *record);
            break;
        case 4:
            DecodeType4(f, *record);
            break;
    }
}

}  // namespace sorvane::decode
