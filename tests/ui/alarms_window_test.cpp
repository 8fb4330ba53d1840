// The window's alarms: value-box colours from the limits file (and none
// without one), the count on the status line, the Alarms window's list,
// acknowledgement with a note, shelving, the log, and stale telemetry.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "alarms/alarm_board.h"
#include "alarms/alarm_history.h"
#include "ingest/frame_handler.h"
#include "ui/alarms/alarm_desk.h"
#include "ui/alarms/alarm_window.h"
#include "ui_test_support.h"

using namespace sorvane;
using namespace sorvane::ui;
using namespace sorvane::ui::test;

namespace {

constexpr int kBatteryVolt = 3;  // positions 29 and 30: raw * 0.009971 V
constexpr int kBatteryCurr = 4;  // positions 31 and 32: raw * 5.237 mA
constexpr int kBatteryStatus = 5;
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 110, 110);
const QColor kAmber(255, 200, 60);
const QColor kGrey(176, 176, 176);

const char* const kLimits =
    "Battery Volt = 6, 6.6, 8.2, 8.4\n"
    "Battery Curr = -, -, 100, 10000\n"
    "Battery Status = 0, 0, 200, 200\n";

/// A type-1 frame with the battery's volts and current as raw readings.
std::map<int, std::uint8_t> Battery(int voltsRaw, int currentRaw) {
    return {{29, voltsRaw >> 8},
            {30, voltsRaw & 0xFF},
            {31, currentRaw >> 8},
            {32, currentRaw & 0xFF},
            {33, 3}};
}

