// The CSV file of the type-1 records: a header of "time;" and the 69 captions,
// then one line per stored record, every field followed by ";", CR LF line ends.
#pragma once

#include <filesystem>
#include <string>

#include "decode/record_store.h"
#include "export/output_file.h"

namespace sorvane::exports {

/// The whole CSV text (8-bit). Lines exist for the records actually stored:
/// positions 1 to min(RecordCount 1, 1000).
std::string CsvText(const decode::RecordStore& store, char decimalSeparator);

/// Writes the CSV of the type-1 records beside `inputPath` (ExportPath ".csv").
ExportResult WriteCsvFile(const decode::RecordStore& store, const std::filesystem::path& inputPath,
                          char decimalSeparator);

}  // namespace sorvane::exports
