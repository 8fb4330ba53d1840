// "Share Batch…" against the local SiDS server: the question names the
// frames and servers, "No" shares nothing, "Yes" posts every frame of the
// batch and the status line counts them.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

}  // namespace

class ShareBatchTest : public QObject {
    Q_OBJECT

  private slots:
    void asksAndShares() {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME",
                dir.filePath(QStringLiteral("data")).toUtf8());  // never the user's outbox
        const QString log = dir.filePath(QStringLiteral("posts.jsonl"));
        QProcess server;
        server.start(QStringLiteral(SORVANE_PYTHON),
                     {QStringLiteral(SORVANE_SIDS_SERVER), QStringLiteral("--log"), log,
                      QStringLiteral("--mode-file"), dir.filePath(QStringLiteral("mode"))});
        QVERIFY(server.waitForReadyRead(10000));
        const QString port =
            QString::fromLatin1(server.readLine()).trimmed().section(QLatin1Char(' '), 1);
        QVERIFY(!port.isEmpty());

        QSettings settings(dir.filePath(QStringLiteral("s.conf")), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Share"));
        settings.setValue(QStringLiteral("callsign"), QStringLiteral("DL1ABC"));
        settings.setValue(QStringLiteral("latitude"), QStringLiteral("48.1375"));
        settings.setValue(QStringLiteral("longitude"), QStringLiteral("-11.575"));
        settings.setValue(QStringLiteral("noradId"), QStringLiteral("43017"));
        settings.beginWriteArray(QStringLiteral("servers"), 1);
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("url"),
                          QStringLiteral("http://127.0.0.1:%1/sids").arg(port));
        settings.setValue(QStringLiteral("enabled"), true);
        settings.endArray();
        settings.endGroup();
        const std::vector<std::filesystem::path> batch = {SORVANE_TEST_DATA "/sample.kss"};
        const QString password = dir.filePath(QStringLiteral("mqtt-password"));

        QString asked;
        Answer(QMessageBox::No, asked);
        auto declined = sorvane::ui::ShareBatch(nullptr, settings, password, batch,
                                                sorvane::ingest::KissFraming::Capture, 4);
        QCOMPARE(asked, QStringLiteral("Share the 4 frames of this batch with 1 server?"));
        QVERIFY(std::holds_alternative<QString>(declined));

        Answer(QMessageBox::Yes, asked);
        auto shared = sorvane::ui::ShareBatch(nullptr, settings, password, batch,
                                              sorvane::ingest::KissFraming::Capture, 4);
        QVERIFY2(
            !std::holds_alternative<QString>(shared),
            qPrintable(std::get_if<QString>(&shared) ? *std::get_if<QString>(&shared) : QString()));
        auto& sharing = std::get<std::unique_ptr<sorvane::ui::WindowSharing>>(shared);
        QString status;
        connect(sharing.get(), &sorvane::ui::WindowSharing::statusChanged, this,
                [&](const QString& text) { status = text; });
        QTRY_COMPARE_WITH_TIMEOUT(status, QStringLiteral("shared 4 frames with 1 server"), 15000);
        QCOMPARE(Lines(log), 4);
        const QStringList told = sharing->Finish(std::chrono::seconds(1));
        QVERIFY2(told.first().endsWith(QStringLiteral("4 frames shared, 0 already shared")),
                 qPrintable(told.join('\n')));
        server.kill();
        server.waitForFinished();
    }
};

QTEST_MAIN(ShareBatchTest)
#include "share_batch_test.moc"
