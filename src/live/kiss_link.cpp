// The live KISS link.
#include "live/kiss_link.h"

#include <QSerialPort>
#include <QTcpSocket>

namespace sorvane::live {
namespace {

/// The socket's failure in the words the status line uses.
std::string SocketReason(const QTcpSocket& socket) {
    // Only the errors a TNC link commonly meets get short words of their own; any other error
    // falls back to Qt's own error string.
    switch (socket.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return "connection refused";
        case QAbstractSocket::RemoteHostClosedError:
            return "connection closed by the TNC";
        case QAbstractSocket::HostNotFoundError:
            return "host not found";
        case QAbstractSocket::NetworkError:
            return "host unreachable";
        case QAbstractSocket::SocketTimeoutError:
            return "no answer";
        default:
            return socket.errorString().toStdString();
    }
}

// The serial counterpart of SocketReason; ResourceError, which Qt raises when an open device
// becomes unavailable, is told as a vanished device.
std::string SerialReason(const QSerialPort& port) {
    switch (port.error()) {
        case QSerialPort::DeviceNotFoundError:
            return "no such device";
        case QSerialPort::PermissionError:
            return "device busy or not permitted";
        case QSerialPort::ResourceError:
            return "device vanished";
        default:
            return port.errorString().toStdString();
    }
}

}  // namespace

KissLink::KissLink(LinkEndpoint endpoint, LinkOptions options, QObject* parent)
    : QObject(parent),
      m_endpoint(std::move(endpoint)),
      m_options(options),
      m_deframer(std::make_unique<ingest::KissDeframer>(ingest::KissFraming::Standard)) {
    // Both timers are single-shot: TryConnect and GoDown arm them anew for each try, so neither
    // fires twice for one failure.
    m_retryTimer.setSingleShot(true);
    m_connectTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &KissLink::TryConnect);
    // A try that has neither connected nor failed after kConnectTimeoutMs (10000 ms, shown as "10
    // s" by the integer division) counts as a failed try, never as a drop, so nothing is read
    // before closing.
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        GoDown("no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s", false);
    });
}

// Stop returns at once when the link never ran or was already stopped.
KissLink::~KissLink() { Stop(); }

LinkPhase KissLink::Phase() const {
    std::lock_guard lock(m_statusMutex);
    return m_phase;
}

std::string KissLink::Reason() const {
    std::lock_guard lock(m_statusMutex);
    return m_reason;
}

std::chrono::steady_clock::time_point KissLink::RetryAt() const {
    std::lock_guard lock(m_statusMutex);
    return m_retryAt;
}

LinkCounts KissLink::Counts() const {
    std::lock_guard lock(m_statusMutex);
    return m_counts;
}

// A second Start while running does nothing; the waits restart, so a failed first try is retried
// after 1 s.
void KissLink::Start() {
    if (m_running) return;
    m_running = true;
    m_delays.Reset();
    TryConnect();
}

// Clearing m_running first makes a queued TryConnect or a late GoDown return early instead of
// reopening a device.
void KissLink::Stop() {
    if (!m_running) return;
    m_running = false;
    m_retryTimer.stop();
    m_connectTimer.stop();
    CloseDevice();
    SetPhase(LinkPhase::Idle);
}

// This is also the retry timer's slot, so it checks m_running; CloseDevice drops what is left of
// the previous try, with its partial frame.
void KissLink::TryConnect() {
    if (!m_running) return;
    CloseDevice();
    SetPhase(LinkPhase::Connecting);
    if (m_endpoint.kind == LinkEndpoint::Kind::Tcp) {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &KissLink::OnConnected);
        connect(m_socket, &QTcpSocket::readyRead, this, &KissLink::OnReadable);
        // The phase tells a drop of a connection that was up from a failed try; only a drop reads
        // the last bytes and can count as closed by the TNC.
        connect(m_socket, &QTcpSocket::errorOccurred, this,
                [this] { GoDown(SocketReason(*m_socket), Phase() == LinkPhase::Connected); });
        m_connectTimer.start(kConnectTimeoutMs);
        m_socket->connectToHost(QString::fromStdString(m_endpoint.host), m_endpoint.port);
        return;
    }
    m_serial = new QSerialPort(QString::fromStdString(m_endpoint.device), this);
    m_serial->setBaudRate(m_endpoint.baud);
    m_serial->setDataBits(QSerialPort::Data8);
    m_serial->setParity(QSerialPort::NoParity);
    m_serial->setStopBits(QSerialPort::OneStop);
    m_serial->setFlowControl(QSerialPort::NoFlowControl);
    // A device that cannot be opened is a failed try: GoDown puts the link in Waiting and arms a
    // retry.
    if (!m_serial->open(QIODevice::ReadOnly)) {
        GoDown(SerialReason(*m_serial), false);
        return;
    }
    connect(m_serial, &QSerialPort::readyRead, this, &KissLink::OnReadable);
    connect(m_serial, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) {
                // NoError and TimeoutError are not failures of the device; any other error takes
                // the link down.
                if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) {
                    GoDown(SerialReason(*m_serial), Phase() == LinkPhase::Connected);
                }
            });
    // An opened serial device counts as connected at once, with no handshake.
    OnConnected();
}

