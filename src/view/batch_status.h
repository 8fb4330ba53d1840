// Texts that tell the user how a batch went, beyond the path of the file
// read last: how many files were read when one failed, and which tables
// counted more records than they keep.
#pragma once

#include <cstddef>
#include <string>

#include "decode/record_store.h"

namespace sorvane::view {

/// "(2 of 3 files read)".
std::string FilesReadText(std::size_t completed, std::size_t total);

/// "type 1: 120941 records, the first 1000 are kept" for a table that counted
/// more records than it keeps; empty otherwise.
std::string KeptRecordsText(const decode::RecordStore& store, int frameType);

/// The same for every frame type that needs it: KeptRecordsText for one,
/// "type 1: 8066 records, type 3: 8143 records; the first 1000 of each are
/// kept" for several; empty when every table kept all it counted.
std::string KeptRecordsSummary(const decode::RecordStore& store);

/// What the window says while its record position lies past the records the
/// tables keep: "record #5670 is not kept here: the window keeps the first
/// 1000 of each type; Archive > Trends has them all".
std::string NotKeptText(std::int64_t position);

}  // namespace sorvane::view
