// The command line's outputs, checked before a run.
#include "cli/output_check.h"

#include <algorithm>

#include "archive/postgres_archive.h"
#include "export/output_file.h"
#include "ingest/batch_loader.h"
#include "ingest/kiss_reader.h"

namespace sorvane::cli {
namespace {

// Standard input is recognised only by comparison with ingest::kStandardInputPath.
bool IsStandardInput(const std::filesystem::path& capture) {
    return capture == ingest::kStandardInputPath;
}

}  // namespace

std::filesystem::path ExportsNamedAfter(const std::filesystem::path& capture) {
    return IsStandardInput(capture) ? std::filesystem::path("stdin") : capture;
}

std::filesystem::path BatchExportsNamedAfter(const Options& options) {
    const auto sorted = ingest::SortBatchPaths(options.captures);
    // The last path in sorted batch order is used. An empty batch gives an empty path, so
    // RunOutputs then lists the CSV file and the report only when their paths were given
    // explicitly.
    return sorted.empty() ? std::filesystem::path() : ExportsNamedAfter(sorted.back());
}

std::vector<exports::NamedOutput> RunOutputs(const Options& options,
                                             const std::filesystem::path& namedAfter,
                                             const std::filesystem::path& recording) {
    std::vector<exports::NamedOutput> outputs;
    if (options.sideFiles) {
        for (const auto& capture : options.captures) {
            // Standard input has no side file beside it. Its side file is the separate sideFile
            // option, which is listed only when a capture is standard input.
            if (!IsStandardInput(capture)) {
                outputs.push_back({"the side file", ingest::SideFilePath(capture), capture});
            }
        }
        if (options.sideFile &&
            std::any_of(options.captures.begin(), options.captures.end(), IsStandardInput)) {
            outputs.push_back({"the side file of standard input", *options.sideFile});
        }
    }
    if (!recording.empty()) {
        outputs.push_back({"the recording", recording});
        if (options.sideFiles) {
            // The third field names the file this side file belongs to, here the recording.
            outputs.push_back({"the side file", ingest::SideFilePath(recording), recording});
        }
    }
    // An SQLite archive is written in place; a PostgreSQL one has no path.
    if (options.archive && !archive::IsPostgresLocation(*options.archive)) {
        outputs.push_back({"the archive", *options.archive});
    }
    // "-" sends the listing to stdout, so there is no file to check.
    if (options.debugListing && *options.debugListing != "-") {
        outputs.push_back({"the debug listing", *options.debugListing});
    }
    // With the CSV export on and no --csv path, a batch ending at a.kss gives ExportPath(a.kss,
    // ".csv").
    if (options.writeCsv && (options.csvPath || !namedAfter.empty())) {
        outputs.push_back(
            {"the CSV file", options.csvPath.value_or(exports::ExportPath(namedAfter, ".csv"))});
    }
    if (options.writeReport && (options.reportPath || !namedAfter.empty())) {
        outputs.push_back(
            {"the report", options.reportPath.value_or(exports::ExportPath(namedAfter, ".tlm"))});
    }
    return outputs;
}

std::optional<std::string> CheckRunOutputs(const Options& options,
                                           const std::filesystem::path& namedAfter,
                                           const std::filesystem::path& recording) {
    // Standard input is left out of the inputs because it has no path that an output could
    // replace.
    std::vector<std::filesystem::path> inputs;
    for (const auto& capture : options.captures) {
        if (!IsStandardInput(capture)) inputs.push_back(capture);
    }
    return exports::CheckOutputs(inputs, RunOutputs(options, namedAfter, recording));
}

}  // namespace sorvane::cli
