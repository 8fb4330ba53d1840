// The window's live session.
#include "ui/live_command.h"

#include <QFile>

#include "live/capture_recorder.h"
#include "live/kiss_link.h"
#include "live/link_state.h"
#include "live/live_session.h"
#include "live/reception_time.h"
#include "ui/debug_listing_model.h"

namespace sorvane::ui {

LiveCommand::LiveCommand(ingest::DecoderState& decoder, DebugListingModel& listing,
                         WindowHooks hooks, QObject* parent)
    : QObject(parent), m_decoder(decoder), m_listing(listing), m_hooks(std::move(hooks)) {
    m_statusTimer.setInterval(1000);
    connect(&m_statusTimer, &QTimer::timeout, this, &LiveCommand::ShowStatus);
    m_redrawTimer.setSingleShot(true);
    connect(&m_redrawTimer, &QTimer::timeout, this, &LiveCommand::Redraw);
}

LiveCommand::~LiveCommand() { Stop(); }

void LiveCommand::Start(const LiveRequest& request) {
    if (Listening()) return;
    m_decoder.Store.ResetCounts();
    m_hooks.reset();
    m_typesAdded = 0;
    m_lastFrame.reset();
    m_recordingNote.clear();
    m_archiveNote.clear();
    m_shownStatus.clear();

    m_session = std::make_unique<live::LiveSession>(m_decoder, &m_listing, m_hooks.records);
    auto recorder = live::CaptureRecorder::CreateInFolder(
        QFile::encodeName(request.folder).toStdString(),
        live::RecordingFileName(std::chrono::system_clock::now()));
    if (auto* recording = std::get_if<std::unique_ptr<live::CaptureRecorder>>(&recorder)) {
        m_session->StartRecording(std::move(*recording));
    } else {
        m_recordingNote = QStringLiteral("not recording: ") +
                          QString::fromLocal8Bit(std::get<std::string>(recorder));
    }

    m_link = std::make_unique<live::KissLink>(request.endpoint);
    m_link->SetFrameHandler(
        [this](std::span<const std::uint8_t> frame, std::chrono::system_clock::time_point arrived) {
            if (const int type = m_session->HandleFrame(frame, arrived)) {
                m_typesAdded |= 1u << (type - 1);
            }
            m_lastFrame = std::chrono::steady_clock::now();
        });
    connect(m_link.get(), &live::KissLink::blockHandled, this, &LiveCommand::OnBlock);
    connect(m_link.get(), &live::KissLink::phaseChanged, this, &LiveCommand::ShowStatus);
    m_hooks.listeningChanged(true);
    m_statusTimer.start();
    m_link->Start();
    ShowStatus();
}

void LiveCommand::Stop() {
    if (!Listening()) return;
    m_link->Stop();
    m_statusTimer.stop();
    m_redrawTimer.stop();
    m_session->EndBlock();
    if (auto failure = m_session->TakeRecordingFailure()) {
        m_recordingNote = QString::fromLocal8Bit(*failure);
    }
    const bool recording = m_session->Recording();
    if (auto error = m_session->Close()) {
        m_recordingNote =
            QStringLiteral("the recording could not be closed: ") + QString::fromLocal8Bit(*error);
    } else if (recording) {
        m_recordingNote = QStringLiteral("recorded in ") +
                          QString::fromLocal8Bit(m_session->RecordingPath().string());
    }
    Redraw();
    ShowStatus();
    m_link.reset();
    m_session.reset();
    m_hooks.listeningChanged(false);
}

void LiveCommand::OnBlock() {
    // A frame after a quiet spell is shown at once; a stream of them at the
    // redraw pace.
    if (!m_redrawTimer.isActive()) {
        const qint64 since =
            m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : kLiveRedrawIntervalMs;
        if (since >= kLiveRedrawIntervalMs) {
            Redraw();
        } else {
            m_redrawTimer.start(static_cast<int>(kLiveRedrawIntervalMs - since));
        }
    }
    // The frames are with the operating system already; putting them on the
    // disk waits for it, so it comes after they are on show.
    m_session->EndBlock();
    if (auto failure = m_session->TakeRecordingFailure()) {
        m_recordingNote = QString::fromLocal8Bit(*failure);
        ShowStatus();
    }
}

void LiveCommand::Redraw() {
    m_sinceRedraw.start();
    m_listing.Publish();
    const unsigned added = std::exchange(m_typesAdded, 0u);
    if (added != 0) m_hooks.refresh(added);
    ShowStatus();
}

QString LiveCommand::StatusText() const {
    if (m_link == nullptr) return {};
    live::LiveStatus status;
    status.linkName = m_link->Endpoint().Name();
    status.phase = m_link->Phase();
    status.reason = m_link->Reason();
    status.retryAt = m_link->RetryAt();
    status.now = std::chrono::steady_clock::now();
    status.frames = m_session->Frames();
    status.hkRecords = m_session->HkRecords();
    status.lastFrame = m_lastFrame;
    const live::LinkCounts& counts = m_link->Counts();
    status.skipped = counts.longSkipped + counts.partialDropped;
    status.recordingNote = m_recordingNote.toStdString();
    status.archiveNote = m_archiveNote.toStdString();
    return QString::fromStdString(live::LiveStatusText(status));
}

bool LiveCommand::SetArchiveNote(const QString& note) {
    m_archiveNote = note;
    if (m_link != nullptr) {
        ShowStatus();
        return true;
    }
    if (m_shownStatus.isEmpty()) return false;
    m_shownStatus += QStringLiteral(" \u00b7 ") + note;
    m_hooks.showStatus(m_shownStatus);
    return true;
}

void LiveCommand::ShowStatus() {
    if (m_link == nullptr) return;
    // An unchanged line is not set again: laying out and painting it is most
    // of what the window does while nothing arrives.
    QString text = StatusText();
    if (text == m_shownStatus) return;
    m_shownStatus = text;
    m_hooks.showStatus(m_shownStatus);
}

}  // namespace sorvane::ui
