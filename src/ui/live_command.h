// The window's live session: "Listen to TNC…" starts it, "Stop listening",
// "Exit" and the close box end it. It resets the view as the open command
// does, records what the link delivers, decodes it into the window's tables,
// and asks the window to refresh after each block of frames (at most every
// kLiveRedrawIntervalMs) and the status line once a second.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/pipeline.h"
#include "ingest/decoder_state.h"
#include "ingest/hk_reception.h"
#include "live/link_endpoint.h"

namespace sorvane::live {
class KissLink;
class LiveReception;
}  // namespace sorvane::live

namespace sorvane::ui {

class DebugListingModel;

/// What the user chose in the dialog: where the TNC is and where recordings go.
struct LiveRequest {
    live::LinkEndpoint endpoint;
    QString folder;  ///< the recording folder
    /// Why frames cannot be recorded there, when the user chose to listen
    /// anyway; empty when the folder can take the recording.
    QString notRecording;
};

/// Pace of the window's refresh while frames arrive: a frame that arrives
/// after a quiet spell is shown at once, a stream of them at most this often.
inline constexpr int kLiveRedrawIntervalMs = 40;

class LiveCommand : public QObject {
    Q_OBJECT

  public:
    struct WindowHooks {
        std::function<void()> reset;  ///< as the open command: captions, value boxes emptied
        std::function<void(unsigned typesAdded)>
            refresh;  ///< bit t-1 set: records of type t were added
        std::function<void(const QString&)> showStatus;  ///< text of the status line `Text4`
        std::function<void(bool listening)> listeningChanged;
        /// The sinks the link's records go to besides the tables (archive,
        /// sharing, alarms), called on the window's thread; may be empty.
        std::function<std::vector<engine::Sink*>()> sinks = {};
    };

    LiveCommand(ingest::DecoderState& decoder, DebugListingModel& listing, WindowHooks hooks,
                QObject* parent = nullptr);
    ~LiveCommand() override;

    /// Resets the counts and the value boxes, starts the recording in the
    /// chosen folder (a recording that cannot start is said at the head of
    /// the status line; listening goes on) and connects to the TNC, whose
    /// frames are read and stamped on a thread of their own.
    void Start(const LiveRequest& request);
    /// Closes the link and the recording cleanly.
    void Stop();
    bool Listening() const;
    /// What became of the archiving of the link's records, kept at the end
    /// of the status line; after the link it is added to the last line shown.
    /// False when no session has run, so nothing was shown.
    bool SetArchiveNote(const QString& note);

    /// The link while listening (for tests and the status line).
    const live::KissLink* Link() const;
    /// The status line now.
    QString StatusText() const;

  private:
    void OnFrames(unsigned typesAdded);
    void Redraw();
    void ShowStatus();

    ingest::DecoderState& m_decoder;
    DebugListingModel& m_listing;
    WindowHooks m_hooks;
    engine::Pipeline m_pipeline;
    std::unique_ptr<live::LiveReception> m_reception;  ///< the last session, running or not
    QTimer m_statusTimer;
    QTimer m_redrawTimer;
    QElapsedTimer m_sinceRedraw;
    unsigned m_typesAdded = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastFrame;
    QString m_recordingNote;
    bool m_notRecording = false;  ///< the status line starts with "NOT RECORDING"
    QString m_archiveNote;
    QString m_shownStatus;  ///< the status line as last set
};

}  // namespace sorvane::ui
