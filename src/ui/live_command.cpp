// The window's live session.
#include "ui/live_command.h"

#include <QFile>

#include "live/capture_recorder.h"
#include "live/kiss_link.h"
#include "live/link_state.h"
#include "live/live_reception.h"
#include "live/reception_time.h"
#include "ui/debug_listing_model.h"

namespace sorvane::ui {

namespace {

/// How long the disk is given to take a recording's last frames when the
/// session stops; the window is not held up longer.
constexpr std::chrono::milliseconds kDiskDeadline{500};

}  // namespace

LiveCommand::LiveCommand(ingest::DecoderState& decoder, DebugListingModel& listing,
                         WindowHooks hooks, QObject* parent)
    : QObject(parent), m_decoder(decoder), m_listing(listing), m_hooks(std::move(hooks)) {
    m_redrawTimer.setSingleShot(true);
    // Single shot: each timeout runs one Redraw, and OnFrames arms the timer again as needed.
    connect(&m_redrawTimer, &QTimer::timeout, this, &LiveCommand::Redraw);
}

// Stop does nothing when no session is running, so destroying an idle command is harmless.
LiveCommand::~LiveCommand() { Stop(); }

// The reception is kept after Stop, so its status stays readable, but it no longer counts as
// listening.
bool LiveCommand::Listening() const { return m_reception != nullptr && m_reception->Running(); }

const live::KissLink* LiveCommand::Link() const {
    return m_reception != nullptr ? m_reception->Link() : nullptr;
}

void LiveCommand::Start(const LiveRequest& request) {
    // A second Start while listening is ignored; everything below resets the state of the previous
    // session.
    if (Listening()) return;
    m_decoder.Store.ResetCounts();
    m_hooks.reset();
    m_typesAdded = 0;
    m_lastFrame.reset();
    m_recordingNote.clear();
    m_notRecording = false;
    m_archiveNote.clear();
    m_shownStatus.clear();

    // The previous session's reception, kept after Stop for its status line, is released before
    // the pipeline is refilled.
    m_reception.reset();
    m_pipeline.Clear();
    if (m_hooks.sinks) {
        for (engine::Sink* sink : m_hooks.sinks()) m_pipeline.Add(*sink);
    }
    m_reception = std::make_unique<live::LiveReception>(m_decoder, &m_listing, m_pipeline);
    // An empty notRecording asks for a recording; a non-empty one is the reason shown in its
    // place.
    if (request.notRecording.isEmpty()) {
        auto recorder = live::CaptureRecorder::CreateInFolder(
            QFile::encodeName(request.folder).toStdString(),
            live::RecordingFileName(std::chrono::system_clock::now()));
        // The factory gives either a recorder or an error text, and on an error the session runs
        // unrecorded with that text in the status.
        if (auto* recording = std::get_if<std::unique_ptr<live::CaptureRecorder>>(&recorder)) {
            m_reception->Session().StartRecording(std::move(*recording));
        } else {
            m_recordingNote = QString::fromLocal8Bit(std::get<std::string>(recorder));
            m_notRecording = true;
        }
    } else {
        m_recordingNote = request.notRecording;
        m_notRecording = true;
    }

    connect(m_reception.get(), &live::LiveReception::framesHandled, this, &LiveCommand::OnFrames);
    // Phase changes and ticks both rebuild the status, and ShowStatus drops the ones whose text is
    // unchanged.
    connect(m_reception.get(), &live::LiveReception::phaseChanged, this, &LiveCommand::ShowStatus);
    connect(m_reception.get(), &live::LiveReception::ticked, this, &LiveCommand::ShowStatus);
    m_hooks.listeningChanged(true);
    m_reception->Start(request.endpoint);
    ShowStatus();
}

void LiveCommand::Stop() {
    if (!Listening()) return;
    m_redrawTimer.stop();
    live::LiveSession& session = m_reception->Session();
    // Whether a recording ran is read before the reception stops, and it decides whether the path
    // is reported.
    const bool recording = session.Recording();
    // Waits at most kDiskDeadline for the last frames to reach the disk.
    const std::optional<std::string> closeError = m_reception->Stop(kDiskDeadline);
    // A failure during the session comes first, then a failed close, then the path of the finished
    // recording.
    if (auto failure = session.TakeRecordingFailure()) {
        m_recordingNote = QString::fromLocal8Bit(*failure);
    } else if (closeError) {
        m_recordingNote = QStringLiteral("the recording could not be closed: ") +
                          QString::fromLocal8Bit(*closeError);
    } else if (recording) {
        m_recordingNote = QStringLiteral("recorded in ") +
                          QString::fromLocal8Bit(session.RecordingPath().string());
    }
    // Publishes the frames that have not been listed yet and refreshes the types that changed
    // since the last redraw.
    Redraw();
    ShowStatus();
    m_hooks.listeningChanged(false);
}

void LiveCommand::OnFrames(unsigned typesAdded) {
    // The masks of the types added accumulate until the next Redraw consumes them.
    m_typesAdded |= typesAdded;
    m_lastFrame = std::chrono::steady_clock::now();
    // A frame after a quiet spell is shown at once; a stream of them at the
    // redraw pace.
    if (!m_redrawTimer.isActive()) {
        const qint64 since =
            m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : kLiveRedrawIntervalMs;
        if (since >= kLiveRedrawIntervalMs) {
            Redraw();
        } else {
            // Example: a frame 100 ms after a redraw arms the timer for the interval less 100 ms,
            // and frames arriving meanwhile find it active and wait with it.
            m_redrawTimer.start(static_cast<int>(kLiveRedrawIntervalMs - since));
        }
    }
    // A recording failure is shown at once instead of waiting for the next tick.
    if (auto failure = m_reception->Session().TakeRecordingFailure()) {
        m_recordingNote = QString::fromLocal8Bit(*failure);
        ShowStatus();
    }
}

void LiveCommand::Redraw() {
    // The interval is measured from the start of this redraw.
    m_sinceRedraw.start();
    m_listing.Publish();
    // Clearing the mask means each added type is refreshed once per redraw.
    const unsigned added = std::exchange(m_typesAdded, 0u);
    if (added != 0) m_hooks.refresh(added);
    ShowStatus();
}

QString LiveCommand::StatusText() const {
    // Empty before the first Start; after Stop it still describes the last session.
    if (m_reception == nullptr) return {};
    live::LiveStatus status;
    status.linkName = m_reception->LinkName();
    if (const live::KissLink* link = m_reception->Link()) {
        status.phase = link->Phase();
        status.reason = link->Reason();
        status.retryAt = link->RetryAt();
    }
    status.now = std::chrono::steady_clock::now();
    const live::LiveSession& session = m_reception->Session();
    status.frames = session.Frames();
    status.hkRecords = session.HkRecords();
    status.lastFrame = m_lastFrame;
    const live::LinkCounts counts = m_reception->Counts();
    // Long frames skipped and partial frames dropped are shown as a single count.
    status.skipped = counts.longSkipped + counts.partialDropped;
    status.lost = m_reception->Overflowed();
    status.recordingNote = m_recordingNote.toStdString();
    status.notRecording = m_notRecording;
    status.archiveNote = m_archiveNote.toStdString();
    return QString::fromStdString(live::LiveStatusText(status));
}

bool LiveCommand::SetArchiveNote(const QString& note) {
    m_archiveNote = note;
    if (Listening()) {
        ShowStatus();
        return true;
    }
    // After a session the note is appended to the last line shown; it returns false when no line
    // was ever shown, so the note is kept but not displayed.
    if (m_shownStatus.isEmpty()) return false;
    m_shownStatus += QStringLiteral(" \u00b7 ") + note;
    m_hooks.showStatus(m_shownStatus);
    return true;
}

void LiveCommand::ShowStatus() {
    if (m_reception == nullptr) return;
    // An unchanged line is not set again: laying out and painting it is most
    // of what the window does while nothing arrives.
    QString text = StatusText();
    // SetArchiveNote also extends m_shownStatus, so the comparison is against exactly what the
    // window shows.
    if (text == m_shownStatus) return;
    m_shownStatus = text;
    m_hooks.showStatus(m_shownStatus);
}

}  // namespace sorvane::ui
