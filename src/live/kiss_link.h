// A live KISS link to the station's TNC: a TCP client (Dire Wolf, sound
// modems) or a serial device (hardware TNCs). It reads the standard KISS
// stream as it arrives, hands every finished frame on with the machine's UTC
// time at which its closing FEND arrived, and keeps the link up: a refused
// or dropped connection and a vanished device are said in words and tried
// again after 1, 2, 4 … 30 s, until Stop.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "ingest/kiss_deframer.h"
#include "live/link_endpoint.h"
#include "live/link_state.h"

class QIODevice;
class QSerialPort;
class QTcpSocket;

namespace sorvane::live {

/// Counts of what the link saw besides finished frames.
struct LinkCounts {
    std::uint64_t bytes = 0;           ///< bytes read
    std::uint64_t frames = 0;          ///< finished frames handed on
    std::uint64_t partialDropped = 0;  ///< unfinished frames lost when the link dropped
    std::uint64_t longSkipped = 0;     ///< frames over 512 bytes, skipped (never handed on)
    std::uint64_t noiseBytes = 0;      ///< bytes outside any frame (line noise), dropped
    std::uint64_t anomalies = 0;       ///< FESC followed by a byte that is no escape
    std::uint64_t connects = 0;        ///< times the link came up
};

/// What the link's owner may choose.
struct LinkOptions {
    /// A TCP connection that the TNC closes ends the link instead of being
    /// tried again (the command line's --once).
    bool endWhenClosedByPeer = false;
};

class KissLink : public QObject {
    Q_OBJECT

  public:
    /// Takes one finished frame (the unescaped bytes between two FENDs) and
    /// the time its closing FEND arrived.
    using FrameHandler = std::function<void(std::span<const std::uint8_t> frame,
                                            std::chrono::system_clock::time_point arrived)>;

    explicit KissLink(LinkEndpoint endpoint, LinkOptions options = {}, QObject* parent = nullptr);
    ~KissLink() override;

    void SetFrameHandler(FrameHandler handler) { m_handler = std::move(handler); }

    /// Starts the first try at once.
    void Start();
    /// Closes the link and ends the tries; a frame not yet finished is dropped.
    void Stop();

    /// The link may run on a thread of its own (LiveReception): what follows
    /// may be asked from any thread.
    const LinkEndpoint& Endpoint() const { return m_endpoint; }
    LinkPhase Phase() const;
    /// Why the link is down, in words; empty while it is up.
    std::string Reason() const;
    std::chrono::steady_clock::time_point RetryAt() const;
    LinkCounts Counts() const;

    /// A try that has not connected after this long is given up and retried.
    static constexpr int kConnectTimeoutMs = 10000;

  signals:
    /// Something happened to the link: "connected to …", "… dropped: …",
    /// "… connection refused, retrying in 4 s".
    void linkEvent(const QString& text);
    /// Every frame of a block of bytes has been handed on.
    void blockHandled();
    /// The TNC closed a connection that was up (TCP only); with
    /// endWhenClosedByPeer the link has ended.
    void closedByPeer();
    /// The phase or the reason changed.
    void phaseChanged();

  private:
    void TryConnect();
    void OnConnected();
    void OnReadable();
    /// The link went down (or a try failed) for `reason`; tries again later.
    void GoDown(const std::string& reason, bool wasUp);
    void CloseDevice();
    void CopyDeframerCounts();
    void SetPhase(LinkPhase phase, std::string reason = {});
    void Emit(const std::string& text);

    LinkEndpoint m_endpoint;
    LinkOptions m_options;
    FrameHandler m_handler;
    std::unique_ptr<ingest::KissDeframer> m_deframer;
    QTcpSocket* m_socket = nullptr;
    QSerialPort* m_serial = nullptr;
    // Children of the link, so that they move with it to its thread.
    QTimer m_retryTimer{this};
    QTimer m_connectTimer{this};
    RetryDelays m_delays;
    mutable std::mutex m_statusMutex;  ///< guards the phase, reason, retry time and counts
    LinkPhase m_phase = LinkPhase::Idle;
    std::string m_reason;
    std::chrono::steady_clock::time_point m_retryAt{};
    LinkCounts m_counts;
    bool m_running = false;
    QByteArray m_block;
};

}  // namespace sorvane::live