// The waits are reset here, so after a drop the first retry comes after 1 s again.
void KissLink::OnConnected() {
    m_connectTimer.stop();
    m_delays.Reset();
    {
        std::lock_guard lock(m_statusMutex);
        ++m_counts.connects;
    }
    SetPhase(LinkPhase::Connected);
    Emit("connected to " + m_endpoint.Name());
    OnReadable();  // bytes that came with the connection
}

// Only one device is open at a time, since TryConnect closes the other first.
void KissLink::OnReadable() {
    QIODevice* device =
        m_socket != nullptr ? static_cast<QIODevice*>(m_socket) : static_cast<QIODevice*>(m_serial);
    if (device == nullptr) return;
    bool any = false;
    for (;;) {
        // Reads up to 64 KiB at a time until the device has nothing left, so one readyRead takes
        // all buffered bytes.
        m_block = device->read(64 * 1024);
        if (m_block.isEmpty()) break;
        any = true;
        // Every frame whose closing FEND is in this block arrived now.
        const auto arrived = std::chrono::system_clock::now();
        std::uint64_t frames = 0;
        // The deframer keeps an unfinished frame across blocks: a frame split over two reads is
        // stamped with the time of the block holding its closing FEND.
        m_deframer->Feed(std::span(reinterpret_cast<const std::uint8_t*>(m_block.constData()),
                                   static_cast<std::size_t>(m_block.size())),
                         [&](const ingest::KissFrame& frame) {
                             ++frames;
                             if (m_handler) m_handler(frame.bytes, arrived);
                             return true;
                         });
        // The counts are updated once per block under the mutex, since other threads read them
        // through Counts.
        std::lock_guard lock(m_statusMutex);
        m_counts.bytes += static_cast<std::uint64_t>(m_block.size());
        m_counts.frames += frames;
    }
    // A readyRead that brought nothing emits no blockHandled and copies no counts.
    if (!any) return;
    CopyDeframerCounts();
    emit blockHandled();
}

void KissLink::GoDown(const std::string& reason, bool wasUp) {
    // Once Waiting, further calls are ignored: a socket can report more than one error for one
    // failure, and each would otherwise double the next wait and restart the timer.
    if (!m_running || Phase() == LinkPhase::Waiting) return;
    m_connectTimer.stop();
    if (wasUp) OnReadable();  // what arrived before the drop still counts
    // This is read before CloseDevice, which aborts and releases the socket; it holds only for a
    // TCP connection that was up.
    const bool closedByTnc =
        wasUp && m_socket != nullptr && m_socket->error() == QAbstractSocket::RemoteHostClosedError;
    CloseDevice();
    if (closedByTnc && m_options.endWhenClosedByPeer) {
        // The owner asked for one connection: the link ends here.
        m_running = false;
        SetPhase(LinkPhase::Idle, reason);
        Emit(m_endpoint.Name() + " closed by the TNC; the link has ended");
        emit closedByPeer();
        return;
    }
    // Failures in a row wait 1, 2, 4, 8, 16, 30, 30 … seconds.
    const int wait = m_delays.Next();
    {
        std::lock_guard lock(m_statusMutex);
        // The status line counts down to this steady-clock time.
        m_retryAt = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    }
    SetPhase(LinkPhase::Waiting, reason);
    Emit(m_endpoint.Name() + (wasUp ? " dropped: " : ": ") + reason + ", retrying in " +
         std::to_string(wait) + " s");
    // Emitted even when the link tries again, so the owner can handle the frames that arrived
    // before the close.
    if (closedByTnc) emit closedByPeer();
    if (m_running) m_retryTimer.start(wait * 1000);
}

void KissLink::CloseDevice() {
    // The device is deleted later: this may run inside one of its signals.
    if (m_socket != nullptr) {
        // Disconnecting first keeps abort and close from raising signals that would come back into
        // GoDown.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_serial != nullptr) {
        m_serial->disconnect(this);
        m_serial->close();
        m_serial->deleteLater();
        m_serial = nullptr;
    }
    // A frame that the drop cut short is lost; the next connection starts
    // with line noise until its first FEND.
    m_deframer->DropPartial();
    // Copied after DropPartial, so a frame lost by this close shows in partialDropped.
    CopyDeframerCounts();
}

// The deframer's totals are assigned, not added, so the link reports the deframer's own running
// counts.
void KissLink::CopyDeframerCounts() {
    const ingest::DeframerCounts& counts = m_deframer->Counts();
    std::lock_guard lock(m_statusMutex);
    m_counts.partialDropped = counts.droppedPartial;
    m_counts.longSkipped = counts.skippedFrames;
    m_counts.noiseBytes = counts.noiseBytes;
    m_counts.anomalies = counts.anomalies;
}

// The reason is set with every phase; callers that pass none clear it, which keeps Reason empty
// while the link is up.
void KissLink::SetPhase(LinkPhase phase, std::string reason) {
    {
        std::lock_guard lock(m_statusMutex);
        m_phase = phase;
        m_reason = std::move(reason);
    }
    emit phaseChanged();
}

void KissLink::Emit(const std::string& text) { emit linkEvent(QString::fromStdString(text)); }

}  // namespace sorvane::live
