// CSV export of the type-1 records.
#include "export/csv_writer.h"

#include "decode/channel_catalogue.h"
#include "view/number_text.h"

namespace sorvane::exports {

std::string CsvText(const decode::RecordStore& store, char decimalSeparator) {
    std::string text = "time;";
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        text += decode::Channel(channel).caption;
        text += ';';
    }
    text += "\r\n";
    const decode::HkTable& table = store.Table(1);
    const int stored = store.Count(1).Stored();
    for (int position = 1; position <= stored; ++position) {
        const decode::HkRecord& record = *table.At(position);
        text += record.RxTime;
        text += ';';
        for (double value : record.Values) {
            text += view::FormatGeneral15(value, decimalSeparator);
            text += ';';
        }
        text += "\r\n";
    }
    return text;
}

ExportResult WriteCsvFile(const decode::RecordStore& store, const std::filesystem::path& inputPath,
                          char decimalSeparator) {
    if (inputPath.empty()) return ExportResult{{}, std::nullopt, true};
    ExportResult result{ExportPath(inputPath, ".csv"), std::nullopt, false};
    result.error = WriteFileAtomically(result.path, CsvText(store, decimalSeparator));
    return result;
}

}  // namespace sorvane::exports