QColor BoxBackground(const WindowUnderTest& w, int channel) {
    return w.Find<QLineEdit>(Indexed("Text1", channel))->palette().color(QPalette::Base);
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

class AlarmsWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init() {
        QVERIFY(m_program.isValid() && m_captures.isValid());
        // conf.ini in the program's folder: limits.ini is read beside it.
        WriteFile(m_program.filePath(QStringLiteral("conf.ini")), "");
        WriteFile(m_program.filePath(QStringLiteral("limits.ini")), kLimits);
        const QDir dir(m_captures.path());
        m_alarming = KissCapture()
                         .Timestamp("2026-12-13 04:21:33")
                         .Type1(Battery(400, 20))  // 3.99 V red low, 104.74 mA amber high
                         .WriteTo(dir, "alarming.kss");
        m_green = KissCapture()
                      .Timestamp("2026-12-13 04:30:00")
                      .Type1(Battery(750, 10))  // 7.48 V, 52.37 mA
                      .WriteTo(dir, "green.kss");
    }

    void withoutALimitsFileNothingChanges() {
        QTemporaryDir plain;
        WriteFile(QDir(plain.path()).filePath(QStringLiteral("conf.ini")), "");
        WindowUnderTest w(plain.path());
        w.OpenThroughDialog({m_alarming});
        QApplication::processEvents();
        // The boxes are white but the selected channel's, which keeps its start colour.
        for (int channel = 0; channel < sorvane::decode::kChannelCount; ++channel) {
            if (channel == kBatteryStatus) continue;
            QCOMPARE(BoxBackground(w, channel), kWhite);
        }
        QCOMPARE(BoxBackground(w, kBatteryStatus), QColor(240, 240, 240));
        QCOMPARE(w.Text(QStringLiteral("Text4")), m_alarming);
        QVERIFY(w.window->findChild<AlarmDesk*>()->Sink() == nullptr);
    }

    void valueBoxesShowTheStatesAndTheStatusLineCounts() {
        WindowUnderTest w(m_program.path());
        w.OpenThroughDialog({m_alarming});
        QTRY_COMPARE(BoxBackground(w, kBatteryVolt), kRed);
        QCOMPARE(BoxBackground(w, kBatteryCurr), kAmber);
        QCOMPARE(BoxBackground(w, kBatteryStatus), QColor(240, 240, 240));  // watched, green
        QCOMPARE(BoxBackground(w, 6), kWhite);                              // not watched
        QCOMPARE(w.Text(QStringLiteral("Text4")),
                 QStringLiteral("2 unacknowledged alarms \u00b7 ") + m_alarming);

        // A new batch of green values: the boxes lose their colours, the
        // alarms stay listed as returned until acknowledged.
        w.OpenThroughDialog({m_green});
        QTRY_COMPARE(BoxBackground(w, kBatteryVolt), kWhite);
        QCOMPARE(BoxBackground(w, kBatteryCurr), kWhite);
        QCOMPARE(w.Text(QStringLiteral("Text4")),
                 QStringLiteral("2 unacknowledged alarms \u00b7 ") + m_green);
        w.Trigger(QStringLiteral("MenuArchiveAlarms"));
        auto* list = w.Find<QTableWidget>(QStringLiteral("ActiveAlarms"));
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("returned (red low)"));
        QCOMPARE(list->item(1, 1)->text(), QStringLiteral("returned (amber high)"));
    }

    void acknowledgeAndShelve() {
        WindowUnderTest w(m_program.path());
        w.OpenThroughDialog({m_alarming});
        QTRY_COMPARE(BoxBackground(w, kBatteryVolt), kRed);
        w.Trigger(QStringLiteral("MenuArchiveAlarms"));
        auto* window = w.Find<AlarmWindow>(QStringLiteral("AlarmWindow"));
        QVERIFY(window->isVisible());
        auto* list = window->findChild<QTableWidget*>(QStringLiteral("ActiveAlarms"));
        QCOMPARE(list->rowCount(), 2);
        const QStringList first = {list->item(0, 0)->text(), list->item(0, 1)->text(),
                                   list->item(0, 2)->text(), list->item(0, 3)->text(),
                                   list->item(0, 4)->text()};
        QCOMPARE(first,
                 (QStringList{"Battery Volt", "red low", "3.99 V", "2026-12-13 04:21:33", "1"}));
        QVERIFY(list->item(0, 0)->font().bold());

        // Acknowledge the red one with a note: it stays listed (still red), no longer bold.
        list->selectRow(0);
        window->findChild<QLineEdit*>(QStringLiteral("AlarmNote"))
            ->setText(QStringLiteral("battery heater test"));
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("AcknowledgeButton")),
                          Qt::LeftButton);
        QCOMPARE(list->rowCount(), 2);
        QVERIFY(!list->item(0, 0)->font().bold());
        QCOMPARE(w.Text(QStringLiteral("Text4")),
                 QStringLiteral("1 unacknowledged alarm \u00b7 ") + m_alarming);

        // Shelve the amber one for an hour: it leaves the list and the count.
        list->selectRow(1);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("ShelveHourButton")),
                          Qt::LeftButton);
        QCOMPARE(list->rowCount(), 1);
        auto* shelved = window->findChild<QListWidget*>(QStringLiteral("ShelvedAlarms"));
        QCOMPARE(shelved->count(), 1);
        QVERIFY(shelved->item(0)->text().startsWith(QStringLiteral("Battery Curr until ")));
        QCOMPARE(w.Text(QStringLiteral("Text4")), m_alarming);
        // The value box still shows the state of a shelved channel.
        QCOMPARE(BoxBackground(w, kBatteryCurr), kAmber);

        // The log has both events, the red one with its acknowledgement.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("LogSearch")),
                          Qt::LeftButton);
        auto* log = window->findChild<QTableWidget*>(QStringLiteral("AlarmLog"));
        QCOMPARE(log->rowCount(), 2);
        QCOMPARE(log->item(0, 2)->text(), QStringLiteral("red low"));
        QVERIFY(log->item(0, 4)->text().endsWith(QStringLiteral(": battery heater test")));
        QCOMPARE(log->item(1, 4)->text(), QString());
        window->findChild<QLineEdit*>(QStringLiteral("LogChannel"))
            ->setText(QStringLiteral("curr"));
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("LogSearch")),
                          Qt::LeftButton);
        QCOMPARE(log->rowCount(), 1);
        QCOMPARE(log->item(0, 3)->text(), QStringLiteral("104.74 mA"));

        // Acknowledge all: the acknowledged red alarm stays while it is red.
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("AcknowledgeAllButton")),
                          Qt::LeftButton);
        QCOMPARE(list->rowCount(), 1);
    }

    void staleTelemetryGreysTheWatchedBoxes() {
        WindowUnderTest w(m_program.path());
        w.OpenThroughDialog({m_alarming});
        QTRY_COMPARE(BoxBackground(w, kBatteryVolt), kRed);
        auto* desk = w.window->findChild<AlarmDesk*>();
        desk->TakeEvent({"2026-12-13 04:22:33", "type 1", -1, 1, alarms::AlarmState::Stale,
                         std::nullopt, true});
        QTRY_COMPARE(BoxBackground(w, kBatteryVolt), kGrey);
        for (const int channel : {kBatteryVolt, kBatteryCurr, kBatteryStatus}) {
            QCOMPARE(BoxBackground(w, channel), kGrey);
        }
        QCOMPARE(BoxBackground(w, 6), kWhite);
        QCOMPARE(desk->StatusText(), QStringLiteral("3 unacknowledged alarms"));
        desk->TakeEvent({"2026-12-13 04:22:40", "type 1", -1, 1, alarms::AlarmState::Fresh,
                         std::nullopt, true});
        QTRY_COMPARE(BoxBackground(w, kBatteryVolt), kRed);
        QCOMPARE(BoxBackground(w, kBatteryStatus), QColor(240, 240, 240));
    }

    // The window on its own, on a fake clock: shelving for 8 h and until the
    // link ends, and unshelving.
    void shelvingOnAFakeClock() {
        std::array<bool, sorvane::decode::kChannelCount> watched{};
        watched[kBatteryVolt] = true;
        alarms::AlarmBoard board(watched);
        alarms::SessionAlarmHistory history;
        std::int64_t now = 1'797'150'000'000;  // 2026-12-13 around 08:00 UTC
        AlarmWindow window(board, history, {[&] { return now; }, QStringLiteral("ops"), '.'});
        const alarms::AlarmEvent red{"2026-12-13 08:00:00",
                                     "Battery Volt",
                                     kBatteryVolt,
                                     1,
                                     alarms::AlarmState::RedLow,
                                     5.5,
                                     true};
        board.Add(red);
        history.Add(red);
        window.Refresh();
        auto* list = window.findChild<QTableWidget*>(QStringLiteral("ActiveAlarms"));
        auto* shelved = window.findChild<QListWidget*>(QStringLiteral("ShelvedAlarms"));
        list->selectRow(0);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("ShelveEightHoursButton")),
                          Qt::LeftButton);
        QCOMPARE(list->rowCount(), 0);
        QCOMPARE(shelved->item(0)->text(),
                 QStringLiteral("Battery Volt until ") +
                     QString::fromStdString(ingest::UtcTimestampText(now + 8 * 3'600'000)) +
                     QStringLiteral(" UTC"));
        now += 8 * 3'600'000;
        QVERIFY(board.Expire(now));
        window.Refresh();
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(shelved->count(), 0);

        list->selectRow(0);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("ShelveLinkButton")),
                          Qt::LeftButton);
        QCOMPARE(shelved->item(0)->text(), QStringLiteral("Battery Volt until the link ends"));
        shelved->setCurrentRow(0);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("UnshelveButton")),
                          Qt::LeftButton);
        QCOMPARE(shelved->count(), 0);
        QCOMPARE(list->rowCount(), 1);  // still red: listed again
        QCOMPARE(list->item(0, 3)->text(), QString::fromStdString(ingest::UtcTimestampText(now)));
    }

  private:
    QTemporaryDir m_program;
    QTemporaryDir m_captures;
    QString m_alarming;
    QString m_green;
};

QTEST_MAIN(AlarmsWindowTest)
#include "alarms_window_test.moc"
