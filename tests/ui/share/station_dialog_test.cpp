// The Station dialog, driven as a user would: fields that are wrong are told
// in the dialog and nothing is saved; saved fields come back; the MQTT
// password goes to a file only its user can read and never into the settings.
#include "ui/share/station_dialog.h"
#include "ui/app_identity.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ui/share/window_sharing.h"

using sorvane::ui::StationDialog;

class StationDialogTest : public QObject {
    Q_OBJECT

  private:
    template <typename T>
    static T* Child(QWidget& dialog, const char* name) {
        T* child = dialog.findChild<T*>(QString::fromLatin1(name));
        if (!child) qFatal("no %s", name);
        return child;
    }
    static void Type(QWidget& dialog, const char* name, const QString& text) {
        QLineEdit* field = Child<QLineEdit>(dialog, name);
        field->clear();
        QTest::keyClicks(field, text);
    }
    static void Save(QWidget& dialog) {
        QTest::mouseClick(Child<QPushButton>(dialog, "StationSave"), Qt::LeftButton);
    }
    static QString Problem(QWidget& dialog) {
        return Child<QLabel>(dialog, "StationProblem")->text();
    }

  private slots:
    // The program's settings file, as main names it, in a folder of the test.
    void initTestCase() {
        QVERIFY(m_config.isValid());
        sorvane::ui::SetApplicationIdentity();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    }
    void init() { QSettings().clear(); }

    void wrongFieldsAreToldAndNotSaved() {
        QTemporaryDir dir;
        StationDialog dialog(dir.filePath(QStringLiteral("mqtt-password")));
        struct Case {
            const char* field;
            QString text;
            QString told;
        };
        const Case cases[] = {
            {"StationCallsign", QStringLiteral("DL1 ABC"), QStringLiteral("blank")},
            {"StationCallsign", QStringLiteral("ABCDEFGHIJKLMNOPQ"),
             QStringLiteral("longer than 16")},
            {"StationLatitude", QStringLiteral("91"), QStringLiteral("latitude")},
            {"StationNoradId", QStringLiteral("0"), QStringLiteral("NORAD")},
            {"MqttUrl", QStringLiteral("mqtt://op:hunter2@broker/"), QStringLiteral("password")},
        };
        for (const Case& c : cases) {
            Type(dialog, "StationCallsign", QStringLiteral("DL1ABC"));
            Type(dialog, "StationLatitude", QStringLiteral("48.1375"));
            Type(dialog, "StationLongitude", QStringLiteral("-11.575"));
            Type(dialog, "StationNoradId", QStringLiteral("43017"));
            Type(dialog, c.field, c.text);
            Save(dialog);
            QVERIFY2(Problem(dialog).contains(c.told),
                     qPrintable(c.text + QStringLiteral(": ") + Problem(dialog)));
            QVERIFY(!Problem(dialog).contains(QStringLiteral("hunter2")));
            QCOMPARE(dialog.result(), 0);
        }
        QVERIFY(QSettings().allKeys().isEmpty());

        // A server switched on needs the whole station.
        Type(dialog, "StationLatitude", QString());
        Type(dialog, "StationLongitude", QString());
        Type(dialog, "MqttUrl", QString());
        Type(dialog, "SidsNewServer", QStringLiteral("https://db.example.org/api/telemetry/"));
        QTest::mouseClick(Child<QPushButton>(dialog, "SidsAdd"), Qt::LeftButton);
        Save(dialog);
        QVERIFY2(Problem(dialog).contains(QStringLiteral("whole station")),
                 qPrintable(Problem(dialog)));
    }

    void savedFieldsComeBackAndThePasswordStaysApart() {
        QTemporaryDir dir;
        const QString settingsPath = QSettings().fileName();
        QVERIFY(settingsPath.startsWith(m_config.path()));
        const QString passwordPath = dir.filePath(QStringLiteral("config/mqtt-password"));
        {
            StationDialog dialog(passwordPath);
            Type(dialog, "StationCallsign", QStringLiteral("DL1ABC"));
            Type(dialog, "StationLatitude", QStringLiteral("48.1375"));
            Type(dialog, "StationLongitude", QStringLiteral("-11.575"));
            Type(dialog, "StationNoradId", QStringLiteral("43017"));
            for (const char* url : {"https://a.example/sids", "http://127.0.0.1:8080/sids"}) {
                Type(dialog, "SidsNewServer", QString::fromLatin1(url));
                QTest::mouseClick(Child<QPushButton>(dialog, "SidsAdd"), Qt::LeftButton);
            }
            Child<QListWidget>(dialog, "SidsServers")->item(1)->setCheckState(Qt::Unchecked);
            Type(dialog, "MqttUrl", QStringLiteral("mqtt://station@127.0.0.1/ground"));
            Child<QCheckBox>(dialog, "MqttEnabled")->setChecked(true);
            Type(dialog, "MqttPassword", QStringLiteral("s3cret"));
            if (qEnvironmentVariableIsSet("SORVANE_SCREENSHOTS")) {
                dialog.show();
                QTest::qWait(200);
                dialog.grab().save(qEnvironmentVariable("SORVANE_SCREENSHOTS") +
                                   QStringLiteral("/station.png"));
            }
            Save(dialog);
            QVERIFY2(Problem(dialog).isEmpty(), qPrintable(Problem(dialog)));
            QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
            QCOMPARE(sorvane::ui::EnabledSidsServers(), 1);
        }
        QFile password(passwordPath);
        QVERIFY(password.open(QIODevice::ReadOnly));
        QCOMPARE(password.readAll(), QByteArray("s3cret\n"));
        QCOMPARE(password.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                           QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QFile settingsFile(settingsPath);
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        QVERIFY(!settingsFile.readAll().contains("s3cret"));

        StationDialog again(passwordPath);
        QCOMPARE(Child<QLineEdit>(again, "StationCallsign")->text(), QStringLiteral("DL1ABC"));
        QCOMPARE(Child<QLineEdit>(again, "StationLongitude")->text(), QStringLiteral("-11.575"));
        QCOMPARE(Child<QLineEdit>(again, "StationNoradId")->text(), QStringLiteral("43017"));
        QListWidget* servers = Child<QListWidget>(again, "SidsServers");
        QCOMPARE(servers->count(), 2);
        QCOMPARE(servers->item(0)->checkState(), Qt::Checked);
        QCOMPARE(servers->item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(Child<QLineEdit>(again, "MqttUrl")->text(),
                 QStringLiteral("mqtt://station@127.0.0.1/ground"));
        QVERIFY(Child<QCheckBox>(again, "MqttEnabled")->isChecked());
        QCOMPARE(Child<QLineEdit>(again, "MqttPassword")->text(), QStringLiteral("s3cret"));

        // An empty password removes its file.
        Type(again, "MqttPassword", QString());
        Save(again);
        QVERIFY(!QFile::exists(passwordPath));
    }

  private:
    QTemporaryDir m_config;
};

QTEST_MAIN(StationDialogTest)
#include "station_dialog_test.moc"
