// CSV export of the type-1 records.
#include "export/csv_writer.h"

#include <cmath>

#include "decode/channel_catalogue.h"
#include "export/csv_cell.h"
#include "view/number_text.h"

namespace sorvane::exports {

namespace {

/// Channels 0 to 68: the columns of the CSV file.
constexpr std::array<int, decode::kChannelCount> kAllChannels = [] {
    // Filled at compile time: index i holds channel i, so a whole-file export lists every channel
    // in catalogue order.
    std::array<int, decode::kChannelCount> channels{};
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        channels[static_cast<std::size_t>(channel)] = channel;
    }
    return channels;
}();

}  // namespace

std::string CsvHeader(std::span<const int> channels) {
    std::string text = "time;";
    for (const int channel : channels) {
        text += decode::Channel(channel).caption;
        text += ';';
    }
    text += "\r\n";
    return text;
}

void AppendCsvLine(std::string& out, std::string_view rxTime,
                   const std::array<double, decode::kChannelCount>& values,
                   std::span<const int> channels, char decimalSeparator) {
    AppendCsvTextCell(out, rxTime);
    out += ';';
    for (const int channel : channels) {
        const double value = values[static_cast<std::size_t>(channel)];
        // A NaN value leaves the field empty but keeps its ';', so every line has as many fields
        // as the header: two channels with the second NaN give "t;x;;" and CR LF.
        if (!std::isnan(value)) out += view::FormatGeneral15(value, decimalSeparator);
        out += ';';
    }
    out += "\r\n";
}

std::string CsvText(const decode::RecordStore& store, char decimalSeparator) {
    std::string text = CsvHeader(kAllChannels);
    const decode::HkTable& table = store.Table(1);
    // Positions are 1-based, so the loop runs from 1 to Stored() inclusive.
    const int stored = store.Count(1).Stored();
    for (int position = 1; position <= stored; ++position) {
        // Relies on every position from 1 to Stored() holding a record; the pointer is not
        // checked.
        const decode::HkRecord& record = *table.At(position);
        AppendCsvLine(text, record.RxTime, record.Values, kAllChannels, decimalSeparator);
    }
    return text;
}

ExportResult WriteCsvFile(const decode::RecordStore& store, const std::filesystem::path& inputPath,
                          char decimalSeparator) {
    // Without an input path nothing is written; noInput makes StatusText report "no input file".
    if (inputPath.empty()) return ExportResult{{}, std::nullopt, true};
    ExportResult result{ExportPath(inputPath, ".csv"), std::nullopt, false};
    // The whole text is built in memory, then written aside and renamed; error stays empty on
    // success.
    result.error = WriteFileAtomically(result.path, CsvText(store, decimalSeparator));
    return result;
}

}  // namespace sorvane::exports
