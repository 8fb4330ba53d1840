// The window's archiving: records of opened captures go into an SQLite
// archive named in conf.ini, the File menu's toggle turns it off, and a
// corrupt archive is told in the status line and left as it is.
#include "ui/archive_recorder.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "archive/archive.h"
#include "decode/hk_decoder.h"
#include "engine/sink.h"
#include "ui_test_support.h"

using namespace sorvane;
using namespace sorvane::ui::test;

namespace {

constexpr int kBatteryStatus = 33;  // frame position of "Battery Status" in type 1

// A type-1 record as the pipeline hands it on, told apart by its battery status.
ingest::HkReception TypeOneRecord(std::uint8_t status, const std::string& rxTime) {
    std::array<std::uint8_t, decode::kFrameBufferSize> frame{};
    for (int p = 18; p <= 20; ++p) frame[static_cast<std::size_t>(p)] = 1;
    frame[kBatteryStatus] = status;
    decode::RecordStore scratch;
    ingest::HkReception reception;
    reception.record = *decode::DecodeHkFrame(frame, rxTime, scratch);
    std::copy_n(&frame[1], reception.frame.size(), reception.frame.begin());
    reception.rxTimestamp = rxTime;
    return reception;
}

// Records per frame type in the archive at `path`.
std::array<std::int64_t, 4> ArchivedCounts(const QString& path) {
    auto opened =
        archive::OpenArchive(QFile::encodeName(path).toStdString(), archive::OpenMode::Read);
    if (auto* error = std::get_if<archive::ArchiveError>(&opened))
        qFatal("%s", error->message.c_str());
    auto stats = std::get<std::unique_ptr<archive::Archive>>(opened)->Stats();
    const auto& types = std::get<archive::ArchiveStats>(stats).types;
    return {types[0].records, types[1].records, types[2].records, types[3].records};
}

}  // namespace

class ArchiveRecorderTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_archivePath = m_dir->filePath(QStringLiteral("hk.sqlite"));
        QFile conf(m_dir->filePath(QStringLiteral("conf.ini")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("ARCHIVE=" + QFile::encodeName(m_archivePath) + "\n");
        conf.close();
        m_capture = KissCapture()
                        .Timestamp("2026/11/02 10:00:01")
                        .Type1({{kBatteryStatus, 10}})
                        .Timestamp("2026/11/02 10:00:02")
                        .Type1({{kBatteryStatus, 11}})
                        .HkFrame(3, {{25, 5}})
                        .WriteTo(QDir(m_dir->path()), QStringLiteral("pass.kss"));
    }
    void cleanup() { m_dir.reset(); }

    void recordsOfAnOpenedCaptureAreArchived() {
        WindowUnderTest w(m_dir->path(), true);
        QVERIFY(w.Find<QAction>(QStringLiteral("MenuFileArchive"))->isChecked());
        w.window->OpenFiles({m_capture});
        QVERIFY(w.window->WaitForBatch());
        QTRY_COMPARE(w.Text(QStringLiteral("Text4")),
                     m_capture + QStringLiteral(" \u00b7 archive ") + m_archivePath +
                         QStringLiteral(": 3 records added, 0 already archived"));
        QCOMPARE(ArchivedCounts(m_archivePath), (std::array<std::int64_t, 4>{2, 0, 1, 0}));
        // The second batch adds nothing and does not name the archive again.
        w.window->OpenFiles({m_capture});
        QVERIFY(w.window->WaitForBatch());
        QVERIFY(w.window->Archiving().WaitUntilIdle(10000));
        QCOMPARE(w.Text(QStringLiteral("Text4")), m_capture);
        QCOMPARE(ArchivedCounts(m_archivePath), (std::array<std::int64_t, 4>{2, 0, 1, 0}));
    }

    void toggleOffWritesNothingAndIsRemembered() {
        {
            WindowUnderTest w(m_dir->path(), true);
            w.Trigger(QStringLiteral("MenuFileArchive"));
            w.window->OpenFiles({m_capture});
            QVERIFY(w.window->WaitForBatch());
            QCOMPARE(w.Text(QStringLiteral("Text4")), m_capture);
            QCOMPARE(w.Text(QStringLiteral("Text2")), QStringLiteral("#1 / 2"));
        }
        QVERIFY(!QFile::exists(m_archivePath));
        QVERIFY(!QSettings().value(QStringLiteral("archive/enabled")).toBool());
    }

    void corruptArchiveIsToldAndLeftAsItIs() {
        const QByteArray garbage = CorruptArchive();
        WindowUnderTest w(m_dir->path(), true);
        w.window->OpenFiles({m_capture});
        QVERIFY(w.window->WaitForBatch());
        QTRY_VERIFY(w.Text(QStringLiteral("Text4")) != m_capture);
        const QString status = w.Text(QStringLiteral("Text4"));
        QVERIFY2(status.startsWith(m_capture + QStringLiteral(" \u00b7 not archived: ")),
                 qPrintable(status));
        QVERIFY2(status.contains(m_archivePath), qPrintable(status));
        // Decoding went on; the file is untouched.
        QCOMPARE(w.Text(QStringLiteral("Text2")), QStringLiteral("#1 / 2"));
        QCOMPARE(FileContent(m_archivePath), garbage);
    }

    void liveFramesAreCommittedWithinASecond() {
        WindowUnderTest w(m_dir->path(), true);
        ui::ArchiveRecorder& recorder = w.window->Archiving();
        QSignalSpy committed(&recorder, &ui::ArchiveRecorder::liveRecordsCommitted);
        engine::Sink& sink = recorder.SinkFor(true);
        sink.BeginRun();
        sink.BeginSource({engine::Source::Kind::Live, "tcp:localhost:8001"});
        sink.OnRecord(TypeOneRecord(1, "2026/11/02 10:00:01"));
        sink.OnRecord(TypeOneRecord(7, "2026/11/02 10:00:02"));
        // The link's tick commits once the transaction is a second old.
        QTest::qWait(1100);
        sink.Tick(std::chrono::system_clock::now());
        QVERIFY(committed.wait(3000));
        QCOMPARE(ArchivedCounts(m_archivePath), (std::array<std::int64_t, 4>{2, 0, 0, 0}));
        sink.EndSource(true);
        sink.EndRun();
    }

    void liveFramesIntoACorruptArchiveAreToldNotWritten() {
        const QByteArray garbage = CorruptArchive();
        WindowUnderTest w(m_dir->path(), true);
        engine::Sink& sink = w.window->Archiving().SinkFor(true);
        sink.BeginRun();
        sink.BeginSource({engine::Source::Kind::Live, "tcp:localhost:8001"});
        sink.OnRecord(TypeOneRecord(1, "2026/11/02 10:00:01"));
        QTRY_VERIFY(w.Text(QStringLiteral("Text4")).startsWith(QStringLiteral("archiving paused: ")));
        const QString status = w.Text(QStringLiteral("Text4"));
        QVERIFY2(status.contains(QStringLiteral("is not an archive")), qPrintable(status));
        QCOMPARE(FileContent(m_archivePath), garbage);
        sink.EndSource(true);
        sink.EndRun();
    }

    // "Archive Location..." names the archive the next batch writes to; an
    // empty answer goes back to conf.ini's, Cancel changes nothing, and a
    // URL with a password is refused and never kept.
    void archiveLocationDialogNamesTheArchive() {
        WindowUnderTest w(m_dir->path(), true);
        const QString chosen = m_dir->filePath(QStringLiteral("chosen.sqlite"));
        QString label;
        AnswerDialogs({[&](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input != nullptr);
            label = input->labelText();
            input->setTextValue(QStringLiteral("  ") + chosen + QStringLiteral(" "));
            input->accept();
        }});
        w.Trigger(QStringLiteral("MenuFileArchiveLocation"));
        // The label names what an empty answer stands for: conf.ini's archive.
        QVERIFY2(label.contains(m_archivePath), qPrintable(label));
        QCOMPARE(w.window->Archiving().Location(), chosen);
        w.window->OpenFiles({m_capture});
        QVERIFY(w.window->WaitForBatch());
        QTRY_COMPARE(w.Text(QStringLiteral("Text4")),
                     m_capture + QStringLiteral(" \u00b7 archive ") + chosen +
                         QStringLiteral(": 3 records added, 0 already archived"));
        QCOMPARE(ArchivedCounts(chosen), (std::array<std::int64_t, 4>{2, 0, 1, 0}));
        QVERIFY(!QFile::exists(m_archivePath));

        // Cancel keeps the choice, which is remembered between runs.
        AnswerDialogs({[](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input != nullptr);
            input->setTextValue(QStringLiteral("/elsewhere.sqlite"));
            input->reject();
        }});
        w.Trigger(QStringLiteral("MenuFileArchiveLocation"));
        QCOMPARE(QSettings().value(QStringLiteral("archive/location")).toString(), chosen);

        // A password is refused with a word on where it belongs.
        QString warning;
        AnswerDialogs({[](QWidget* dialog) {
                           auto* input = qobject_cast<QInputDialog*>(dialog);
                           QVERIFY(input != nullptr);
                           input->setTextValue(QStringLiteral(
                               "postgresql://op:s3cret@db.example.org/hk"));
                           input->accept();
                       },
                       [&](QWidget* dialog) {
                           auto* box = qobject_cast<QMessageBox*>(dialog);
                           QVERIFY(box != nullptr);
                           warning = box->text();
                           box->button(QMessageBox::Ok)->click();
                       }});
        w.Trigger(QStringLiteral("MenuFileArchiveLocation"));
        QVERIFY2(warning.contains(QStringLiteral("~/.pgpass")), qPrintable(warning));
        QVERIFY(!warning.contains(QStringLiteral("s3cret")));
        QCOMPARE(w.window->Archiving().Location(), chosen);
        for (const QString& key : QSettings().allKeys()) {
            QVERIFY(!QSettings().value(key).toString().contains(QStringLiteral("s3cret")));
        }

        // An empty answer goes back to the archive conf.ini names.
        AnswerDialogs({[](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input != nullptr);
            input->setTextValue(QString());
            input->accept();
        }});
        w.Trigger(QStringLiteral("MenuFileArchiveLocation"));
        QCOMPARE(w.window->Archiving().Location(), m_archivePath);
    }

  private:
    // Answers the modal dialogs that come up next, in turn, with `answers`.
    void AnswerDialogs(std::vector<std::function<void(QWidget*)>> answers) {
        m_answers = std::move(answers);
        m_answerer.disconnect();
        m_answerer.setInterval(10);
        connect(&m_answerer, &QTimer::timeout, this, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || dialog == m_answered || m_answers.empty()) return;
            m_answered = dialog;
            auto answer = std::move(m_answers.front());
            m_answers.erase(m_answers.begin());
            answer(dialog);
            if (m_answers.empty()) m_answerer.stop();
        });
        m_answered = nullptr;
        m_answerer.start();
    }

    // Puts a file that is no database where the archive goes; its bytes.
    QByteArray CorruptArchive() const {
        const QByteArray garbage(4096, 'x');
        QFile file(m_archivePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(garbage) != garbage.size()) {
            qFatal("cannot write %s", qPrintable(m_archivePath));
        }
        return garbage;
    }

    QTimer m_answerer;
    std::vector<std::function<void(QWidget*)>> m_answers;
    QPointer<QWidget> m_answered;  ///< the dialog answered last, while it exists
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_archivePath;
    QString m_capture;
};

QTEST_MAIN(ArchiveRecorderTest)
#include "archive_recorder_test.moc"
