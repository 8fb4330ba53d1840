// "Share Batch…" against the local SiDS server: the question names the
// frames and servers, "No" shares nothing, "Yes" posts every frame of the
// batch and the status line counts them; a server that never answers holds
// up neither the window's thread nor the end of the sharing.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "share/outbox.h"
#include "ui/app_identity.h"
#include "ui/share/window_sharing.h"

namespace {

/// Answers the next message box with `button`, keeping its text.
void Answer(QMessageBox::StandardButton button, QString& text) {
    QTimer::singleShot(50, [button, &text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        text = box->text();
        box->button(button)->click();
    });
}

int Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

/// The local SiDS server, answering as the file `mode` says.
class SidsServer {
  public:
    SidsServer(const QTemporaryDir& dir, const QByteArray& mode)
        : m_log(dir.filePath(QStringLiteral("posts.jsonl"))) {
        QFile modeFile(dir.filePath(QStringLiteral("mode")));
        if (modeFile.open(QIODevice::WriteOnly)) modeFile.write(mode);
        modeFile.close();
        m_process.start(QStringLiteral(SORVANE_PYTHON),
                        {QStringLiteral(SORVANE_SIDS_SERVER), QStringLiteral("--log"), m_log,
                         QStringLiteral("--mode-file"), modeFile.fileName()});
        if (m_process.waitForReadyRead(10000))
            m_port =
                QString::fromLatin1(m_process.readLine()).trimmed().section(QLatin1Char(' '), 1);
    }
    ~SidsServer() {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/sids").arg(m_port); }
    bool Running() const { return !m_port.isEmpty(); }
    int Posts() const { return Lines(m_log); }

  private:
    QString m_log;
    QProcess m_process;
    QString m_port;
};

/// The station and one SiDS server, switched on, in the program's settings.
void KeepStationWith(const QString& url) {
    QSettings settings;
    settings.clear();
    settings.beginGroup(QStringLiteral("Share"));
    settings.setValue(QStringLiteral("callsign"), QStringLiteral("DL1ABC"));
    settings.setValue(QStringLiteral("latitude"), QStringLiteral("48.1375"));
    settings.setValue(QStringLiteral("longitude"), QStringLiteral("-11.575"));
    settings.setValue(QStringLiteral("noradId"), QStringLiteral("43017"));
    settings.beginWriteArray(QStringLiteral("servers"), 1);
    settings.setArrayIndex(0);
    settings.setValue(QStringLiteral("url"), url);
    settings.setValue(QStringLiteral("enabled"), true);
    settings.endArray();
    settings.endGroup();
}

const std::vector<std::filesystem::path> kBatch = {SORVANE_TEST_DATA "/sample.kss"};

}  // namespace

class ShareBatchTest : public QObject {
    Q_OBJECT

  private slots:
    // The program's settings file, as main names it, in a folder of the
    // test; the outbox in another.
    void initTestCase() {
        QVERIFY(m_config.isValid());
        sorvane::ui::SetApplicationIdentity();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    }
    void init() {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));  // never the user's outbox
    }

    void asksAndShares() {
        QTemporaryDir dir;
        SidsServer server(dir, "201");
        QVERIFY(server.Running());
        KeepStationWith(server.Url());
        const QString password = dir.filePath(QStringLiteral("mqtt-password"));

        QString asked;
        Answer(QMessageBox::No, asked);
        auto declined = sorvane::ui::ShareBatch(nullptr, password, kBatch,
                                                sorvane::ingest::KissFraming::Capture, 4);
        QCOMPARE(asked, QStringLiteral("Share the 4 frames of this batch with 1 server?"));
        QVERIFY(std::holds_alternative<QString>(declined));

        Answer(QMessageBox::Yes, asked);
        auto shared = sorvane::ui::ShareBatch(nullptr, password, kBatch,
                                              sorvane::ingest::KissFraming::Capture, 4);
        QVERIFY2(
            !std::holds_alternative<QString>(shared),
            qPrintable(std::get_if<QString>(&shared) ? *std::get_if<QString>(&shared) : QString()));
        auto& sharing = std::get<std::unique_ptr<sorvane::ui::WindowSharing>>(shared);
        QString status;
        connect(sharing.get(), &sorvane::ui::WindowSharing::statusChanged, this,
                [&](const QString& text) { status = text; });
        QTRY_COMPARE_WITH_TIMEOUT(status, QStringLiteral("shared 4 frames with 1 server"), 15000);
        QCOMPARE(server.Posts(), 4);
        const QStringList told = sharing->Finish(std::chrono::seconds(1));
        QVERIFY2(told.first().endsWith(QStringLiteral("4 frames shared, 0 already shared")),
                 qPrintable(told.join('\n')));
    }

    // A server that takes the connection and never answers: the window's
    // thread goes on turning (a timer keeps its beat) while the batch is
    // read and posted, the status line counts what waits, and a sharing
    // that is dropped (the next "Share Batch…", the window closing) goes at
    // once, its frames left in the outbox.
    void staysResponsiveWithASilentServer() {
        QTemporaryDir dir;
        SidsServer server(dir, "silent");
        QVERIFY(server.Running());
        KeepStationWith(server.Url());

        QElapsedTimer beat;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this,
                [&] { longestGap = std::max(longestGap, beat.restart()); });
        beat.start();
        ticker.start();

        QString asked;
        Answer(QMessageBox::Yes, asked);
        auto shared = sorvane::ui::ShareBatch(nullptr, dir.filePath(QStringLiteral("none")), kBatch,
                                              sorvane::ingest::KissFraming::Capture, 4);
        QVERIFY(!std::holds_alternative<QString>(shared));
        auto& sharing = std::get<std::unique_ptr<sorvane::ui::WindowSharing>>(shared);
        QString status;
        connect(sharing.get(), &sorvane::ui::WindowSharing::statusChanged, this,
                [&](const QString& text) { status = text; });
        QTRY_COMPARE_WITH_TIMEOUT(
            status, QStringLiteral("shared 0 frames with 1 server \u00b7 4 waiting"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(server.Posts(), 1, 5000);  // the first post hangs
        QTest::qWait(500);
        sharing.reset();
        QTest::qWait(50);
        ticker.stop();
        QVERIFY2(longestGap < 1000,
                 qPrintable(
                     QStringLiteral("the window's thread stood still for %1 ms").arg(longestGap)));

        auto outbox = sorvane::share::Outbox::Open(sorvane::share::DefaultOutboxPath());
        QVERIFY(!sorvane::share::ErrorOf(outbox));
        auto counts = std::get<std::unique_ptr<sorvane::share::Outbox>>(outbox)->Counts();
        QVERIFY(!sorvane::share::ErrorOf(counts));
        const auto& all = std::get<std::vector<sorvane::share::DestinationCounts>>(counts);
        QCOMPARE(all.size(), std::size_t{1});
        QCOMPARE(all.front().waiting, std::int64_t{4});
        QCOMPARE(all.front().delivered, std::int64_t{0});
    }

  private:
    QTemporaryDir m_config;
    std::unique_ptr<QTemporaryDir> m_data;
};

QTEST_MAIN(ShareBatchTest)
#include "share_batch_test.moc"
