// Text cells of the program's ";"-separated files (the CSV export, the
// archive's export, the alarm log): whatever bytes a text holds, it stays one
// cell of one line, and a spreadsheet never reads it as a formula.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::exports {

/// Appends `text` as one cell, without the separator after it:
/// - a NUL byte is written as a blank;
/// - a text that starts with "=", "+", "-" or "@" and is not a number
///   ("-20", "+1,5", "-2.5E-03" are numbers) gets a leading "'";
/// - a text that then holds ";", '"', CR or LF is put in double quotes, each
///   quote inside doubled (RFC 4180).
/// Any other text is appended byte for byte.
void AppendCsvTextCell(std::string& out, std::string_view text);

}  // namespace sorvane::exports
