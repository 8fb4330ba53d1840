// The files a run of the command line is about to write, checked against its
// captures and against each other before anything is read or written: the
// side files, the debug listing, the CSV file and the report, and in a live
// session the recording and its side file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "export/output_guard.h"

namespace sorvane::cli {

/// What the exports are named after when the reading ended at `capture`: the
/// capture itself, or "stdin" (in the current folder) for standard input.
std::filesystem::path ExportsNamedAfter(const std::filesystem::path& capture);

/// What the exports are named after when the batch of `options` is read to
/// its end: its last capture in batch order.
std::filesystem::path BatchExportsNamedAfter(const Options& options);

/// Every file the run of `options` writes, its exports named after
/// `namedAfter`; a live session's `recording` (empty in a batch) and its side
/// file among them, and an SQLite archive (written in place).
std::vector<exports::NamedOutput> RunOutputs(const Options& options,
                                             const std::filesystem::path& namedAfter,
                                             const std::filesystem::path& recording = {});

/// CheckOutputs of RunOutputs against the captures of `options` (standard
/// input has no path). The message names both files of the first clash.
std::optional<std::string> CheckRunOutputs(const Options& options,
                                           const std::filesystem::path& namedAfter,
                                           const std::filesystem::path& recording = {});

}  // namespace sorvane::cli
