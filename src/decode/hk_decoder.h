// The HK frame decoder: turns one 51-byte housekeeping frame into a record of
// the table of its frame type.
#pragma once

#include <string>
#include <string_view>

#include "decode/field_readers.h"
#include "decode/record_store.h"

namespace sorvane::decode {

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
