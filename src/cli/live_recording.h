// The recording of the command line's live session: where it goes, checked
// with the session's other outputs before it is started.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "cli/cli_options.h"
#include "live/capture_recorder.h"

namespace sorvane::cli {

/// The recording of a session started at `start`: --record, or the UTC start
/// time in the current folder ("2026-12-12T10-00-00Z.kss").
std::filesystem::path PlannedRecording(const Options& options,
                                       std::chrono::system_clock::time_point start);

/// Starts the recording (see PlannedRecording; a default name that is taken
/// gets "-2", "-3" …). Should the name it got differ from the planned one and
/// clash with another output of the session, the new recording and its side
/// file are removed again. Returns the recorder or the message.
std::variant<std::unique_ptr<live::CaptureRecorder>, std::string> StartRecording(
    const Options& options, std::chrono::system_clock::time_point start);

}  // namespace sorvane::cli
