// The trend window while its reader thread reads an archive of 1,000,000
// records without the minute summary (as one made before it was kept), so
// that every read goes through the records themselves and lasts: key
// presses are handled and repainted meanwhile, the chart shows what it had
// and the progress of the read (gone with a read no longer wanted), the
// window closes without waiting for the read, and a newer question stops an
// older read at its next slice.
#include <sqlite3.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <string>

#include "archive/archive_feed.h"
#include "ui/trends/trend_chart.h"
#include "ui/trends/trend_queries.h"
#include "ui/trends/trend_window.h"

using namespace sorvane;
using namespace sorvane::ui;

namespace {

constexpr int kBatteryVolt = 3;  // type 1, raw U16 at 29
constexpr std::int64_t kRecords = 1000000;
const std::int64_t kStart = *archive::ParseUtc("2026-10-01 00:00:00");
const std::int64_t kEnd = kStart + kRecords - 1;  // one record a second
constexpr int kKeyPresses = 5;
constexpr qint64 kRepaintWithinMs = 100;

// Runs `sql` on the SQLite file at `path`; the error text, empty on success.
std::string Execute(const QString& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
    } else {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            error = message != nullptr ? message : "failed";
        }
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
}

// The million records: one written as the program writes it, copied a
// second apart with the battery voltage stepping up and down; then the
// minute summary is taken away.
void MakeArchive(const QString& path) {
    auto opened = archive::ArchiveFeed::Open(QFile::encodeName(path).toStdString());
    QVERIFY(std::holds_alternative<std::unique_ptr<archive::ArchiveFeed>>(opened));
    auto& feed = *std::get<std::unique_ptr<archive::ArchiveFeed>>(opened);
    std::array<std::uint8_t, decode::kFrameBufferSize> frame{};
    for (int p = 18; p <= 20; ++p) frame[static_cast<std::size_t>(p)] = 1;
    frame[29] = 700 >> 8;
    frame[30] = 700 & 0xFF;
    feed.BeginFile("seed.kss");
    feed.AddFrame(frame, archive::FormatUtc(kStart));
    feed.EndFile();
    QVERIFY(!feed.Error());
    const std::string copies =
        "INSERT INTO hk_type1 (rx_time, rx_utc, hk_time, battery_volt, frame, source_id, "
        "payload_hash, dedup_bucket) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRecords - 1) +
        ") SELECT rx_time, rx_utc + i, hk_time, battery_volt + (i % 100) * 0.01, frame, "
        "source_id, i, dedup_bucket FROM hk_type1, n";
    QCOMPARE(Execute(path, copies + "; DROP TABLE hk_type1_minutes"), std::string());
}

// Notes when each paint of a widget is done.
class PaintTimes : public QObject {
  public:
    explicit PaintTimes(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<qint64> done;
    QElapsedTimer clock;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        watched->event(event);
        done.push_back(clock.nsecsElapsed());
        return true;
    }
};

}  // namespace

class TrendReadingTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_archive = m_dir.filePath(QStringLiteral("million.sqlite"));
        MakeArchive(m_archive);
    }

    void keyPressesAreHandledWhileTheArchiveIsRead() {
        TrendWindow window(m_archive, QString());
        ShowFirstHour(window);
        TrendChart* chart = window.Chart();
        QVERIFY(!chart->Series().front().buckets.empty());

        auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("TrendChannels"));
        tree->setFocus();
        tree->setCurrentItem(tree->topLevelItem(0));
        QTest::qWait(50);  // nothing left to paint
        PaintTimes paints(tree->viewport());
        paints.clock.start();
        // "All" chosen as a user does, in the event loop: a read of every
        // record. The key presses follow one another, each as soon as the
        // one before is on show, so that nothing can run between them unseen.
        QMetaObject::invokeMethod(
            &window, [&] { window.SetRange(TrendWindow::Range::All); }, Qt::QueuedConnection);
        std::vector<qint64> latencies;
        for (int i = 0; i < kKeyPresses; ++i) {
            const qint64 posted = paints.clock.nsecsElapsed();
            QCoreApplication::postEvent(
                tree, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            QCoreApplication::postEvent(
                tree, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
            QTRY_VERIFY_WITH_TIMEOUT(!paints.done.empty() && paints.done.back() > posted, 30000);
            latencies.push_back(
                (*std::upper_bound(paints.done.begin(), paints.done.end(), posted) - posted) /
                1000000);
        }
        // Each press handled and repainted soon, all of it while the archive was read.
        const qint64 slowest = *std::max_element(latencies.begin(), latencies.end());
        QVERIFY2(slowest <= kRepaintWithinMs,
                 qPrintable(QStringLiteral("a key press repainted after %1 ms").arg(slowest)));
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0)->child(kKeyPresses - 1));
        QVERIFY(window.Querying());

        // Meanwhile the chart shows the new range over the hour it had, and
        // the read its progress.
        auto* progress = window.findChild<QProgressBar*>(QStringLiteral("TrendProgress"));
        QTRY_VERIFY_WITH_TIMEOUT(chart->ViewTo() == double(kEnd) || !window.Querying(), 30000);
        if (window.Querying()) {
            QCOMPARE(chart->ViewFrom(), double(kStart));
            QVERIFY(!chart->Series().front().buckets.empty());
            QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() || !window.Querying(), 30000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window.Querying(), 60000);
        QVERIFY(!progress->isVisible());
        std::int64_t values = 0;
        for (const auto& b : chart->Series().front().buckets) values += b.count;
        QCOMPARE(values, kRecords);

        // Zoom and pan within what was read: drawn at once, nothing asked.
        const QPointF centre = chart->PlotRect(chart->rect()).center();
        QWheelEvent wheel(centre, chart->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &wheel);
        QVERIFY(chart->ViewTo() - chart->ViewFrom() < double(kEnd - kStart));
        QTest::mousePress(chart, Qt::LeftButton, {}, centre.toPoint());
        QTest::mouseMove(chart, centre.toPoint() + QPoint(40, 0));
        QTest::mouseRelease(chart, Qt::LeftButton, {}, centre.toPoint() + QPoint(40, 0));
        QVERIFY(!window.Querying());
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("TrendStatus"))
                    ->text()
                    .endsWith(QStringLiteral(" UTC")));
    }

    void readNoLongerWantedTakesItsProgressAlong() {
        TrendWindow window(m_archive, QString());
        ShowFirstHour(window);
        auto* progress = window.findChild<QProgressBar*>(QStringLiteral("TrendProgress"));
        auto* status = window.findChild<QLabel*>(QStringLiteral("TrendStatus"));
        // "All" is being read when the hour is chosen again: drawn from
        // what was read before, with nothing left to wait for.
        window.SetRange(TrendWindow::Range::All);
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 30000);
        window.SetFromTo(kStart, kStart + 3599);
        QVERIFY(!window.Querying());
        QVERIFY(!progress->isVisible());
        QVERIFY(status->text().endsWith(QStringLiteral(" UTC")));
        // And once more with no channel left.
        window.SetRange(TrendWindow::Range::All);
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 30000);
        window.SetChannelChosen(kBatteryVolt, false);
        QVERIFY(!window.Querying());
        QVERIFY(!progress->isVisible());
        QCOMPARE(status->text(), QStringLiteral("choose up to 4 channels"));
    }

    void windowClosesWithoutWaitingForTheRead() {
        auto window = std::make_unique<TrendWindow>(m_archive, QString());
        window->SetClock([] { return kEnd + 3600; });
        window->SetChannelChosen(kBatteryVolt, true);
        window->SetRange(TrendWindow::Range::All);
        QVERIFY(window->Querying());
        QTest::qWait(100);  // well into the read
        QElapsedTimer closing;
        closing.start();
        window.reset();
        QVERIFY2(closing.elapsed() < kRepaintWithinMs,
                 qPrintable(QStringLiteral("closing took %1 ms").arg(closing.elapsed())));
    }

    void newerQuestionStopsAnOlderReadAtItsNextSlice() {
        auto mailbox = std::make_shared<TrendMailbox>();
        QThread thread;
        auto* reader = new TrendReader(m_archive, mailbox);
        reader->moveToThread(&thread);
        connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
        // Received on this thread, as the window receives them.
        std::vector<TrendAnswerPtr> answers;
        struct Progress {
            quint64 id;
            int done, total;
        };
        std::vector<Progress> progress;
        connect(reader, &TrendReader::answered, this,
                [&](TrendAnswerPtr answer) { answers.push_back(std::move(answer)); });
        connect(reader, &TrendReader::progressed, this, [&](quint64 id, int done, int total) {
            progress.push_back({id, done, total});
        });
        thread.start();
        auto ask = [&](std::uint64_t id, TrendRequest request) {
            mailbox->wanted.store(id);
            {
                const std::lock_guard lock(mailbox->mutex);
                mailbox->next.emplace(id, std::move(request));
            }
            QMetaObject::invokeMethod(reader, &TrendReader::AnswerNext, Qt::QueuedConnection);
        };
        // Four channels' minutes over every record: seconds of reading.
        const std::int64_t from = kStart / 60 * 60;
        const std::int64_t to = kEnd / 60 * 60 + 59;
        ask(1, {TrendRequest::Kind::Steps, {3, 4, 5, 6}, from, to, 60});
        QTRY_VERIFY_WITH_TIMEOUT(!progress.empty(), 30000);
        ask(2, {TrendRequest::Kind::Steps, {kBatteryVolt}, kStart, kStart + 599, 1});
        QTRY_VERIFY_WITH_TIMEOUT(!answers.empty(), 30000);
        QTest::qWait(300);
        QCOMPARE(answers.size(), std::size_t{1});
        QCOMPARE(answers.front()->id, std::uint64_t{2});
        QVERIFY(!answers.front()->error);
        QCOMPARE(answers.front()->steps.front().size(), std::size_t{600});
        // The older read stopped after the slice it was reading: its last
        // progress is short of the end.
        const auto older = std::find_if(progress.rbegin(), progress.rend(),
                                        [](const Progress& p) { return p.id == 1; });
        QVERIFY(older != progress.rend());
        QVERIFY2(older->done < older->total,
                 qPrintable(QStringLiteral("%1 of %2").arg(older->done).arg(older->total)));
        thread.quit();
        QVERIFY(thread.wait(30000));
    }

  private:
    // Shows `window` with the battery voltage of the archive's first hour.
    static void ShowFirstHour(TrendWindow& window) {
        window.SetClock([] { return kEnd + 3600; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.SetChannelChosen(kBatteryVolt, true);
        window.SetFromTo(kStart, kStart + 3599);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Querying(), 30000);
    }

    QTemporaryDir m_dir;
    QString m_archive;
};

QTEST_MAIN(TrendReadingTest)
#include "trend_reading_test.moc"
