// The window's alarms: value-box colours from the limits file (and none
// without one), the count on the status line, the Alarms window's list,
// acknowledgement with a note, shelving, the log, and stale telemetry; the
// events and acknowledgements in the window's archive, and the log panel
// searching an SQLite archive on its reader's thread.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "alarms/alarm_board.h"
#include "alarms/alarm_history.h"
#include "archive/archive.h"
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

/// The alarm events archived at `path`; none while it cannot be read.
std::vector<archive::ArchivedAlarmEvent> ArchivedEvents(const QString& path) {
    auto opened =
        archive::OpenArchive(QFile::encodeName(path).toStdString(), archive::OpenMode::Read);
    if (!std::holds_alternative<std::unique_ptr<archive::Archive>>(opened)) return {};
    auto events = std::get<std::unique_ptr<archive::Archive>>(opened)->AlarmEvents({});
    if (!std::holds_alternative<std::vector<archive::ArchivedAlarmEvent>>(events)) return {};
    return std::get<std::vector<archive::ArchivedAlarmEvent>>(events);
}

/// The acknowledgement note of the archived event of `channel`, or "none".
std::string ArchivedNote(const QString& path, const std::string& channel) {
    for (const auto& archived : ArchivedEvents(path)) {
        if (archived.event.channel == channel) {
            return archived.acknowledgement ? archived.acknowledgement->note : "none";
        }
    }
    return "missing";
}

