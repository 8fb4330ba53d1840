// A live session without the link.
#include "live/live_session.h"

#include <utility>

#include "ingest/frame_handler.h"
#include "ingest/kiss_writer.h"
#include "live/reception_time.h"

namespace sorvane::live {
namespace {

/// The KISS command byte's low nibble that marks a timestamp frame, whatever the port.
constexpr std::uint8_t kCommandMask = 0x0F;

/// How long a recording that failed is waited for when it is given up.
constexpr std::chrono::milliseconds kStuckDiskWait{100};

/// Takes payloads nowhere when nothing is recorded.
class NoSideFile final : public ingest::PayloadSink {
  public:
    std::optional<std::string> Write(std::span<const std::uint8_t>) override {
        return std::nullopt;
    }
};

NoSideFile g_noSideFile;

}  // namespace

LiveSession::LiveSession(ingest::DecoderState& state, ingest::DebugSink* debug,
                         ingest::RecordSink* records)
    : m_state(state),
      m_handler(state, ingest::KissFraming::Capture, debug, &g_noSideFile, m_stats, records) {}

LiveSession::~LiveSession() { Close(); }

void LiveSession::StartRecording(std::unique_ptr<CaptureRecorder> recorder) {
    m_recorder = std::move(recorder);
    m_handler.SetPayloadSink(&m_recorder->SideFile());
    m_recordingPath = m_recorder->Path();
    m_state.InputPath = m_recordingPath;
}

int LiveSession::HandleFrame(std::span<const std::uint8_t> frame,
                             std::chrono::system_clock::time_point arrived) {
    // A timestamp of the TNC's own says nothing that the machine's clock does
    // not say better; it is neither recorded nor read.
    if (!frame.empty() && (frame[0] & kCommandMask) == ingest::kTimestampCommand) {
        ++m_tncTimestamps;
        return 0;
    }
    const auto second = std::chrono::floor<std::chrono::seconds>(arrived);
    if (m_timeText.empty() || second != m_textSecond) {
        m_textSecond = second;
        m_timeText = UtcTimestampText(arrived);
    }

    // The timestamp frame and the frame, recorded in the capture form and
    // handed, in that order and form, to the frame handling, which so decodes,
    // lists and writes the side file exactly as reading the recording does.
    const std::vector<std::uint8_t> timestamp = ingest::TextTimestampFrame(m_timeText);
    m_chunks.clear();
    ingest::AppendCaptureChunk(m_chunks, timestamp);
    ingest::AppendCaptureChunk(m_chunks, frame);
    if (m_recorder) m_recorder->WriteChunks(m_chunks);

    m_handler.SetArrival(
        std::chrono::duration_cast<std::chrono::milliseconds>(arrived.time_since_epoch()).count());
    m_handler.Handle(ingest::KissFrame{timestamp, timestamp.size(), 0});
    m_handler.Handle(ingest::KissFrame{frame, frame.size(), 0});
    ++m_frames;
    const int type = m_handler.LastRecordType();
    if (type != 0) ++m_hkRecords;
    return type;
}

void LiveSession::EndBlock() {
    if (!m_recorder) return;
    if (auto error = m_recorder->TakeError()) {
        StopRecording(*error);
        return;
    }
    m_recorder->RequestSync();
}

bool LiveSession::WaitForDisk(std::chrono::milliseconds timeout) {
    return !m_recorder || m_recorder->Flush(timeout);
}

std::optional<std::string> LiveSession::TakeRecordingFailure() {
    return std::exchange(m_failure, std::nullopt);
}

std::optional<std::string> LiveSession::Close(std::optional<std::chrono::milliseconds> timeout) {
    if (!m_recorder) return std::nullopt;
    auto error = m_recorder->Close(timeout);
    m_handler.SetPayloadSink(&g_noSideFile);
    m_recorder.reset();
    return error;
}

void LiveSession::StopRecording(const std::string& reason) {
    if (!m_recorder) return;
    m_failure = "recording " + m_recordingPath.string() + " stopped: " + reason +
                "; decoding goes on, but frames are no longer kept";
    // A disk that failed may also be stuck: it is not waited for.
    m_recorder->Close(kStuckDiskWait);
    m_handler.SetPayloadSink(&g_noSideFile);
    m_recorder.reset();
}

}  // namespace sorvane::live
