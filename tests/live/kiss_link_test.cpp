// The live link against a local KISS server playing the faults of a real
// station (a connection dropped mid-frame and taken up again, line noise, a
// 2 KB frame from another station, a one-byte trickle) and against a serial
// pseudo-terminal pair made by socat, including a device that vanishes. No
// finished frame may be lost from the recording.
#include "live/kiss_link.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "ingest/kiss_reader.h"
#include "ingest/kiss_writer.h"
#include "live/live_reception.h"
#include "live/live_session.h"

using namespace sorvane;

namespace {

// Upper bound in milliseconds for each timed wait.
constexpr int kWaitMs = 10000;
constexpr int kChannel5 = 33;  // frame position of "Battery Status"

// 51 zero bytes, with bytes 17 to 19 set to 1 and value at index 32; that byte comes back as
// Values[5] in the recording and as CountingSink::last.
std::vector<std::uint8_t> Type1Frame(std::uint8_t value) {
    std::vector<std::uint8_t> frame(51, 0);
    frame[17] = frame[18] = frame[19] = 1;
    frame[kChannel5 - 1] = value;
    return frame;
}

// Wraps one frame in KISS framing as a QByteArray, ready to write to a socket or serial port.
QByteArray Kiss(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> bytes;
    ingest::AppendKissFrame(bytes, frame);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

/// A link, a live session recording into a scratch folder, and what they said.
struct Listener {
    // The recording starts and the handler and signals are attached before Start, so no frame or
    // event from the link is missed.
    explicit Listener(const live::LinkEndpoint& endpoint) : link(endpoint) {
        state.Store.ResetCounts();
        auto recorder = live::CaptureRecorder::Create(
            std::filesystem::path(folder.filePath(QStringLiteral("pass.kss")).toStdString()));
        // std::get throws bad_variant_access if Create returned an error text instead of a
        // recorder.
        session.StartRecording(
            std::move(std::get<std::unique_ptr<live::CaptureRecorder>>(recorder)));
        link.SetFrameHandler([this](std::span<const std::uint8_t> frame,
                                    std::chrono::system_clock::time_point arrived) {
            session.HandleFrame(frame, arrived);
        });
        // Each block the link finishes ends the session's block as well.
        QObject::connect(&link, &live::KissLink::blockHandled, [this] { session.EndBlock(); });
        QObject::connect(&link, &live::KissLink::linkEvent,
                         [this](const QString& text) { events << text; });
        link.Start();
    }

    /// Battery Status of the type-1 records that reading the recording gives.
    QList<int> RecordedValues() {
        // The link is stopped and the session closed before reading, so the recording is complete;
        // the listener cannot record after this call.
        link.Stop();
        session.Close();
        ingest::DecoderState back;
        back.Store.ResetCounts();
        ingest::ReadOptions options;
        // The side file is turned off, so reading back writes nothing next to the recording.
        options.writeSideFile = false;
        const auto error = ingest::ReadKissFile(back, session.RecordingPath(), nullptr, options);
        QList<int> values;
        // A failed reading gives an empty list, which then fails the caller's comparison.
        if (error) return values;
        for (int p = 1; p <= back.Store.Count(1).Number(); ++p) {
            values << static_cast<int>(back.Store.Table(1).At(p)->Values[5]);
        }
        return values;
    }

    // Declared first and so destroyed last: the scratch folder outlives the session that writes
    // into it.
    QTemporaryDir folder;
    ingest::DecoderState state;
    // Uses state, which is declared above it and so is built before the session and destroyed
    // after it.
    live::LiveSession session{state, nullptr};
    // Declared last and so destroyed first, before the session its frame handler calls into.
    live::KissLink link;
    QStringList events;
};

/// Counts the records a pipeline hands on, and the frame types' last values.
class CountingSink final : public engine::Sink {
  public:
    void OnRecord(const ingest::HkReception& reception) override {
        ++records;
        // Keeps the Battery Status byte of the latest record, so the order of handling can be
        // checked.
        last = reception.frame[kChannel5 - 1];
    }
    bool NeedsValues() const override { return false; }
    std::uint64_t records = 0;
    int last = -1;
};

live::LinkEndpoint Local(quint16 port) {
    live::LinkEndpoint endpoint;
    endpoint.port = port;
    return endpoint;
}

}  // namespace

class KissLinkTest : public QObject {
    Q_OBJECT

