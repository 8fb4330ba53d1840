// The HK frame decoder: turns one 51-byte housekeeping frame into a record of
// the table of its frame type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decode/field_readers.h"
#include "decode/record_store.h"

namespace sorvane::decode {

/// How a field's integer is taken from the frame (see field_readers.h).
enum class FieldReader { U8, U16BE, S16BE, U32BE };

/// Bytes a reader takes: 1, 2, 2 or 4.
int FieldWidth(FieldReader reader);

/// The reader's value at `firstByte` as a double.
inline double ReadField(FrameBytes frame, FieldReader reader, std::int16_t firstByte) {
    switch (reader) {
        case FieldReader::U8:
            return ReadU8(frame, firstByte);
        case FieldReader::U16BE:
            return ReadU16BE(frame, firstByte);
        case FieldReader::S16BE:
            return ReadS16BE(frame, firstByte);
        case FieldReader::U32BE:
            return ReadU32BE(frame, firstByte);
    }
    return 0;
}

/// The conversion formula of a channel: which shape, and its constants as the
/// telemetry format gives them. v is the field's value.
struct Formula {
    enum class Kind {
        Raw,                 ///< v
        Times,               ///< v * a
        TimesTimes,          ///< v * a * b
        TimesMinus,          ///< v * a - b
        ScaleOver,           ///< a * v / b
        ScaleOverTimes,      ///< a * v / b * c
        TimesOverMinusOver,  ///< (v * a / b - c) / d
        Thermistor8,         ///< ThermistorTemp8(v)
        Thermistor10,        ///< ThermistorTemp10(v); fails above 32767
    };
    Kind kind = Kind::Raw;
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
};

/// The channel's value of a field's value v, evaluated left to right in
/// double precision; nothing when the conversion fails (the channel's slot
/// then keeps what it held).
std::optional<double> Convert(const Formula& formula, double v);

/// One row of a frame type's field table.
struct HkField {
    int channel;             ///< index into HkRecord::Values, 0 to 68
    std::int16_t firstByte;  ///< frame position of the field's first (most significant) byte
    FieldReader reader;
    Formula formula;
};

/// The field table of frame type 1 to 4, in rising channel order; empty for
/// any other type.
std::span<const HkField> HkFields(int type);

/// What the decoder made of one frame, whether or not its table could keep it.
struct DecodedHk {
    int type = 0;               ///< frame type 1 to 4
    std::int64_t position = 0;  ///< the table's count after this frame; kept only up to 1000
    /// Values by channel index: the channels of the frame type whose
    /// conversion succeeded; NaN for every other channel.
    std::array<double, kChannelCount> values{};
    std::string hkTime;  ///< on-board time text; type 1 only
};

/// Decodes the frame at positions 18 to 51 of the frame buffer. A frame whose
/// three type bytes (18 to 20) differ, or whose type is not 1 to 4, changes
/// nothing and gives nothing. Otherwise the table's count is raised and, within
/// the capacity, the record gets rxTimestamp, the on-board time (type 1) and
/// every channel value whose conversion succeeds; a failing conversion leaves
/// its slot as it was. Returns the record made of this frame alone.
std::optional<DecodedHk> DecodeHkFrame(FrameBytes frame, std::string_view rxTimestamp,
                                       RecordStore& store);

/// DecodeHkFrame for a caller that keeps its record: the record made of this
/// frame is written into `made` (its storage reused) when `made` is given.
/// Without `made` a frame beyond the table's capacity is only counted, its
/// fields are not converted. Returns false, changing nothing, for a frame
/// that DecodeHkFrame refuses.
bool DecodeHkFrameInto(FrameBytes frame, std::string_view rxTimestamp, RecordStore& store,
                       DecodedHk* made);

/// The record made of a frame alone, as DecodeHkFrame would give it but
/// without a table, into `made` (its storage reused; its position is left
/// as it was). Returns false, changing nothing, for a frame DecodeHkFrame
/// refuses.
bool DecodeHkFrameAlone(FrameBytes frame, DecodedHk& made);

/// The on-board time text of a type-1 frame from positions 23 to 28, e.g.
/// "2019/01/22 08:05:09". Bytes are taken as they come, without calendar checks.
std::string HkTimeText(FrameBytes frame);

}  // namespace sorvane::decode
