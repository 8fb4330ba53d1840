// The rule that no output of a run replaces one of its inputs or another of
// its outputs. Every front end lists what a run is about to write (exports,
// debug listing, side files, screenshots, the recording) and the captures it
// reads, and asks CheckOutputs before it reads or writes anything.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvane::exports {

/// One file a run is about to write.
struct NamedOutput {
    std::string what;            ///< "the CSV file", "the side file" … (starts the message)
    std::filesystem::path path;  ///< where it is written, as the user gave or sees it
    /// The capture a side file belongs to, named in the message ("… of data.kss").
    /// Side files of one capture named twice in a batch are one output.
    std::filesystem::path source = {};
};

/// Checks every output against every input and every other output. Two paths
/// are the same file when the output's directory entry (a link itself, not
/// what it points to: a link is replaced, never written through) is the
/// input's entry or the file the input reads, by device and inode; and, for
/// paths that do not exist yet, when their normalised absolute paths are equal
/// (the folder resolved, the last name kept). Empty paths are skipped
/// (standard input has none). Returns the first clash, naming both paths:
/// "the CSV file x.csv would replace the capture x.csv", or "the CSV file
/// r.txt and the report r.txt are the same file". Reads nothing but the
/// files' status. `inputWhat` names the inputs in the message.
std::optional<std::string> CheckOutputs(std::span<const std::filesystem::path> inputs,
                                        std::span<const NamedOutput> outputs,
                                        std::string_view inputWhat = "the capture");

}  // namespace sorvane::exports
