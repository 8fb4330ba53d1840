// Batch loading.
#include "ingest/batch_loader.h"

#include <algorithm>
#include <new>
#include <string>

namespace sorvane::ingest {
namespace {

// Only ASCII A to Z are folded; bytes from 0x80 up are compared unchanged, so non-ASCII letters
// keep their case.
unsigned char FoldAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool FoldedLess(const std::string& x, const std::string& y) {
    // The folded bytes are compared as unsigned, so "a.kss" sorts before "B.kss" even though 'B'
    // (0x42) is below 'a' (0x61).
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char l, char r) { return FoldAscii(l) < FoldAscii(r); });
}

}  // namespace

bool BatchPathLess(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string& x = a.native();
    const std::string& y = b.native();
    if (FoldedLess(x, y)) return true;
    if (FoldedLess(y, x)) return false;
    // For "A.kss" and "a.kss", "A.kss" comes first. Identical paths compare equal, so the ordering
    // stays strict.
    return x < y;  // equal ignoring case: a fixed order by bytes
}

std::vector<std::filesystem::path> SortBatchPaths(std::vector<std::filesystem::path> paths) {
    // Duplicate paths are kept and read twice, in their given order.
    std::stable_sort(paths.begin(), paths.end(), BatchPathLess);
    return paths;
}

BatchResult LoadBatch(DecoderState& state, const std::vector<std::filesystem::path>& paths,
                      DebugSink* debug, const ReadOptions& options, const BatchHooks& hooks) {
    BatchResult result;
    // The counts are reset once per batch, so the records of every file add up in the same tables.
    state.Store.ResetCounts();
    for (const auto& path : SortBatchPaths(paths)) {
        // InputPath is set before the hooks run. After a stop it names the file that was not read.
        state.InputPath = path;
        ReadStats stats;
        std::optional<ReadError> error;
        // Memory running out ends the batch like any other failure; what was
        // read before stays.
        try {
            if (hooks.beforeFile) hooks.beforeFile(path);
            // A stop ends the batch without an error.
            if (hooks.stopBeforeFile && hooks.stopBeforeFile()) break;
            error = ReadKissFile(state, path, debug, options, &stats);
            if (!error) {
                ++result.filesCompleted;
                if (hooks.afterFile) hooks.afterFile(path);
            }
        } catch (const std::bad_alloc&) {
            error = ReadError{path, std::nullopt, "out of memory"};
        }
        // The stats are added even for a failing file, so its partial counts are in the totals.
        result.stats += stats;
        if (error) {
            result.error = std::move(error);
            break;
        }
    }
    return result;
}

}  // namespace sorvane::ingest
