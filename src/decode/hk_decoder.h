// The HK frame decoder: turns one 51-byte housekeeping frame into a record of
// the table of its frame type.
#pragma once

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
double ReadField(FrameBytes frame, FieldReader reader, std::int16_t firstByte);

/// Turns a field's value into the channel's value; nothing when the
/// conversion fails (the channel's slot then keeps what it held).
using Conversion = std::optional<double> (*)(double value);

/// One row of a frame type's field table.
struct HkField {
    int channel;             ///< index into HkRecord::Values, 0 to 68
    std::int16_t firstByte;  ///< frame position of the field's first (most significant) byte
    FieldReader reader;
    Conversion formula;
};

/// The field table of frame type 1 to 4, in rising channel order; empty for
/// any other type.
std::span<const HkField> HkFields(int type);

/// Decodes the frame at positions 18 to 51 of the frame buffer. A frame whose
/// three type bytes (18 to 20) differ, or whose type is not 1 to 4, changes
/// nothing. Otherwise the table's count is raised and, within the capacity, the
/// record gets rxTimestamp, the on-board time (type 1) and every channel value
/// whose conversion succeeds; a failing conversion leaves its slot as it was.
void DecodeHkFrame(FrameBytes frame, std::string_view rxTimestamp, RecordStore& store);

/// The on-board time text of a type-1 frame from positions 23 to 28, e.g.
/// "2019/01/22 08:05:09". Bytes are taken as they come, without calendar checks.
std::string HkTimeText(FrameBytes frame);

}  // namespace sorvane::decode
