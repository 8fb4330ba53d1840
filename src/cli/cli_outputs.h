// The outputs of the command-line program that reading captures and
// listening to a TNC share: the decimal separator, the debug listing and the
// CSV and report exports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "cli/cli_options.h"
#include "decode/record_store.h"
#include "export/output_file.h"
#include "ingest/kiss_reader.h"
#include "view/navigation.h"

namespace sorvane::cli {

/// The decimal separator of the user's regional settings.
char LocaleDecimalSeparator();

/// "." with --decimal-dot, else the decimal separator of the user's regional settings.
char DecimalSeparator(const Options& options);

/// The debug listing: standard output as it goes, or an output file (written
/// aside and renamed into place once complete).
class ListingWriter final : public ingest::DebugSink {
  public:
    /// `target` is a path, or "-" for standard output.
    explicit ListingWriter(const std::string& target);

    /// Why the listing cannot be written, known before the reading starts.
    std::optional<std::string> OpenError() const;

    void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) override;

    /// Completes the listing; returns the reason when it could not be written.
    std::optional<std::string> Finish();

  private:
    std::string CouldNotWrite(const std::string& reason) const;

    std::optional<exports::OutputFile> m_file;
    std::string m_line;  ///< the line being written, reused from frame to frame
    bool m_failed = false;
};

/// Writes the CSV file and the report that the options ask for, named after
/// `namedAfter` unless paths are given; reports each on standard error.
/// False when one could not be written.
bool WriteExports(const Options& options, const decode::RecordStore& store,
                  const std::filesystem::path& namedAfter, view::Navigation& navigation);

}  // namespace sorvane::cli
