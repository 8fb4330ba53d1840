// The CSV file of the type-1 records: a header of "time;" and the 69 captions,
// then one line per stored record, every field followed by ";", CR LF line ends.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "decode/record_store.h"
#include "export/output_file.h"

namespace sorvane::exports {

/// The header line: "time;", then the caption of each of `channels` followed
/// by ";", then CR LF.
std::string CsvHeader(std::span<const int> channels);

/// Appends the line of one record: its reception time (a text cell, see
/// AppendCsvTextCell) and ";", then the
/// value of each of `channels` (indexes into `values`) as number text followed
/// by ";", then CR LF. A value that is not a number gives an empty field.
void AppendCsvLine(std::string& out, std::string_view rxTime,
                   const std::array<double, decode::kChannelCount>& values,
                   std::span<const int> channels, char decimalSeparator);

/// The whole CSV text (8-bit). Lines exist for the records actually stored:
/// positions 1 to min(RecordCount 1, 1000).
std::string CsvText(const decode::RecordStore& store, char decimalSeparator);

/// Writes the CSV of the type-1 records beside `inputPath` (ExportPath ".csv").
ExportResult WriteCsvFile(const decode::RecordStore& store, const std::filesystem::path& inputPath,
                          char decimalSeparator);

}  // namespace sorvane::exports
