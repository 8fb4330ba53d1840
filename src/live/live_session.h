// A live session without the link: takes the frames a KissLink delivers,
// records each in the capture (timestamp frame first) and hands it to the
// same frame handling that reading a capture uses, so the tables, the debug
// listing and the side file come out as reading the recording later gives
// them. A recording that fails stops; decoding goes on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decode/channel_catalogue.h"
#include "ingest/decoder_state.h"
#include "ingest/frame_handler.h"
#include "ingest/kiss_reader.h"
#include "live/capture_recorder.h"

namespace sorvane::live {

class LiveSession {
  public:
    /// Decodes into `state`, lists frames on `debug` and hands every HK
    /// record, with its arrival time, to `records` (both may be null). All
    /// must outlive the session.
    LiveSession(ingest::DecoderState& state, ingest::DebugSink* debug,
                ingest::RecordSink* records = nullptr);
    ~LiveSession();

    /// Records every frame from now on in `recorder`; the recording becomes
    /// InputPath, which the exports are named after.
    void StartRecording(std::unique_ptr<CaptureRecorder> recorder);
    bool Recording() const { return m_recorder != nullptr; }
    /// The recording, or the one that stopped (empty before any).
    const std::filesystem::path& RecordingPath() const { return m_recordingPath; }

    /// One received frame of the standard stream, with the time its closing
    /// FEND arrived. Returns the frame type of the HK record it added, or 0.
    int HandleFrame(std::span<const std::uint8_t> frame,
                    std::chrono::system_clock::time_point arrived);

    /// Has the frames handled so far put on the disk (without waiting for
    /// it). A recording that failed (writing or syncing) is stopped; its
    /// message is then returned once by TakeRecordingFailure.
    void EndBlock();

    /// Waits until the recording has every frame handled so far written (not
    /// synced), at most `timeout`; true when it has, or when nothing records.
    bool WaitForDisk(std::chrono::milliseconds timeout);

    /// Why the recording stopped, once: "recording stopped: … frames are no
    /// longer kept". Empty when nothing failed since the last call.
    std::optional<std::string> TakeRecordingFailure();

    /// Closes the recording cleanly, waiting for the disk at most `timeout`
    /// (none: as long as it takes); returns why that failed.
    std::optional<std::string> Close(
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    std::uint64_t Frames() const { return m_frames; }
    std::uint64_t HkRecords() const { return m_hkRecords; }
    std::uint64_t TncTimestamps() const { return m_tncTimestamps; }
    const ingest::ReadStats& Stats() const { return m_stats; }

  private:
    void StopRecording(const std::string& reason);

    ingest::DecoderState& m_state;
    ingest::ReadStats m_stats;
    ingest::FrameHandler
        m_handler;  ///< every frame of the session, as reading the recording handles it
    std::unique_ptr<CaptureRecorder> m_recorder;
    std::filesystem::path m_recordingPath;
    std::optional<std::string> m_failure;
    std::uint64_t m_frames = 0;
    std::uint64_t m_hkRecords = 0;
    std::uint64_t m_tncTimestamps = 0;
    std::vector<std::uint8_t> m_chunks;  ///< the frame being handled, in the capture form
    std::chrono::sys_seconds m_textSecond{};
    std::string m_timeText;  ///< reception time of m_textSecond
};

}  // namespace sorvane::live