/// Clicks a button of `window` by its object name.
void Click(QWidget* window, const char* name) {
    QTest::mouseClick(window->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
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
        // The trend window, which reads the same file, opens without waiting for it.
        w.Trigger(QStringLiteral("MenuArchiveTrends"));
        QWidget* trends = w.window->findChild<QWidget*>(QStringLiteral("TrendWindow"));
        QVERIFY(trends != nullptr && trends->isVisible());
    }

    void aLimitsFileThatCannotBeUsedIsTold() {
        QTemporaryDir program;
        const QDir dir(program.path());
        WriteFile(dir.filePath(QStringLiteral("conf.ini")), "");
        // Past the bound of a limits file, though it starts with a good line.
        WriteFile(dir.filePath(QStringLiteral("limits.ini")),
                  kLimits + QByteArray((1 << 20) + 1, '#'));
        WindowUnderTest w(program.path());
        QCOMPARE(w.Text(QStringLiteral("Text4")),
                 QStringLiteral("the limits file ") + dir.filePath("limits.ini") +
                     QStringLiteral(" is larger than 1 MiB; it is not used"));
        QVERIFY(w.window->findChild<AlarmDesk*>()->Sink() == nullptr);
    }

    // A pipe as the limits file of the user's folder is refused unread: the
    // window starts, without alarms, and says why.
    void aPipeAsTheLimitsFileDoesNotHoldUpTheStart() {
        QTemporaryDir program;
        QTemporaryDir config;
        const QString folder = QDir(config.path()).filePath(QStringLiteral("sorvane-hk"));
        QVERIFY(QDir().mkpath(folder));
        const QString limits = QDir(folder).filePath(QStringLiteral("limits.ini"));
        QCOMPARE(::mkfifo(QFile::encodeName(limits).constData(), 0600), 0);
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        WindowUnderTest w(program.path());
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(w.Text(QStringLiteral("Text4")),
                 QStringLiteral("the limits file ") + limits +
                     QStringLiteral(" is not a regular file; it is not used"));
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
        AlarmWindow window(board, history,
                           {[&] { return now; }, QStringLiteral("ops"), '.', {}, {}});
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

    // With the window archiving, its alarm events go into the archive and so
    // do the acknowledgements made in the Alarms window; the log panel shows
    // them from there.
    void eventsAndAcknowledgementsGoIntoTheArchive() {
        QTemporaryDir data;
        const QString archivePath = QDir(data.path()).filePath(QStringLiteral("hk.sqlite"));
        WriteFile(m_program.filePath(QStringLiteral("conf.ini")),
                  "ARCHIVE=" + QFile::encodeName(archivePath) + "\n");
        WindowUnderTest w(m_program.path(), true);
        w.OpenThroughDialog({m_alarming});
        QTRY_COMPARE(ArchivedEvents(archivePath).size(), std::size_t{2});
        w.Trigger(QStringLiteral("MenuArchiveAlarms"));
        auto* window = w.Find<AlarmWindow>(QStringLiteral("AlarmWindow"));
        auto* log = window->findChild<QTableWidget*>(QStringLiteral("AlarmLog"));
        auto* status = window->findChild<QLabel*>(QStringLiteral("LogStatus"));
        QTRY_COMPARE(status->text(), QStringLiteral("2 events in the archive"));
        QCOMPARE(log->item(0, 0)->text(), QStringLiteral("2026-12-13 04:21:33"));

        auto* list = window->findChild<QTableWidget*>(QStringLiteral("ActiveAlarms"));
        list->selectRow(0);
        window->findChild<QLineEdit*>(QStringLiteral("AlarmNote"))
            ->setText(QStringLiteral("battery heater test"));
        Click(window, "AcknowledgeButton");
        QTRY_COMPARE(ArchivedNote(archivePath, "Battery Volt"), std::string("battery heater test"));
        QCOMPARE(ArchivedNote(archivePath, "Battery Curr"), std::string("none"));
        // The log is read again once the archive has stored it.
        QTRY_VERIFY(log->item(0, 4) != nullptr &&
                    log->item(0, 4)->text().endsWith(QStringLiteral(": battery heater test")));
    }

    // The log panel on its own over an SQLite archive: found by channel and
    // time on the reader's thread, and a plain message without an archive or
    // when it cannot be read.
    void logSearchesTheArchive() {
        QTemporaryDir data;
        const QString path = QDir(data.path()).filePath(QStringLiteral("hk.sqlite"));
        {
            auto opened = archive::OpenArchive(QFile::encodeName(path).toStdString(),
                                               archive::OpenMode::Write);
            QVERIFY(std::holds_alternative<std::unique_ptr<archive::Archive>>(opened));
            auto& hk = *std::get<std::unique_ptr<archive::Archive>>(opened);
            QCOMPARE(hk.AddAlarmEvents(
                         {{"2026-12-12 10:00:00", 1'797'069'600, "Battery Volt", "red low", 5.5, 1},
                          {"2026-12-12 11:00:00", 1'797'073'200, "Battery Curr", "amber high",
                           104.74, 1},
                          {"2026-12-13 09:00:00", 1'797'152'400, "type 1", "stale", std::nullopt,
                           std::nullopt}}),
                     std::nullopt);
            auto events = hk.AlarmEvents({});
            const auto& stored = std::get<std::vector<archive::ArchivedAlarmEvent>>(events);
            QCOMPARE(
                hk.AcknowledgeAlarmEvents({{stored.at(0).id, "ops", 1'797'070'000, "heater on"}}),
                std::nullopt);
        }
        alarms::AlarmBoard board({});
        alarms::SessionAlarmHistory history;
        QString location = path;
        AlarmWindow window(board, history,
                           {[] { return std::int64_t{1'797'160'000'000}; },
                            QStringLiteral("ops"),
                            '.',
                            [&] { return location; },
                            {}});
        auto* log = window.findChild<QTableWidget*>(QStringLiteral("AlarmLog"));
        auto* status = window.findChild<QLabel*>(QStringLiteral("LogStatus"));
        auto* channel = window.findChild<QLineEdit*>(QStringLiteral("LogChannel"));
        auto* from = window.findChild<QLineEdit*>(QStringLiteral("LogFrom"));
        auto* to = window.findChild<QLineEdit*>(QStringLiteral("LogTo"));

        Click(&window, "LogSearch");
        // The answer comes later, from the reader's thread.
        QCOMPARE(status->text(), QStringLiteral("reading the archive..."));
        QCOMPARE(log->rowCount(), 0);
        QTRY_COMPARE(status->text(), QStringLiteral("3 events in the archive"));
        QCOMPARE(log->item(0, 1)->text(), QStringLiteral("Battery Volt"));
        QCOMPARE(log->item(0, 3)->text(), QStringLiteral("5.50 V"));
        QCOMPARE(log->item(0, 4)->text(), QStringLiteral("ops, 2026-12-12 10:06:40: heater on"));
        QCOMPARE(log->item(2, 2)->text(), QStringLiteral("stale"));

        struct Case {
            QString channel, from, to;
            QStringList times;
        };
        const Case cases[] = {
            {QStringLiteral("VOLT"), {}, {}, {QStringLiteral("2026-12-12 10:00:00")}},
            {{},
             QStringLiteral("2026-12-12 10:00:01"),
             QStringLiteral("2026-12-12"),
             {QStringLiteral("2026-12-12 11:00:00")}},  // a date as the end: all of that day
            {QStringLiteral("type"),
             QStringLiteral("2026-12-13"),
             {},
             {QStringLiteral("2026-12-13 09:00:00")}},
            {QStringLiteral("battery"),
             {},
             QStringLiteral("2026-12-12 10:00:00"),
             {QStringLiteral("2026-12-12 10:00:00")}},  // both ends included
        };
        for (const Case& c : cases) {
            channel->setText(c.channel);
            from->setText(c.from);
            to->setText(c.to);
            Click(&window, "LogSearch");
            QTRY_VERIFY(status->text().endsWith(QStringLiteral(" in the archive")));
            QStringList times;
            for (int row = 0; row < log->rowCount(); ++row) times << log->item(row, 0)->text();
            QCOMPARE(times, c.times);
        }

        from->setText(QStringLiteral("13/12/2026"));
        Click(&window, "LogSearch");
        QTRY_COMPARE(status->text(),
                     QStringLiteral("the alarm log cannot be read: the time \"13/12/2026\" is "
                                    "not understood"));
        from->clear();

        // A file that is no archive.
        location = QDir(data.path()).filePath(QStringLiteral("notes.txt"));
        WriteFile(location, "no database\n");
        Click(&window, "LogSearch");
        QTRY_VERIFY(status->text().startsWith(QStringLiteral("the alarm log cannot be read: ")));
        QCOMPARE(log->rowCount(), 0);

        // No archive: the events of this session, told as such.
        location.clear();
        Click(&window, "LogSearch");
        QCOMPARE(status->text(), QStringLiteral("0 events of this session: no archive is set"));
    }

    // A long log shows its newest events only, and says so; the window
    // stays quick to fill however many a pass raised.
    void aLongLogShowsItsNewestEvents() {
        alarms::AlarmBoard board({});
        alarms::SessionAlarmHistory history;
        constexpr int kEvents = 12000;
        for (int i = 0; i < kEvents; ++i) {
            alarms::AlarmEvent event;
            event.time = ingest::UtcTimestampText(std::int64_t{1'797'070'000'000} + i * 1000LL);
            event.channel = "Battery Volt";
            event.channelIndex = kBatteryVolt;
            event.frameType = 1;
            event.state = i % 2 == 0 ? alarms::AlarmState::RedLow : alarms::AlarmState::Green;
            event.value = 5.0 + i % 2;
            history.Add(event);
        }
        AlarmWindow window(board, history,
                           {[] { return std::int64_t{1'797'160'000'000}; },
                            QStringLiteral("ops"),
                            '.',
                            [] { return QString(); },
                            {}});
        auto* log = window.findChild<QTableWidget*>(QStringLiteral("AlarmLog"));
        auto* status = window.findChild<QLabel*>(QStringLiteral("LogStatus"));
        Click(&window, "LogSearch");
        QCOMPARE(log->rowCount(), 5000);
        QCOMPARE(log->item(4999, 0)->text(),
                 QString::fromStdString(ingest::UtcTimestampText(std::int64_t{1'797'070'000'000} +
                                                                 (kEvents - 1) * 1000LL)));
        QCOMPARE(
            status->text(),
            QStringLiteral("the newest 5000 of 12000 events of this session: no archive is set "
                           "\u00b7 a search by channel or time shows older ones"));
    }

  private:
    QTemporaryDir m_program;
    QTemporaryDir m_captures;
    QString m_alarming;
    QString m_green;
};

QTEST_MAIN(AlarmsWindowTest)
#include "alarms_window_test.moc"
