// CSV file, telemetry report, their names and their safe replacement.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "export/csv_writer.h"
#include "export/report_writer.h"
#include "test_support.h"

namespace sorvane::exports {
namespace {

using sorvane::testing::ReadFile;
using sorvane::testing::ScratchDir;

// Lines are split at each CR LF. If text is left after the last CR LF, the test fails: "a\r\nb"
// yields only "a" and flags the "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

// getline drops a trailing empty field, so "a;b;" gives 2 fields. That is why a header that ends
// in ";" counts as 70 fields.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
    return fields;
}

// The capture's name is cut at its first dot and the extension is added in the same folder. So
// "pass.2019.kss" gives "pass.csv", ".hidden.kss" gives ".csv", and dots in folder names are kept.
TEST(ExportPath, StaysInTheCaptureFolder) {
    const struct {
        const char* capture;
        const char* csv;
    } cases[] = {
        {"/d/cap/pass.kss", "/d/cap/pass.csv"},
        {"/d/cap/pass.2019.kss", "/d/cap/pass.csv"},
        {"/d/my.caps/pass.kss", "/d/my.caps/pass.csv"},
        {"/d/cap/pass", "/d/cap/pass.csv"},
        {"/d/cap/.hidden.kss", "/d/cap/.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportPath(c.capture, ".csv"), c.csv) << c.capture;
}

// With "," as the decimal sign, 12.5 is written "12,5". Field 0 is the time, so channel n sits in
// field n + 1.
TEST(CsvText, HeaderAndRecordLines) {
    decode::RecordStore store;
    store.ResetCounts();
    auto* first = store.Append(1);
    first->RxTime = "2019-01-22 10:00:00";
    first->Values[3] = 12.5;
    first->Values[10] = 278.59238300000004;
    store.Append(1)->RxTime = "";

    const auto lines = SplitLines(CsvText(store, ','));
    ASSERT_EQ(lines.size(), 3u);
    const auto header = Fields(lines[0]);
    ASSERT_EQ(header.size(), 70u);
    EXPECT_EQ(header[0], "time");
    EXPECT_EQ(header[3], "HK Data Time ");
    EXPECT_EQ(lines[0].back(), ';');

    const auto record = Fields(lines[1]);
    ASSERT_EQ(record.size(), 70u);
    EXPECT_EQ(record[0], "2019-01-22 10:00:00");
    EXPECT_EQ(record[4], "12,5");
    // 278.59238300000004 is written shortened to "278,592383", so this check shows the CSV text is
    // not the round-trip form.
    EXPECT_EQ(record[11], "278,592383");
    for (int channel = 16; channel < 69; ++channel) EXPECT_EQ(record[channel + 1], "0");
    // An empty time text leaves the first field empty.
    EXPECT_EQ(lines[2].substr(0, 2), ";0") << "a record without timestamp starts with ;";
}

// 1200 appends store only 1000 records, so 1000 lines plus the header make 1001. A store never
// reset has a count without value and gives the header alone.
TEST(CsvText, OnlyStoredRecordsAreWritten) {
    decode::RecordStore store;
    store.ResetCounts();
    EXPECT_EQ(SplitLines(CsvText(store, '.')).size(), 1u) << "header alone";
    for (int i = 0; i < 1200; ++i) store.Append(1);
    EXPECT_EQ(SplitLines(CsvText(store, '.')).size(), 1001u);
    EXPECT_EQ(SplitLines(CsvText(decode::RecordStore{}, '.')).size(), 1u) << "count without value";
}

// 72 lines: the title, a rule of "=", a blank line and one line per channel. Labels are padded to
// 18 characters but never cut, so "Cutter Membrane Volt" runs on. A value without a unit keeps its
// trailing blank.
TEST(ReportText, LinesOfTheReport) {
    std::array<std::string, decode::kChannelCount> texts;
    texts.fill("1.00");
    texts[0] = "0x0";
    texts[1] = "";
    const auto lines = SplitLines(ReportText(texts));
    ASSERT_EQ(lines.size(), 72u);
    EXPECT_EQ(lines[0].size(), 62u);
    EXPECT_EQ(lines[0].substr(0, 37), "SorvaneSat-1 HK Telemetry1 Decoder   ");
    EXPECT_EQ(lines[1], std::string(62, '='));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Last Exec ID      : 0x0 ");
    EXPECT_EQ(lines[4], "OBC Cmd Status    :  ") << "empty value text";
    EXPECT_EQ(lines[5], "HK Data Time      : 1.00 ");
    EXPECT_EQ(lines[3 + 34], "Acceleration X    : 1.00 m/s\xB2");
    EXPECT_EQ(lines[3 + 46], "Power Ext CAM Volt: 1.00 V");
    EXPECT_EQ(lines[3 + 54], "Cutter Membrane Volt: 1.00 V");
    EXPECT_EQ(lines[3 + 56], "Cutter Antenna Volt: 1.00 V");
}

TEST(PadRight, NeverCuts) {
    EXPECT_EQ(PadRight("abc", 5), "abc  ");
    EXPECT_EQ(PadRight("abcdef", 5), "abcdef");
    EXPECT_EQ(PadRight("", 2), "  ");
}

// Writing twice must give the same content and leave only the one file, so nothing written aside
// remains. An empty capture path is reported as "no input file" instead of being written.
TEST(WriteFiles, ReplaceWholeAndReportStatus) {
    ScratchDir dir;
    const auto capture = dir.path() / "pass.kss";
    decode::RecordStore store;
    store.ResetCounts();
    store.Append(1);
    const auto first = WriteCsvFile(store, capture, '.');
    EXPECT_FALSE(first.error);
    EXPECT_EQ(StatusText(first), (dir.path() / "pass.csv").string() + " has been written");
    const std::string content = ReadFile(first.path);
    EXPECT_FALSE(WriteCsvFile(store, capture, '.').error);
    EXPECT_EQ(ReadFile(first.path), content) << "exporting twice gives an equal file";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file is left behind";

    std::array<std::string, decode::kChannelCount> texts;
    const auto report = WriteReportFile(texts, capture);
    EXPECT_EQ(report.path, dir.path() / "pass.tlm");
    EXPECT_FALSE(report.error);

    const auto none = WriteCsvFile(store, {}, '.');
    EXPECT_TRUE(none.noInput);
    EXPECT_EQ(StatusText(none), "no input file");
}

// The folder does not exist, so the write fails and the status must not claim success.
TEST(WriteFiles, FailureKeepsTheOldFileAndIsNoSuccess) {
    ScratchDir dir;
    const auto folder = dir.path() / "missing-folder";
    const auto result = WriteCsvFile(decode::RecordStore{}, folder / "pass.kss", '.');
    ASSERT_TRUE(result.error);
    EXPECT_EQ(StatusText(result).find(" has been written"), std::string::npos);
    EXPECT_NE(StatusText(result).find("could not be written"), std::string::npos);

    // A target that is a folder cannot be replaced; nothing is lost.
    std::filesystem::create_directory(dir.path() / "pass.tlm");
    std::array<std::string, decode::kChannelCount> texts;
    // A folder standing at the report's path makes the write fail and is left as it was.
    EXPECT_TRUE(WriteReportFile(texts, dir.path() / "pass.kss").error);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "pass.tlm"));
}

}  // namespace
}  // namespace sorvane::exports
