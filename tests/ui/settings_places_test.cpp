// Tests of where the window reads conf.ini and saves screenshots: its own
// folder, or the user's folders when its folder is not writable.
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
        QTest::addColumn<QString>("confIni");           // "<program>/" or "<config>/" conf.ini
        QTest::addColumn<QString>("screenshotFolder");  // "<program>/" or "<pictures>/"
        QTest::newRow("run from its own folder") << true << true << "<program>/"
                                                 << "<program>/";
        QTest::newRow("own folder without conf.ini") << true << false << "<config>/"
                                                     << "<program>/";
        QTest::newRow("installed system-wide") << false << false << "<config>/"
                                               << "<pictures>/";
    }
    void places() {
        QFETCH(bool, programFolderExists);
        QFETCH(bool, confIniBesideProgram);
        QFETCH(QString, confIni);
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
        auto expand = [&](QString text) {
            return text.replace(QStringLiteral("<program>"), program)
                .replace(QStringLiteral("<config>"), config)
                .replace(QStringLiteral("<pictures>"), pictures);
        };

        const auto places = FindSettingsPlaces(program, config, pictures);

        QCOMPARE(places.confIniPath, expand(confIni) + QStringLiteral("conf.ini"));
        QCOMPARE(places.screenshotFolder, expand(screenshotFolder));
        // The folder that screenshots go to is there to write into.
        QVERIFY(QFileInfo(places.screenshotFolder).isDir());
    }
};

QTEST_GUILESS_MAIN(SettingsPlacesTest)
#include "settings_places_test.moc"
