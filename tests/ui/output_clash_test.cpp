// The window never lets an output replace a capture: a batch whose side file
// is another capture of it, an export or a screenshot that would land on a
// capture are refused with a message box naming both files, and every file
// stays as it was. Outputs are created 0644 whatever the umask, and a
// screenshot that waits for the converter has its PNG file when it returns.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <map>

#include "ui_test_support.h"

using namespace sorvane::ui::test;

namespace {

/// Every file of a folder and its bytes.
std::map<QString, QByteArray> Snapshot(const QDir& dir) {
    std::map<QString, QByteArray> files;
    for (const QString& name : dir.entryList(QDir::Files)) {
        files[name] = FileContent(dir.filePath(name));
    }
    return files;
}

/// Closes the next message box that opens, keeping its title and text.
class MessageBoxCatcher {
  public:
    MessageBoxCatcher() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            m_seen = box->windowTitle() + QStringLiteral(": ") + box->text();
            m_timer.stop();
            box->accept();
        });
        m_timer.start();
    }
    QString Seen() const { return m_seen; }

  private:
    QTimer m_timer;
    QString m_seen;
};

/// A capture of one timestamp and one type-1 record.
QString WriteCapture(const QDir& dir, const QString& name) {
    return KissCapture().Timestamp("2019/01/22 10:00:01").Type1().WriteTo(dir, name);
}

/// A conf.ini beside the program that saves screenshots beside the captures;
/// the folder is named without a trailing "/", which the window adds.
bool ScreenshotsBesideCaptures(const QTemporaryDir& program, const QTemporaryDir& captures) {
    QFile conf(QDir(program.path()).filePath(QStringLiteral("conf.ini")));
    return conf.open(QIODevice::WriteOnly) &&
           conf.write("IMAGE_PATH=" + QFile::encodeName(captures.path()) + "\n") > 0;
}

unsigned Permissions(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace

class OutputClashTest : public QObject {
    Q_OBJECT

  private slots:
    void refusedWithBothFilesNamed_data() {
        QTest::addColumn<QStringList>("captures");  // written as captures, opened as one batch
        QTest::addColumn<QString>("command");       // the menu command, or "S" for the screenshot
        QTest::addColumn<QString>("message");       // <dir> is the captures' folder
        QTest::newRow("capture named .csv, Write CSV File")
            << QStringList{"x.csv"} << "WriteCSVFile"
            << "the CSV file <dir>/x.csv would replace the capture <dir>/x.csv; nothing was "
               "written";
        QTest::newRow("capture named .tlm, Write TLM File")
            << QStringList{"x.tlm"} << "WriteTLMFile"
            << "the report <dir>/x.tlm would replace the capture <dir>/x.tlm; nothing was written";
        QTest::newRow("CSV file named after the last capture is the first")
            << QStringList{"x.kss", "x.csv"} << "WriteCSVFile"
            << "the CSV file <dir>/x.csv would replace the capture <dir>/x.csv; nothing was "
               "written";
        QTest::newRow("side file of one capture is another")
            << QStringList{"data.kss", "data.bin"} << ""
            << "the side file <dir>/data.bin of <dir>/data.kss would replace the capture "
               "<dir>/data.bin; nothing was read";
        QTest::newRow("screenshot named like the capture")
            << QStringList{"pass.png"} << "S"
            << "the screenshot <dir>/pass.png would replace the capture <dir>/pass.png; no "
               "screenshot was saved";
        QTest::newRow("screenshot bitmap is another capture")
            << QStringList{"a.kss", "pass.bmp", "pass.kss"} << "S"
            << "the screenshot <dir>/pass.bmp would replace the capture <dir>/pass.bmp; no "
               "screenshot was saved";
    }
    void refusedWithBothFilesNamed() {
        QFETCH(QStringList, captures);
        QFETCH(QString, command);
        QFETCH(QString, message);
        QTemporaryDir program;
        QTemporaryDir capturesDir;
        const QDir dir(capturesDir.path());
        QStringList paths;
        for (const QString& name : captures) paths << WriteCapture(dir, name);
        QVERIFY(ScreenshotsBesideCaptures(program, capturesDir));
        WindowUnderTest w(program.path());
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        const QString expected = message.replace(QStringLiteral("<dir>"), capturesDir.path());

        std::map<QString, QByteArray> before;
        QString seen;
        if (command.isEmpty()) {
            before = Snapshot(dir);
            const MessageBoxCatcher catcher;
            w.window->OpenFiles(paths);
            seen = catcher.Seen();
            QCOMPARE(w.window->State().decoder.Store.Count(1).Number(), 0);
        } else {
            w.window->OpenFiles(paths);
            QVERIFY(w.window->WaitForBatch());
            before = Snapshot(dir);
            const MessageBoxCatcher catcher;
            if (command == QLatin1String("S")) {
                QVERIFY(!w.window->TakeScreenshot());
            } else {
                w.Trigger(command);
            }
            seen = catcher.Seen();
        }
        QCOMPARE(seen, QStringLiteral("Error: ") + expected);
        QCOMPARE(w.Find<QLineEdit>(QStringLiteral("Text4"))->text(), expected);
        QVERIFY(Snapshot(dir) == before);
    }

    void outputsAre0644AndThePngIsThereWhenTheScreenshotReturns() {
        QTemporaryDir program;
        QTemporaryDir capturesDir;
        const QDir dir(capturesDir.path());
        const QString capture = WriteCapture(dir, QStringLiteral("pass.kss"));
        QVERIFY(ScreenshotsBesideCaptures(program, capturesDir));
        const mode_t oldMask = ::umask(0);
        WindowUnderTest w(program.path());
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w.window->OpenFiles({capture});
        QVERIFY(w.window->WaitForBatch());
        w.Trigger(QStringLiteral("WriteCSVFile"));
        w.Trigger(QStringLiteral("WriteTLMFile"));
        const bool converted = w.window->TakeScreenshot(true);
        ::umask(oldMask);
        QVERIFY2(converted, qPrintable(w.window->StatusText()));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("pass.bmp"))));
        for (const char* name : {"pass.bin", "pass.csv", "pass.tlm", "pass.png"}) {
            QCOMPARE(Permissions(dir.filePath(QString::fromLatin1(name))), 0644u);
        }
    }
};

QTEST_MAIN(OutputClashTest)
#include "output_clash_test.moc"
