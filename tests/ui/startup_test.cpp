// Tests of the start-up (conf.ini from the program's folder or the user's, ImagePath, the
// screenshot button) and of the about box.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "ui/about_box.h"
#include "ui/app_identity.h"
#include "ui_test_support.h"

using namespace sorvane::ui;
using namespace sorvane::ui::test;
using sorvane::ui::TakeOverOlderSettings;

namespace {

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

  private slots:
    void confIniFromTheProgramFolder_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no conf.ini at all
        QTest::addColumn<bool>("buttonShown");
        QTest::addColumn<QString>("imagePath");  // "<dir>" stands for the program's folder
        QTest::newRow("no file") << QByteArray() << true << "<dir>/";
        QTest::newRow("hidden") << QByteArray("SCREENSHOT=NO\r\n") << false << "<dir>/";
        QTest::newRow("any case") << QByteArray("screenshot = Yes \r\n") << true << "<dir>/";
        QTest::newRow("other value") << QByteArray("SCREENSHOT=Y") << false << "<dir>/";
        QTest::newRow("later line wins")
            << QByteArray("SCREENSHOT=NO\r\nSCREENSHOT=YES\r\n") << true << "<dir>/";
        QTest::newRow("comment") << QByteArray("#SCREENSHOT=NO\r\n") << true << "<dir>/";
        QTest::newRow("image path")
            << QByteArray("IMAGE_PATH = /shots/\r\nSCREENSHOT=NO") << false << "/shots/";
        QTest::newRow("empty image path") << QByteArray("IMAGE_PATH=\r\n") << true << "";
        QTest::newRow("LF line ends")
            << QByteArray("IMAGE_PATH=/tmp/shots/\nSCREENSHOT=NO\n") << false << "/tmp/shots/";
    }
    void confIniFromTheProgramFolder() {
        QFETCH(QByteArray, content);
        QFETCH(bool, buttonShown);
        QFETCH(QString, imagePath);
        QTemporaryDir program;
        if (!content.isEmpty()) WriteFile(QDir(program.path()).filePath("conf.ini"), content);
        WindowUnderTest w(program.path());
        QCOMPARE(!w.Find<QPushButton>("Command1")->isHidden(), buttonShown);
        imagePath.replace(QStringLiteral("<dir>"), program.path());
        QCOMPARE(QString::fromStdString(w.window->State().ImagePath), imagePath);
    }

    // A conf.ini that cannot be a settings file is told and left unread; the
    // window starts with the defaults, without waiting on a pipe. (Beside the
    // program only a regular file counts; the user's folder is read else.)
    void confIniThatCannotBeUsed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        QTest::newRow("too large") << "large"
                                   << " is larger than 1 MiB; it is not used";
        QTest::newRow("a pipe") << "fifo"
                                << " is not a regular file; it is not used";
        QTest::newRow("a folder") << "folder"
                                  << " is not a regular file; it is not used";
    }
    void confIniThatCannotBeUsed() {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        QTemporaryDir program;
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString folder = QDir(config.path()).filePath(QStringLiteral("sorvane-hk"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath("conf.ini");
        if (kind == "large") {
            WriteFile(path, QByteArray((1 << 20) + 1, '#').append("\nSCREENSHOT=NO\n"));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(path));
        }
        WindowUnderTest w(program.path());
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(w.Text(QStringLiteral("Text4")),
                 QStringLiteral("the settings file ") + path + told);
        QVERIFY(!w.Find<QPushButton>("Command1")->isHidden());
        QCOMPARE(QString::fromStdString(w.window->State().ImagePath), program.path() + "/");
    }

    void confIniInTheCurrentFolderIsNotRead() {
        QTemporaryDir program;
        QTemporaryDir current;
        WriteFile(QDir(current.path()).filePath("conf.ini"), "SCREENSHOT=NO\r\n");
        const QString before = QDir::currentPath();
        QDir::setCurrent(current.path());
        WindowUnderTest w(program.path());
        QDir::setCurrent(before);
        QVERIFY(!w.Find<QPushButton>("Command1")->isHidden());
    }

    void confIniFromTheUserConfigFolderWhenNoneBesideTheProgram() {
        QTemporaryDir program;
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString folder = QDir(config.path()).filePath(QStringLiteral("sorvane-hk"));
        QVERIFY(folder.startsWith(config.path()));
        QVERIFY(QDir().mkpath(folder));
        WriteFile(QDir(folder).filePath("conf.ini"), "SCREENSHOT=NO\r\n");
        WindowUnderTest w(program.path());
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QVERIFY(w.Find<QPushButton>("Command1")->isHidden());
        QCOMPARE(QString::fromStdString(w.window->State().ImagePath), program.path() + "/");
    }

    // Settings that an older version kept in a file of its own are taken
    // over once; what the current file holds stays.
    void olderSettingsAreTakenOverOnce() {
        QTemporaryDir config;
        const QString olderPath =
            config.filePath(QStringLiteral("Unknown Organization/sorvane-hk.conf"));
        {
            QSettings older(olderPath, QSettings::NativeFormat);
            older.setValue(QStringLiteral("archive/location"), QStringLiteral("/data/hk.sqlite"));
            older.setValue(QStringLiteral("archive/enabled"), false);
        }
        QSettings settings;
        settings.clear();
        settings.setValue(QStringLiteral("archive/enabled"), true);
        QCOMPARE(TakeOverOlderSettings(config.path()), 1);
        QCOMPARE(settings.value(QStringLiteral("archive/location")).toString(),
                 QStringLiteral("/data/hk.sqlite"));
        QCOMPARE(settings.value(QStringLiteral("archive/enabled")).toBool(), true);
        // Once: a key changed since is not overwritten by the older file again.
        settings.setValue(QStringLiteral("archive/location"), QStringLiteral("/new.sqlite"));
        QCOMPARE(TakeOverOlderSettings(config.path()), 0);
        QCOMPARE(settings.value(QStringLiteral("archive/location")).toString(),
                 QStringLiteral("/new.sqlite"));
        QVERIFY(QFileInfo::exists(olderPath));
        settings.clear();
    }

    void aboutBoxIsOneModelessWindow() {
        QTemporaryDir program;
        WindowUnderTest w(program.path());
        w.window->show();
        w.Trigger("MnuInfo");
        w.Trigger("MnuInfo");
        const QList<AboutBox*> boxes = w.window->findChildren<AboutBox*>();
        QCOMPARE(boxes.size(), 1);
        AboutBox* box = boxes.front();
        QVERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->objectName(), QStringLiteral("Info"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Info"));
        QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));
        auto text = [box](const char* name) {
            return box->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(text("Label1"), QStringLiteral("SorvaneSat-1 HK Telemetry Decoder"));
        QCOMPARE(text("Label8"), QStringLiteral("Talmer"));
        QCOMPARE(text("Label2"), QStringLiteral("Version 0.2    (22 Jan 2019)"));
        QCOMPARE(box->findChild<QLabel*>("Label2")->parentWidget()->objectName(),
                 QStringLiteral("Frame1"));
        QCOMPARE(text("Label11"), text("Label11").toUpper());
        QVERIFY(text("Label11").contains(QStringLiteral("WITHOUT WARRANTY")));
        QCOMPARE(box->findChild<QLabel*>("Image1")->pixmap().size(), QSize(300, 224));

        // Closed and chosen again: a new box.
        box->close();
        QTRY_VERIFY(w.window->findChildren<AboutBox*>().isEmpty());
        w.Trigger("MnuInfo");
        QCOMPARE(w.window->findChildren<AboutBox*>().size(), 1);
    }

    // "Exit" ends the event loop at once, also with the about box open.
    void exitEndsTheProgram() {
        QTemporaryDir program;
        WindowUnderTest w(program.path());
        w.window->show();
        w.Trigger("MnuInfo");
        QTimer::singleShot(0, w.window.get(), [&w] { w.Trigger("MenuFileExit"); });
        QTimer::singleShot(10000, w.window.get(), [] { QCoreApplication::exit(kStillRunning); });
        QCOMPARE(QApplication::exec(), 0);
    }

  private:
    static constexpr int kStillRunning = 3;
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
