// Texts on what a batch read, shared by the window's status line and the
// command line's summary: the counts that tell a healthy capture from a
// damaged one, and the hint when a standard KISS stream was read in the
// capture form.
#pragma once

#include <string>
#include <string_view>

#include "decode/record_store.h"
#include "ingest/kiss_deframer.h"
#include "ingest/read_types.h"

namespace sorvane::ingest {

/// "<n> frames, <n> timestamps; records: type 1 <n>, type 2 <n>, type 3 <n>, type 4 <n>".
std::string RecordCountsText(const ReadStats& stats, const decode::RecordStore& store);

/// "skipped frames <n>, framing anomalies <n>, unfinished frames <n>".
std::string FramingCountsText(const ReadStats& stats);

/// When a capture-form batch found received frames but no HK record, while
/// at least half of its frames look like HK frames of a standard KISS stream
/// (50 bytes, the same type 1 to 4 at positions 18 to 20): "<n> of <m>
/// frames look like standard KISS; read them with <howToRead>". Empty otherwise.
std::string WrongFormHint(const ReadStats& stats, const decode::RecordStore& store,
                          KissFraming framing, std::string_view howToRead);

}  // namespace sorvane::ingest