  private slots:
    // Frames arrive on the link's thread and are handled on this one, in
    // order. While this thread is busy they wait in the inbox; what finds it
    // full is counted, and every frame received is either handled or counted.
    void receptionHandsFramesOverAndCountsWhatFindsTheInboxFull() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ingest::DecoderState state;
        state.Store.ResetCounts();
        CountingSink counting;
        engine::Pipeline pipeline;
        pipeline.Add(counting);
        live::LiveReception reception(state, nullptr, pipeline);
        reception.Start(Local(server.serverPort()));
        // The reception connects out to the local server; the accepted socket plays the TNC.
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
        QTcpSocket* tnc = server.nextPendingConnection();

        QByteArray first;
        for (int i = 0; i < 10; ++i) first += Kiss(Type1Frame(static_cast<std::uint8_t>(i)));
        tnc->write(first);
        // QTRY runs the event loop, so the ten handovers are handled here, the last with value 9,
        // and none find the inbox full.
        QTRY_COMPARE_WITH_TIMEOUT(counting.records, std::uint64_t{10}, kWaitMs);
        QCOMPARE(counting.last, 9);
        QCOMPARE(reception.Overflowed(), std::uint64_t{0});

        // A flood while this thread handles no event: it only writes.
        const std::uint64_t flood = live::LiveReception::kInboxFrames + 5000;
        QByteArray bytes;
        for (std::uint64_t i = 0; i < flood; ++i)
            bytes += Kiss(Type1Frame(static_cast<std::uint8_t>(i % 200)));
        // One more frame closes the flood, so the total is 10 + flood + 1 = flood + 11.
        bytes += Kiss(Type1Frame(250));
        tnc->write(bytes);
        while (tnc->bytesToWrite() > 0) QVERIFY(tnc->waitForBytesWritten(kWaitMs));
        QDeadlineTimer read(kWaitMs);  // until the link has taken every frame
        // Sleeps instead of using QTRY, which would run the event loop and drain the inbox while
        // the link is still reading.
        while (reception.Counts().frames < flood + 11 && !read.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCOMPARE(reception.Counts().frames, flood + 11);
        QVERIFY(reception.Overflowed() > 0);
        // Now events run and the inbox drains; each of the flood + 11 frames is either a record or
        // counted as overflowed.
        QTRY_COMPARE_WITH_TIMEOUT(counting.records + reception.Overflowed(), flood + 11, kWaitMs);
        // After the first ten, exactly one full inbox was handled, so the inbox kept kInboxFrames
        // frames and counted the other 5001 as overflowed.
        QCOMPARE(counting.records, std::uint64_t{10} + live::LiveReception::kInboxFrames);
        reception.Stop();
        // Stopping must not lose or add to either count.
        QCOMPARE(counting.records + reception.Overflowed(), flood + 11);
    }

    void aDropMidFrameLosesOnlyThatFrameAndReconnects() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Listener listener(Local(server.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
        QTcpSocket* first = server.nextPendingConnection();
        // Frame 1 in full, then the first 30 bytes of frame 2, so the link holds a partial frame
        // when the peer closes.
        first->write(Kiss(Type1Frame(1)) + Kiss(Type1Frame(2)).left(30));
        first->flush();
        QTRY_COMPARE_WITH_TIMEOUT(listener.state.Store.Count(1).Number(), 1, kWaitMs);
        first->close();
        QTRY_VERIFY_WITH_TIMEOUT(listener.events.join('\n').contains(QStringLiteral("dropped")),
                                 kWaitMs);
        // The cut frame is counted once as a dropped partial frame.
        QCOMPARE(listener.link.Counts().partialDropped, 1u);

        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);  // the retry after 1 s
        QTcpSocket* second = server.nextPendingConnection();
        second->write(Kiss(Type1Frame(3)));
        QTRY_COMPARE_WITH_TIMEOUT(listener.state.Store.Count(1).Number(), 2, kWaitMs);
        // Frame 2 never reaches the recording; frames 1 and 3 do, in that order.
        QCOMPARE(listener.RecordedValues(), (QList<int>{1, 3}));
    }

