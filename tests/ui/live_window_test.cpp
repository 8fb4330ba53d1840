// The window's live session against a local KISS server and a real Dire Wolf:
// records appear as frames arrive, the scroll bar follows only from the last
// record, the chart grows, the status line tells the link's state, opening
// files is refused while listening, and the recording reads back the same.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

#include "archive/archive.h"
#include "ingest/kiss_reader.h"
#include "ingest/kiss_writer.h"
#include "live/kiss_link.h"
#include "ui/charts/chart_panel.h"
#include "ui/live_command.h"
#include "ui/live_dialog.h"
#include "ui_test_support.h"

using namespace sorvane;
using namespace sorvane::ui;
using namespace sorvane::ui::test;

namespace {

constexpr int kChannel5 = 33;  // frame position of "Battery Status", one byte
constexpr int kWaitMs = 10000;

/// A type-1 HK frame whose "Battery Status" is `value`.
std::vector<std::uint8_t> Type1Frame(std::uint8_t value) {
    std::vector<std::uint8_t> frame(51, 0);
    frame[17] = frame[18] = frame[19] = 1;
    frame[kChannel5 - 1] = value;
    return frame;
}

QByteArray StandardKiss(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::vector<std::uint8_t> bytes;
    for (const auto& frame : frames) ingest::AppendKissFrame(bytes, frame);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QStringList Recordings(const QString& folder) {
    QStringList names = QDir(folder).entryList({QStringLiteral("*.kss")}, QDir::Files);
    for (QString& name : names) name = folder + QLatin1Char('/') + name;
    return names;
}

/// Type-1 records in the archive at `path`; -1 when it cannot be read.
std::int64_t ArchivedType1(const QString& path) {
    auto opened =
        archive::OpenArchive(QFile::encodeName(path).toStdString(), archive::OpenMode::Read);
    auto* store = std::get_if<std::unique_ptr<archive::Archive>>(&opened);
    if (store == nullptr) return -1;
    auto stats = (*store)->Stats();
    auto* counts = std::get_if<archive::ArchiveStats>(&stats);
    return counts == nullptr ? -1 : counts->types[0].records;
}

}  // namespace

class LiveWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        m_w = std::make_unique<WindowUnderTest>(m_program.path());
        m_w->window->show();
    }
    void cleanup() {
        m_w.reset();
        m_folder.reset();
    }

    void recordsAppearAndTheBarFollowsOnlyFromTheEnd() {
        // A file read before: starting to listen resets counts and value boxes.
        KissCapture earlier;
        earlier.Type1({{kChannel5, 9}}).Type1({{kChannel5, 9}});
        m_w->window->OpenFiles(
            {earlier.WriteTo(QDir(m_folder->path()), QStringLiteral("earlier.in"))});
        QVERIFY(m_w->window->WaitForBatch());
        QCOMPARE(m_w->Text(Indexed("Text1", 5)), QStringLiteral("9"));

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Listen(server.serverPort());
        QCOMPARE(m_w->Text(Indexed("Text1", 5)), QString());
        QCOMPARE(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#0 / 0"));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
        QTcpSocket* tnc = server.nextPendingConnection();
        QTRY_VERIFY(m_w->Text(QStringLiteral("Text4"))
                        .startsWith(QStringLiteral("listening to 127.0.0.1:")));

        tnc->write(StandardKiss({Type1Frame(1), Type1Frame(2), Type1Frame(3)}));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#3 / 3"),
                                  kWaitMs);
        QCOMPARE(m_w->Text(Indexed("Text1", 5)), QStringLiteral("3"));
        QCOMPARE(m_w->Find<ChartPanel>(QStringLiteral("Frame1"))->RowCount(), 3);
        QVERIFY(m_w->Text(QStringLiteral("Text4"))
                    .contains(QStringLiteral("3 frames \u00b7 3 HK records")));

        // The user steps back: the bar stays there while records arrive.
        m_w->Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(1);
        tnc->write(StandardKiss({Type1Frame(4)}));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#1 / 4"),
                                  kWaitMs);
        QCOMPARE(m_w->Text(Indexed("Text1", 5)), QStringLiteral("1"));
        QCOMPARE(m_w->Find<ChartPanel>(QStringLiteral("Frame1"))->RowCount(), 4);

        // Exports work while listening, named after the recording.
        m_w->Trigger(QStringLiteral("WriteCSVFile"));
        QVERIFY(
            m_w->Text(QStringLiteral("Text4")).endsWith(QStringLiteral(".csv has been written")));
        QCOMPARE(QDir(m_folder->path()).entryList({QStringLiteral("*Z.csv")}).size(), 1);

        // Opening files is refused with a word while listening.
        m_w->OpenThroughDialog({QStringLiteral("/nonexistent.kss")});
        QCOMPARE(m_w->chooser->calls, 0);
        QVERIFY(m_w->Text(QStringLiteral("Text4"))
                    .contains(QStringLiteral("not available while listening")));

        // Stop closes the recording, which reads back with the same records.
        auto* listen = m_w->Find<QAction>(QStringLiteral("MenuFileListen"));
        QCOMPARE(listen->text(), QStringLiteral("Stop listening"));
        listen->trigger();
        QCOMPARE(listen->text(), QStringLiteral("Listen to TNC\u2026"));
        QVERIFY(m_w->Text(QStringLiteral("Text4")).contains(QStringLiteral("recorded in")));
        const QStringList recordings = Recordings(m_folder->path());
        QCOMPARE(recordings.size(), 1);
        QVERIFY(QFileInfo(recordings[0])
                    .fileName()
                    .contains(QRegularExpression(
                        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ\\.kss$"))));
        const QString rxTime = m_w->Text(QStringLiteral("Label10"));
        m_w->window->OpenFiles(recordings);
        QVERIFY(m_w->window->WaitForBatch());
        QCOMPARE(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#1 / 4"));
        m_w->Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(4);
        QCOMPARE(m_w->Text(Indexed("Text1", 5)), QStringLiteral("4"));
        m_w->Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(1);
        QCOMPARE(m_w->Text(QStringLiteral("Label10")), rxTime);
    }

    // With archiving on, every HK record of the link lands in the archive.
    void liveRecordsGoIntoTheArchive() {
        QTemporaryDir program;
        const QString archivePath = m_folder->filePath(QStringLiteral("live.sqlite"));
        OpenWindowArchivingTo(archivePath, program);

        QTcpServer server;
        ReceiveThreeFrames(server);
        if (QTest::currentTestFailed()) return;
        // Committed within about a second of the burst.
        QTRY_COMPARE_WITH_TIMEOUT(ArchivedType1(archivePath), std::int64_t{3}, kWaitMs);
        m_w->Find<QAction>(QStringLiteral("MenuFileListen"))->trigger();
    }

    // An archive that is away (its disk not mounted) is told in the status
    // line; the records wait, go in once it is back, and that is told too.
    // A link that ends while it is still away tells what was not archived.
    void liveRecordsWaitForAnArchiveThatIsAway() {
        QTemporaryDir program;
        const QString disk = m_folder->filePath(QStringLiteral("disk"));
        const QString archivePath = disk + QStringLiteral("/live.sqlite");
        OpenWindowArchivingTo(archivePath, program);
        const auto status = [this] { return m_w->Text(QStringLiteral("Text4")); };

        {
            QTcpServer server;
            ReceiveThreeFrames(server);
            if (QTest::currentTestFailed()) return;
            QVERIFY2(status().contains(QStringLiteral(" \u00b7 archiving paused: ")),
                     qPrintable(status()));
            m_w->Find<QAction>(QStringLiteral("MenuFileListen"))->trigger();
            // The archive's thread tells it once it has given up on them.
            QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QStringLiteral(
                                          " \u00b7 3 records received are not archived: ")),
                                      qPrintable(status()), kWaitMs);
        }

        QTcpServer server;
        ReceiveThreeFrames(server);
        if (QTest::currentTestFailed()) return;
        QVERIFY(QDir().mkpath(disk));
        QTRY_VERIFY2_WITH_TIMEOUT(
            status().contains(QStringLiteral("archiving resumed: 3 records that waited archived "
                                             "in ") +
                              archivePath),
            qPrintable(status()), 3 * kWaitMs);
        QCOMPARE(ArchivedType1(archivePath), std::int64_t{3});
        m_w->Find<QAction>(QStringLiteral("MenuFileListen"))->trigger();
    }

    // An archive whose server accepts and never answers holds up neither a
    // batch nor a live link nor the window's own thread, and closing the
    // window does not wait for it.
    void anArchiveThatNeverAnswersHoldsNothingUp() {
        QTcpServer hole;
        QVERIFY(hole.listen(QHostAddress::LocalHost));  // connections queue, nothing answers
        QTemporaryDir program;
        OpenWindowArchivingTo(QStringLiteral("postgresql://hk@127.0.0.1:%1/hk?connect_timeout=60")
                                  .arg(hole.serverPort()),
                              program);
        KissCapture capture;
        for (int i = 0; i < 200; ++i) capture.HkFrame(i % 4 + 1);
        const QString path = capture.WriteTo(QDir(m_folder->path()), QStringLiteral("b.kss"));

        // The longest the window's thread went without handling its events.
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            longest = std::max(longest, sinceTick.restart());
        });
        sinceTick.start();
        ticker.start(20);

        m_w->window->OpenFiles({path});
        QVERIFY(m_w->window->WaitForBatch(kWaitMs));
        QCOMPARE(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#1 / 50"));
        QTcpServer server;
        ReceiveThreeFrames(server);
        if (QTest::currentTestFailed()) return;
        m_w->Find<QAction>(QStringLiteral("MenuFileListen"))->trigger();
        QTest::qWait(300);
        qInfo("the window went at most %lld ms without handling its events", longest);
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));

        QElapsedTimer closing;
        closing.start();
        m_w.reset();
        QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
    }

    // A batch held up by an archive that never answers: Esc ends it at once,
    // and the records that found no room are told. Closing the window during
    // such a batch, while its records also go into the sharing outbox, ends
    // the batch before the sharing (which the reading hands records to).
    void aBatchHeldUpByTheArchiveIsCancelledAndClosed() {
        QTcpServer hole;
        QVERIFY(hole.listen(QHostAddress::LocalHost));
        QTemporaryDir program;
        OpenWindowArchivingTo(QStringLiteral("postgresql://hk@127.0.0.1:%1/hk?connect_timeout=60")
                                  .arg(hole.serverPort()),
                              program);
        // The outbox in the test's folder; the broker is not there, so the
        // records wait in it.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder->filePath(QStringLiteral("data"))));
        {
            QSettings settings;
            settings.setValue(QStringLiteral("Share/mqttUrl"),
                              QStringLiteral("mqtt://127.0.0.1:1"));
            settings.setValue(QStringLiteral("Share/mqttEnabled"), true);
        }
        KissCapture capture;  // more records than the archive's queue holds
        for (int i = 0; i < 20000; ++i) capture.HkFrame(i % 4 + 1);
        const QString path = capture.WriteTo(QDir(m_folder->path()), QStringLiteral("held.kss"));
        QShortcut* escape = nullptr;
        for (QShortcut* shortcut : m_w->window->findChildren<QShortcut*>()) {
            if (shortcut->key() == QKeySequence(Qt::Key_Escape)) escape = shortcut;
        }
        QVERIFY(escape != nullptr);

        m_w->window->OpenFiles({path});
        QVERIFY(!m_w->window->WaitForBatch(500));  // waiting for room with the archive
        QElapsedTimer cancelling;
        cancelling.start();
        emit escape->activated();
        QVERIFY(m_w->window->WaitForBatch(kWaitMs));
        QVERIFY2(cancelling.elapsed() < 2000, qPrintable(QString::number(cancelling.elapsed())));
        const auto status = [this] { return m_w->Text(QStringLiteral("Text4")); };
        QVERIFY2(status().contains(QStringLiteral("reading cancelled")), qPrintable(status()));
        QVERIFY2(status().contains(QRegularExpression(
                     QStringLiteral(" \u00b7 [1-9]\\d* records are not archived: "
                                    "the archive could not keep up"))),
                 qPrintable(status()));

        m_w->window->OpenFiles({path});
        QVERIFY(!m_w->window->WaitForBatch(500));  // held up again
        QElapsedTimer closing;
        closing.start();
        m_w->Find<QAction>(QStringLiteral("MenuFileExit"))->trigger();
        QVERIFY(m_w->window->WaitForBatch(0));
        m_w.reset();
        qputenv("XDG_DATA_HOME", dataHome);
        QVERIFY2(closing.elapsed() < 6000, qPrintable(QString::number(closing.elapsed())));
    }

    // The close box during a session closes the recording cleanly: it holds
    // every frame received.
    void closeBoxClosesTheRecording() {
        QTcpServer server;
        ReceiveThreeFrames(server);
        if (QTest::currentTestFailed()) return;
        m_w->window->close();
        QVERIFY(!m_w->window->isVisible());
        // The session has ended with the window.
        QCOMPARE(m_w->Find<QAction>(QStringLiteral("MenuFileListen"))->text(),
                 QStringLiteral("Listen to TNC\u2026"));
        const QStringList recordings = Recordings(m_folder->path());
        QCOMPARE(recordings.size(), 1);
        ingest::DecoderState readBack;
        ingest::ReadOptions options;
        options.writeSideFile = false;
        QVERIFY(!ingest::ReadKissFile(readBack, QFile::encodeName(recordings[0]).toStdString(),
                                      nullptr, options));
        QCOMPARE(readBack.Store.Count(1).Number(), std::int64_t{3});
        QCOMPARE(readBack.Store.Table(1).At(3)->Values[5], 3.0);
    }

    // "Write Side Files" covers the recording's side file too.
    void aRecordingHasItsSideFileOnlyWhenAsked() {
        QStringList before;
        for (const bool sideFiles : {false, true}) {
            m_w->Find<QAction>(QStringLiteral("MenuFileSideFiles"))->setChecked(sideFiles);
            QTcpServer server;
            ReceiveThreeFrames(server);
            if (QTest::currentTestFailed()) return;
            m_w->Find<QAction>(QStringLiteral("MenuFileListen"))->trigger();
            QStringList recordings = Recordings(m_folder->path());
            for (const QString& old : before) recordings.removeAll(old);
            QCOMPARE(recordings.size(), 1);
            before.append(recordings[0]);
            QString side = recordings[0];
            side.replace(QStringLiteral(".kss"), QStringLiteral(".bin"));
            QCOMPARE(QFile::exists(side), sideFiles);
        }
    }

    void aRefusedConnectionIsSaidAndRetried() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        Listen(port);
        QTRY_VERIFY_WITH_TIMEOUT(m_w->Text(QStringLiteral("Text4"))
                                     .contains(QStringLiteral(": connection refused, retrying in")),
                                 kWaitMs);
        QVERIFY(m_w->Text(QStringLiteral("Text4"))
                    .startsWith(QStringLiteral("127.0.0.1:%1").arg(port)));
    }

    // A pass from a real Dire Wolf: the generated frames are played as audio
    // and every HK frame becomes a record of the window.
    void direWolfPass() {
        // Frames as hexadecimal lines for the Dire Wolf script.
        QFile frames(m_folder->filePath(QStringLiteral("frames.txt")));
        QVERIFY(frames.open(QIODevice::WriteOnly));
        int hk = 0;
        for (int i = 1; i <= 6; ++i) {
            std::vector<std::uint8_t> other = Type1Frame(0);
            other[17] = other[18] = other[19] = static_cast<std::uint8_t>(2 + i % 3);
            for (const auto& frame : {Type1Frame(static_cast<std::uint8_t>(i)), other}) {
                frames.write(QByteArray(reinterpret_cast<const char*>(frame.data()),
                                        static_cast<qsizetype>(frame.size()))
                                 .toHex() +
                             '\n');
                ++hk;
            }
        }
        frames.close();
        QProcess wolf;
        wolf.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wolf.start(QStringLiteral(SORVANE_PYTHON), {QStringLiteral(SORVANE_DIREWOLF_SCRIPT),
                                                    QStringLiteral("serve"), frames.fileName()});
        QTRY_VERIFY_WITH_TIMEOUT(wolf.canReadLine(), 60000);
        const QByteArray ready = wolf.readLine().trimmed();
        QVERIFY2(ready.startsWith("PORT "), ready.constData());
        Listen(static_cast<quint16>(ready.mid(5).toUInt()));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->window->Live().Link()->Phase(),
                                  live::LinkPhase::Connected, kWaitMs);
        wolf.write("\n");  // the audio is played now
        QTRY_VERIFY_WITH_TIMEOUT(wolf.canReadLine(), 120000);
        QCOMPARE(wolf.readLine().trimmed(), QByteArray("DONE"));
        wolf.closeWriteChannel();
        QVERIFY(wolf.waitForFinished(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->window->Live().Link()->Phase(),
                                  live::LinkPhase::Waiting, kWaitMs);
        // The last block may still wait for its redraw.
        QTRY_COMPARE_WITH_TIMEOUT(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#6 / 6"),
                                  kWaitMs);
        QCOMPARE(m_w->Text(Indexed("Text1", 5)), QStringLiteral("6"));
        QVERIFY2(
            m_w->Text(QStringLiteral("Text4")).contains(QStringLiteral("%1 HK records").arg(hk)),
            qPrintable(m_w->Text(QStringLiteral("Text4"))));
        m_w->Trigger(QStringLiteral("MenuFileListen"));
        m_w->window->OpenFiles(Recordings(m_folder->path()));
        QVERIFY(m_w->window->WaitForBatch());
        QCOMPARE(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#6 / 6"));
        QCOMPARE(m_w->Text(Indexed("Text1", 5)), QStringLiteral("6"));
    }

    void theDialogRemembersItsFields() {
        QSettings settings(m_folder->filePath(QStringLiteral("settings.ini")),
                           QSettings::IniFormat);
        {
            LiveDialog dialog(settings);
            QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("LiveHost"))->text(),
                     QStringLiteral("127.0.0.1"));
            QCOMPARE(dialog.findChild<QSpinBox*>(QStringLiteral("LivePort"))->value(), 8001);
            dialog.findChild<QRadioButton*>(QStringLiteral("LiveSerial"))->setChecked(true);
            dialog.findChild<QComboBox*>(QStringLiteral("LiveDevice"))
                ->setCurrentText(QStringLiteral("/dev/ttyS3"));
            dialog.findChild<QComboBox*>(QStringLiteral("LiveBaud"))
                ->setCurrentText(QStringLiteral("19200"));
            dialog.findChild<QLineEdit*>(QStringLiteral("LiveFolder"))->setText(m_folder->path());
            dialog.findChild<QPushButton*>(QStringLiteral("LiveStart"))->click();
            QCOMPARE(dialog.result(), int{QDialog::Accepted});
        }
        const LiveDialog again(settings);
        const std::optional<LiveRequest> request = again.Request();
        QVERIFY(request);
        QCOMPARE(request->endpoint.kind, live::LinkEndpoint::Kind::Serial);
        QCOMPARE(request->endpoint.device, std::string("/dev/ttyS3"));
        QCOMPARE(request->endpoint.baud, 19200);
        QCOMPARE(request->folder, m_folder->path());
    }

    void aMissingRecordingFolderIsMadeAndABlockedOneIsAskedAbout() {
        // A fresh account without ~/Documents records into the data folder.
        const QByteArray home = qgetenv("HOME");
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        const QTemporaryDir fresh;
        qputenv("HOME", QFile::encodeName(fresh.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(fresh.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(fresh.filePath(QStringLiteral("config"))));
        const QString folder = DefaultRecordingFolder();
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", dataHome);
        qputenv("XDG_CONFIG_HOME", configHome);
        QCOMPARE(folder, fresh.filePath(QStringLiteral("data/sorvane-hk/recordings")));
        QCOMPARE(PrepareRecordingFolder(folder), QString());
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

        // A folder that cannot be made: Start asks; "No" keeps the dialog
        // open, "Yes" listens without recording and says why.
        const QString blocked = m_folder->filePath(QStringLiteral("file/recordings"));
        QFile file(m_folder->filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QSettings settings(m_folder->filePath(QStringLiteral("settings.ini")),
                           QSettings::IniFormat);
        LiveDialog dialog(settings);
        dialog.findChild<QLineEdit*>(QStringLiteral("LiveFolder"))->setText(blocked);
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            QString asked;
            QTimer::singleShot(0, this, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                asked = box->text();
                box->button(answer)->click();
            });
            dialog.findChild<QPushButton*>(QStringLiteral("LiveStart"))->click();
            QVERIFY2(asked.contains(blocked + QStringLiteral(" cannot be created")),
                     qPrintable(asked));
            QCOMPARE(dialog.result(),
                     answer == QMessageBox::Yes ? int{QDialog::Accepted} : int{QDialog::Rejected});
        }
        const std::optional<LiveRequest> request = dialog.Request();
        QVERIFY(request);
        QCOMPARE(request->notRecording, blocked + QStringLiteral(" cannot be created"));
    }

  private:
    /// Listens to a local TNC that sends three type-1 frames, until they are on show.
    /// A window whose conf.ini (in `program`) names the archive, with archiving on.
    void OpenWindowArchivingTo(const QString& archivePath, const QTemporaryDir& program) {
        QFile conf(program.filePath(QStringLiteral("conf.ini")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("ARCHIVE=" + QFile::encodeName(archivePath) + "\n");
        conf.close();
        m_w = std::make_unique<WindowUnderTest>(program.path(), true);
        m_w->window->show();
    }

    void ReceiveThreeFrames(QTcpServer& server) {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Listen(server.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
        server.nextPendingConnection()->write(
            StandardKiss({Type1Frame(1), Type1Frame(2), Type1Frame(3)}));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#3 / 3"),
                                  kWaitMs);
    }

    void Listen(quint16 port) {
        LiveRequest request;
        request.endpoint.host = "127.0.0.1";
        request.endpoint.port = port;
        request.folder = m_folder->path();
        m_w->window->StartListening(request);
    }

    QTemporaryDir m_program;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<WindowUnderTest> m_w;
};

QTEST_MAIN(LiveWindowTest)
#include "live_window_test.moc"
