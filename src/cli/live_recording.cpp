// The live session's recording.
#include "cli/live_recording.h"

#include <unistd.h>

#include "cli/output_check.h"
#include "live/reception_time.h"

namespace sorvane::cli {

std::filesystem::path PlannedRecording(const Options& options,
                                       std::chrono::system_clock::time_point start) {
    if (options.recordPath) return *options.recordPath;
    return std::filesystem::path(".") / live::RecordingFileName(start);
}

std::variant<std::unique_ptr<live::CaptureRecorder>, std::string> StartRecording(
    const Options& options, std::chrono::system_clock::time_point start) {
    const std::filesystem::path planned = PlannedRecording(options, start);
    // With --record the planned path is used as given. Otherwise CreateInFolder is handed the
    // default name in the current folder, and the name it finally uses may differ from the planned
    // one.
    auto recorder = options.recordPath
                        ? live::CaptureRecorder::Create(planned, options.sideFiles)
                        : live::CaptureRecorder::CreateInFolder(".", live::RecordingFileName(start),
                                                                options.sideFiles);
    auto* started = std::get_if<std::unique_ptr<live::CaptureRecorder>>(&recorder);
    // A failed start, or a recording that got exactly the planned path, is returned unchanged.
    // Only a changed name is checked again here.
    if (started == nullptr || (*started)->Path() == planned) return recorder;
    const std::filesystem::path path = (*started)->Path();
    const std::filesystem::path sidePath = (*started)->SidePath();
    // The actual path is passed both as what the exports are named after and as the recording. The
    // check therefore covers the recording, its side file and the exports that would be named
    // after it.
    if (auto clash = CheckRunOutputs(options, path, path)) {
        started->reset();  // closed; both files are new and still empty
        ::unlink(path.c_str());
        // An empty SidePath means no side file was made, so there is nothing to remove.
        if (!sidePath.empty()) ::unlink(sidePath.c_str());
        return *clash;
    }
    return recorder;
}

}  // namespace sorvane::cli