    void noiseAndALongFrameAreSkippedAndCounted() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Listener listener(Local(server.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
        QTcpSocket* tnc = server.nextPendingConnection();
        // 2048 bytes of 0x41, longer than the link accepts, so it is skipped whole and counted.
        const std::vector<std::uint8_t> longFrame(2048, 0x41);
        tnc->write(QByteArray("line noise") + Kiss(longFrame) + Kiss(Type1Frame(7)));
        QTRY_COMPARE_WITH_TIMEOUT(listener.state.Store.Count(1).Number(), 1, kWaitMs);
        QCOMPARE(listener.link.Counts().longSkipped, 1u);
        // The ten bytes of "line noise" before the first frame count as noise.
        QCOMPARE(listener.link.Counts().noiseBytes, 10u);
        // Noise and the long frame leave the link connected.
        QCOMPARE(listener.link.Phase(), live::LinkPhase::Connected);
        QCOMPARE(listener.RecordedValues(), (QList<int>{7}));
    }

    void aOneByteTrickleGivesWholeFrames() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Listener listener(Local(server.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
        QTcpSocket* tnc = server.nextPendingConnection();
        const QByteArray bytes = Kiss(Type1Frame(4)) + Kiss(Type1Frame(5));
        for (const char byte : bytes) {
            tnc->write(&byte, 1);
            tnc->flush();
            // qWait(1) runs the event loop briefly, so each byte leaves on its own.
            QTest::qWait(1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(listener.state.Store.Count(1).Number(), 2, kWaitMs);
        // The link's byte count matches what was written, so no byte was lost or counted twice.
        QVERIFY(listener.link.Counts().bytes == static_cast<std::uint64_t>(bytes.size()));
        QCOMPARE(listener.RecordedValues(), (QList<int>{4, 5}));
    }

    void aRefusedConnectionIsRetriedWithGrowingWaits() {
        // Listens on a free port and closes it again, leaving a port where connecting is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        Listener listener(Local(port));
        // Two refusals arrive within the wait, with waits of 1 s and then 2 s.
        QTRY_COMPARE_WITH_TIMEOUT(listener.events.size(), 2, kWaitMs);
        QCOMPARE(listener.events[0],
                 QStringLiteral("127.0.0.1:%1: connection refused, retrying in 1 s").arg(port));
        QCOMPARE(listener.events[1],
                 QStringLiteral("127.0.0.1:%1: connection refused, retrying in 2 s").arg(port));
        QCOMPARE(listener.link.Phase(), live::LinkPhase::Waiting);
        QCOMPARE(QString::fromStdString(listener.link.Reason()),
                 QStringLiteral("connection refused"));
    }

    // A serial TNC: socat joins two pseudo-terminals; the test writes KISS
    // into one end and the link reads the other. Ending socat takes the
    // device away, as unplugging a USB adapter does.
    void serialDeviceDeliversAndVanishes() {
        QProcess socat;
        // With -d -d, socat writes each pseudo-terminal's name to stderr as "PTY is <path>".
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0"),
                     QStringLiteral("pty,raw,echo=0")});
        QStringList ends;
        QString said;
        const QRegularExpression pty(QStringLiteral("PTY is (\\S+)"));
        // stderr arrives in pieces, so the text is gathered and scanned again until both names are
        // found.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                said += QString::fromLocal8Bit(socat.readAllStandardError());
                ends.clear();
                for (const auto& match : pty.globalMatch(said)) ends << match.captured(1);
                return ends.size() == 2;
            }(),
            kWaitMs);
        live::LinkEndpoint endpoint;
        endpoint.kind = live::LinkEndpoint::Kind::Serial;
        endpoint.device = ends[0].toStdString();
        endpoint.baud = 9600;
        Listener listener(endpoint);
        // The link is connected before anything is written, so no byte arrives unread.
        QTRY_COMPARE_WITH_TIMEOUT(listener.link.Phase(), live::LinkPhase::Connected, kWaitMs);

        QSerialPort tnc(ends[1]);
        QVERIFY(tnc.open(QIODevice::WriteOnly));
        tnc.write(Kiss(Type1Frame(8)) + Kiss(Type1Frame(9)));
        QVERIFY(tnc.waitForBytesWritten(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(listener.state.Store.Count(1).Number(), 2, kWaitMs);
        // The first event names the device and the baud rate the endpoint set.
        QCOMPARE(listener.events.value(0),
                 QStringLiteral("connected to %1 at 9600 baud").arg(ends[0]));

        tnc.close();
        // Killing socat removes both pseudo-terminals; the link must notice, go back to waiting
        // and schedule a retry.
        socat.kill();
        socat.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(listener.link.Phase(), live::LinkPhase::Waiting, kWaitMs);
        QVERIFY(listener.events.last().contains(QStringLiteral("retrying in")));
        // Frames 8 and 9, received before the device vanished, stay in the recording.
        QCOMPARE(listener.RecordedValues(), (QList<int>{8, 9}));
    }
};

// QTEST_GUILESS_MAIN provides a QCoreApplication, whose event loop QTRY, the sockets and the
// signals need.
QTEST_GUILESS_MAIN(KissLinkTest)
#include "kiss_link_test.moc"
