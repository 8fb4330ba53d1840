// Tests of where the window reads conf.ini and limits.ini and saves
// screenshots: its own folder, or the user's folders.
#include "ui/settings_places.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using sorvane::ui::FindSettingsPlaces;

class SettingsPlacesTest : public QObject {
    Q_OBJECT

  private slots:
    void places_data() {
        QTest::addColumn<bool>("programFolderExists");  // a missing folder is not writable
        QTest::addColumn<bool>("confIniBesideProgram");
        QTest::addColumn<bool>("limitsIniBesideProgram");
        QTest::addColumn<QString>("confIni");           // "<program>/" or "<config>/" conf.ini
        QTest::addColumn<QString>("limitsIni");         // "<program>/" or "<config>/" limits.ini
        QTest::addColumn<QString>("screenshotFolder");  // "<program>/" or "<pictures>/"
        QTest::newRow("run from its own folder") << true << true << true << "<program>/"
                                                 << "<program>/"
                                                 << "<program>/";
        QTest::newRow("own folder without conf.ini") << true << false << false << "<config>/"
                                                     << "<config>/"
                                                     << "<program>/";
        QTest::newRow("limits.ini beside the program, conf.ini not")
            << true << false << true << "<config>/"
            << "<program>/"
            << "<program>/";
        QTest::newRow("conf.ini beside the program, limits.ini not")
            << true << true << false << "<program>/"
            << "<config>/"
            << "<program>/";
        QTest::newRow("installed system-wide") << false << false << false << "<config>/"
                                               << "<config>/"
                                               << "<pictures>/";
    }
    void places() {
        QFETCH(bool, programFolderExists);
        QFETCH(bool, confIniBesideProgram);
        QFETCH(bool, limitsIniBesideProgram);
        QFETCH(QString, confIni);
        QFETCH(QString, limitsIni);
        QFETCH(QString, screenshotFolder);
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("program"));
        const QString config = root.filePath(QStringLiteral("config"));
        const QString pictures = root.filePath(QStringLiteral("home/Pictures"));
        if (programFolderExists) QVERIFY(QDir().mkpath(program));
        if (confIniBesideProgram) {
            QFile file(QDir(program).filePath(QStringLiteral("conf.ini")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (limitsIniBesideProgram) {
            QFile file(QDir(program).filePath(QStringLiteral("limits.ini")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        auto expand = [&](QString text) {
            return text.replace(QStringLiteral("<program>"), program)
                .replace(QStringLiteral("<config>"), config)
                .replace(QStringLiteral("<pictures>"), pictures);
        };

        const auto places = FindSettingsPlaces(program, config, pictures);

        QCOMPARE(places.confIniPath, expand(confIni) + QStringLiteral("conf.ini"));
        QCOMPARE(places.limitsIniPath, expand(limitsIni) + QStringLiteral("limits.ini"));
        QCOMPARE(places.screenshotFolder, expand(screenshotFolder));
        // The folder that screenshots go to is there to write into.
        QVERIFY(QFileInfo(places.screenshotFolder).isDir());
    }
};

QTEST_GUILESS_MAIN(SettingsPlacesTest)
#include "settings_places_test.moc"
