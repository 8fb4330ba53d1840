// Reception times as sharing writes them: ISO 8601 in UTC with milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ingest/hk_reception.h"

namespace sorvane::share {

/// "2026-12-13T04:21:33.560Z" of milliseconds since 1970-01-01 UTC.
std::string IsoUtcMillis(std::int64_t ms);

/// The reception time of a record in ms since 1970 UTC: a live frame's
/// arrival, else its timestamp text ("yyyy-mm-dd hh:mm:ss", UTC) when that
/// reads as a time; nothing otherwise.
std::optional<std::int64_t> ReceptionMs(const ingest::HkReception& reception);

/// The ledger key of a reception: 64-bit FNV-1a of the frame bytes and the
/// reception time text. A live frame and the same frame read back from its
/// recording have the same key.
std::int64_t ReceptionKey(const ingest::HkReception& reception);

}  // namespace sorvane::share
