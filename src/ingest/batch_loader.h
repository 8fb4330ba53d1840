// Batch loading: the files of one open command read in sorted order into the
// same four tables, with a hook before and after every file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "ingest/kiss_reader.h"

namespace sorvane::ingest {

/// Order of the batch list: ascending, ignoring the case of ASCII letters;
/// paths that differ only in case keep a fixed order by their bytes.
bool BatchPathLess(const std::filesystem::path& a, const std::filesystem::path& b);

/// The paths in batch order.
std::vector<std::filesystem::path> SortBatchPaths(std::vector<std::filesystem::path> paths);

struct BatchHooks {
    /// Runs after InputPath is set and before the file is read (status line, yield).
    std::function<void(const std::filesystem::path&)> beforeFile;
    /// Runs after a file was read completely (the window's refresh).
    std::function<void(const std::filesystem::path&)> afterFile;
    /// Asked after beforeFile: true ends the batch before that file is read
    /// (the program is being ended). Not asked when empty.
    std::function<bool()> stopBeforeFile = {};
};

struct BatchResult {
    std::size_t filesCompleted = 0;
    ReadStats stats;
    std::optional<ReadError> error;  ///< the failure that ended the batch, if any
};

/// Sets the four record counts to 0, then reads the files in batch order. The
/// first failing file ends the batch: its afterFile hook does not run and the
/// files after it are not read; what was decoded stays. An allocation that
/// fails while a file is read or refreshed ends the batch with "out of memory".
BatchResult LoadBatch(DecoderState& state, const std::vector<std::filesystem::path>& paths,
                      DebugSink* debug, const ReadOptions& options, const BatchHooks& hooks = {});

}  // namespace sorvane::ingest
