// Outputs shared by reading captures and listening.
#include "cli/cli_outputs.h"

#include <clocale>
#include <cstdio>
#include <iostream>

#include "cli/output_check.h"
#include "export/csv_writer.h"
#include "export/report_writer.h"

namespace sorvane::cli {
namespace {

/// Reports the outcome of an export on standard error; true when it was written.
bool ReportExport(const exports::ExportResult& result) {
    std::cerr << exports::StatusText(result) << '\n';
    return !result.error && !result.noInput;
}

}  // namespace

char LocaleDecimalSeparator() {
    char separator = '.';
    if (std::setlocale(LC_NUMERIC, "") != nullptr) {
        const std::lconv* conv = std::localeconv();
        if (conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0') {
            separator = conv->decimal_point[0];
        }
    }
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

char DecimalSeparator(const Options& options) {
    return options.forceDecimalDot ? '.' : LocaleDecimalSeparator();
}

ListingWriter::ListingWriter(const std::string& target) {
    if (target != "-") m_file.emplace(target);
}

std::optional<std::string> ListingWriter::OpenError() const {
    if (m_file && m_file->Error()) return CouldNotWrite(*m_file->Error());
    return std::nullopt;
}

void ListingWriter::AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) {
    if (m_file) {
        // Formatted straight into the file's block: the listing is larger
        // than the capture, and a copy of each line costs as much again.
        char* const room = m_file->Room(ingest::DebugLineRoom(payload.size()));
        m_file->Wrote(ingest::FormatDebugLine(frameLength, payload, room));
        return;
    }
    ingest::FormatDebugLine(frameLength, payload, m_line);
    if (std::fwrite(m_line.data(), 1, m_line.size(), stdout) != m_line.size()) {
        m_failed = true;
    }
}

std::optional<std::string> ListingWriter::Finish() {
    if (m_file) {
        if (auto reason = m_file->Commit()) return CouldNotWrite(*reason);
        return std::nullopt;
    }
    if (std::fflush(stdout) != 0 || m_failed) {
        return std::string("standard output could not be written");
    }
    return std::nullopt;
}

std::string ListingWriter::CouldNotWrite(const std::string& reason) const {
    return m_file->Path().string() + " could not be written: " + reason;
}

bool WriteExports(const Options& options, const decode::RecordStore& store,
                  const std::filesystem::path& namedAfter, view::Navigation& navigation) {
    // The reading may have ended at another capture than the last one, and
    // the exports are named after that one: checked again with that name.
    if (options.writeCsv || options.writeReport) {
        if (auto clash = CheckRunOutputs(options, namedAfter, IsLive(options) ? namedAfter : "")) {
            std::cerr << "sorvane-hk-cli: " << *clash << "; the exports are not written\n";
            return false;
        }
    }
    const char separator = navigation.DecimalSeparator();
    bool ok = true;
    if (options.writeCsv) {
        exports::ExportResult result;
        if (options.csvPath) {
            result.path = *options.csvPath;
            result.error =
                exports::WriteFileAtomically(result.path, exports::CsvText(store, separator));
        } else {
            result = exports::WriteCsvFile(store, namedAfter, separator);
        }
        if (!ReportExport(result)) ok = false;
    }
    if (options.writeReport) {
        navigation.ShowRecordAt(options.position);
        exports::ExportResult result;
        if (options.reportPath) {
            result.path = *options.reportPath;
            result.error = exports::WriteFileAtomically(
                result.path, exports::ReportText(navigation.Shown().valueTexts));
        } else {
            result = exports::WriteReportFile(navigation.Shown().valueTexts, namedAfter);
        }
        if (!ReportExport(result)) ok = false;
    }
    return ok;
}

}  // namespace sorvane::cli
