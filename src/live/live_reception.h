// Live reception, one class for the window and the command line: a KISS link
// on a thread of its own that only reads and stamps every frame with the time
// its bytes arrived, and on the owner's thread the session that records the
// frames and decodes them into the tables and through the pipeline's sinks.
// However long a sink or the owner's thread is held up, the reception times
// stay true: frames wait in a bounded inbox (those that find it full are
// counted) until the owner takes them.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/pipeline.h"
#include "ingest/decoder_state.h"
#include "live/kiss_link.h"
#include "live/live_session.h"

namespace sorvane::live {

class LiveReception : public QObject {
    Q_OBJECT

  public:
    /// Frames the inbox holds at most while the owner's thread is busy: a
    /// minute at a thousand frames a second.
    static constexpr std::size_t kInboxFrames = 60000;

    /// Decodes into `state`, lists frames on `debug` (may be null) and hands
    /// every record to `pipeline`, whose sinks are added before Start. All
    /// must outlive the reception.
    LiveReception(ingest::DecoderState& state, ingest::DebugSink* debug, engine::Pipeline& pipeline,
                  QObject* parent = nullptr);
    ~LiveReception() override;

    /// The session: recording, counts, failures of the recording.
    LiveSession& Session() { return m_session; }
    const LiveSession& Session() const { return m_session; }

    /// Starts the link's thread and connects; the pipeline's run and the
    /// link as its source begin.
    void Start(const LinkEndpoint& endpoint, LinkOptions options = {});
    /// Ends the link, handles the frames already received, ends the
    /// pipeline's run and closes the recording, waiting for the disk at most
    /// `diskDeadline` (none: as long as it takes). Returns why the recording
    /// could not be closed.
    std::optional<std::string> Stop(std::optional<std::chrono::milliseconds> diskDeadline = {});
    bool Running() const { return m_link != nullptr; }

    /// The link while it runs (its state may be asked from this thread).
    const KissLink* Link() const { return m_link.get(); }
    /// The link's name, kept after Stop.
    const std::string& LinkName() const { return m_linkName; }
    /// The link's counts, kept after Stop.
    LinkCounts Counts() const;
    /// Frames that found the inbox full and were lost (told by the front end).
    std::uint64_t Overflowed() const { return m_overflowed.load(); }

  signals:
    /// Frames were handled; bit t-1 is set when records of type t were added.
    void framesHandled(unsigned typesAdded);
    /// The link said something: "connected to …", "… dropped: …, retrying in 4 s".
    void linkEvent(const QString& text);
    /// The link's phase or reason changed.
    void phaseChanged();
    /// The TNC closed a connection that was up.
    void closedByPeer();
    /// A second passed; the sinks had their tick.
    void ticked();

  private:
    struct Stamped {
        std::vector<std::uint8_t> frame;
        std::chrono::system_clock::time_point arrived;
    };
    /// On the link's thread: keeps a frame for the owner.
    void Keep(std::span<const std::uint8_t> frame, std::chrono::system_clock::time_point arrived);
    /// On the owner's thread: handles what the inbox holds.
    void Drain();

    ingest::DecoderState& m_state;
    engine::Pipeline& m_pipeline;
    LiveSession m_session;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<KissLink> m_link;
    std::string m_linkName;
    LinkCounts m_finalCounts;
    QTimer m_tick;

    std::mutex m_inboxMutex;
    std::vector<Stamped> m_inbox;
    std::vector<Stamped> m_taking;  ///< the owner's side of the inbox, reused
    std::atomic<bool> m_drainPosted{false};
    std::atomic<std::uint64_t> m_overflowed{0};
};

}  // namespace sorvane::live
