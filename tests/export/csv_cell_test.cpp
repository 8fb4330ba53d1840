// Text cells of the ";"-separated files: a time text with separators, quotes,
// line breaks, NUL bytes or a formula stays one cell of one line, and ordinary
// texts are written byte for byte.
#include "export/csv_cell.h"

#include <gtest/gtest.h>

#include <string>

#include "export/csv_writer.h"

namespace sorvane::exports {
namespace {

using namespace std::string_literals;

TEST(CsvTextCell, QuotedPrefixedOrKept) {
    const struct {
        std::string text;
        std::string cell;
    } cases[] = {
        {"2019-01-22 08:05:10", "2019-01-22 08:05:10"},
        {"", ""},
        {"plain text with blanks, commas and 'quotes'",
         "plain text with blanks, commas and 'quotes'"},
        {"\xb2\xe9 Latin-1 bytes", "\xb2\xe9 Latin-1 bytes"},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\r\nbreak", "\"line\r\nbreak\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"a;b\r\nc\"=cmd|x", "\"a;b\r\nc\"\"=cmd|x\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"=1+2", "'=1+2"},
        {"+cmd", "'+cmd"},
        {"-cmd", "'-cmd"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"-", "'-"},
        {"+", "'+"},
        {"-20", "-20"},
        {"+1,5", "+1,5"},
        {"-2.5E-03", "-2.5E-03"},
        {"-.5", "-.5"},
        {"-1e", "'-1e"},
        {"-1.2.3", "'-1.2.3"},
        {"x=1", "x=1"},
        {"nul\0byte"s, "nul byte"},
        {"\0=x"s, " =x"},
        {"=\0;"s, "\"'= ;\""},
    };
    for (const auto& c : cases) {
        std::string out = "before;";
        AppendCsvTextCell(out, c.text);
        EXPECT_EQ(out, "before;" + c.cell) << c.text;
    }
}

TEST(CsvTextCell, HostileTimeTextKeepsTheRecordOnOneLine) {
    // The record line stays one line of 70 fields whatever its time text holds.
    std::array<double, decode::kChannelCount> values{};
    values[1] = 7;
    const std::array<int, 3> channels = {0, 1, 2};
    std::string line;
    AppendCsvLine(line, "a;b\r\nc\"=cmd|x\0"s, values, channels, '.');
    EXPECT_EQ(line, "\"a;b\r\nc\"\"=cmd|x \";0;7;0;\r\n");
    line.clear();
    AppendCsvLine(line, "=HYPERLINK(\"x\")", values, channels, '.');
    EXPECT_EQ(line, "\"'=HYPERLINK(\"\"x\"\")\";0;7;0;\r\n");
}

}  // namespace
}  // namespace sorvane::exports
