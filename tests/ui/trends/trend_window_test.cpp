// The trend window over a small SQLite archive of two passes: choosing
// channels, the ranges, zoom and reset, the hover text, channel against
// channel, the limit colours and the exports; its title, its place on the
// screen and in the menu; an archive that cannot be read, and answers that
// come after a newer question.
#include "ui/trends/trend_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cmath>

#include "archive/archive_feed.h"
#include "ui/trends/trend_chart.h"
#include "ui_test_support.h"

using namespace sorvane;
using namespace sorvane::ui;

namespace {

constexpr int kBatteryVolt = 3;  // type 1, raw U16 at 29 times 0.009971
constexpr int kBatteryCurr = 4;  // type 1, raw U16 at 31 times 5.237
constexpr int kEpsTemp = 20;     // type 2
constexpr double kVoltPerCount = 0.009971;
// Pass A: 2026-11-02 10:00:00, eleven records 10 s apart; pass B a day later.
const std::int64_t kPassA = *archive::ParseUtc("2026-11-02 10:00:00");
const std::int64_t kPassB = kPassA + 86400;
// Battery Volt counts of pass B: green, amber (6.50 V), red (5.88 V), green.
constexpr int kPassBCounts[] = {760, 652, 590, 760};

std::array<std::uint8_t, decode::kFrameBufferSize> Frame(int type, int volts, int curr) {
    std::array<std::uint8_t, decode::kFrameBufferSize> frame{};
    for (int p = 18; p <= 20; ++p)
        frame[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(type);
    frame[29] = static_cast<std::uint8_t>(volts >> 8);
    frame[30] = static_cast<std::uint8_t>(volts);
    frame[31] = static_cast<std::uint8_t>(curr >> 8);
    frame[32] = static_cast<std::uint8_t>(curr);
    return frame;
}

void WriteArchive(const QString& path) {
    auto opened = archive::ArchiveFeed::Open(QFile::encodeName(path).toStdString());
    auto& feed = *std::get<std::unique_ptr<archive::ArchiveFeed>>(opened);
    feed.BeginFile("pass-a.kss");
    for (int i = 0; i <= 10; ++i) {
        const std::string when = archive::FormatUtc(kPassA + 10 * i);
        feed.AddFrame(Frame(1, 700 + i, 50 + 2 * i), when);
        feed.AddFrame(Frame(2, 700 + i, 0), when);
    }
    feed.EndFile();
    feed.BeginFile("pass-b.kss");
    for (int i = 0; i < 4; ++i)
        feed.AddFrame(Frame(1, kPassBCounts[i], 60), archive::FormatUtc(kPassB + 30 * i));
    feed.EndFile();
    QVERIFY(!feed.Error());
}

}  // namespace

class TrendWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_archive = m_dir->filePath(QStringLiteral("hk.sqlite"));
        WriteArchive(m_archive);
        m_limits = m_dir->filePath(QStringLiteral("limits.ini"));
        QFile limits(m_limits);
        QVERIFY(limits.open(QIODevice::WriteOnly));
        limits.write("Battery Volt = 6.0, 6.6, 8.2, 8.4\n");
        limits.close();
        m_window = std::make_unique<TrendWindow>(m_archive, m_limits);
        m_window->SetClock([] { return kPassB + 3600; });
        m_window->resize(1000, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        Settle();
    }
    void cleanup() {
        m_window.reset();
        m_dir.reset();
    }

    void channelsGroupedByTypeUpToFour() {
        auto* tree = m_window->findChild<QTreeWidget*>(QStringLiteral("TrendChannels"));
        QCOMPARE(tree->topLevelItemCount(), 4);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Type 1 frames"));
        QCOMPARE(tree->topLevelItem(0)->child(kBatteryVolt)->text(0),
                 QStringLiteral("Battery Volt (V)"));
        // A tick in the tree chooses; the fifth is refused.
        tree->topLevelItem(0)->child(kBatteryVolt)->setCheckState(0, Qt::Checked);
        for (const int channel : {kBatteryCurr, 5, 6}) m_window->SetChannelChosen(channel, true);
        Settle();
        m_window->SetChannelChosen(7, true);
        QCOMPARE(m_window->ChosenChannels(), (std::vector<int>{kBatteryVolt, kBatteryCurr, 5, 6}));
        QCOMPARE(Status(), QStringLiteral("up to 4 channels on one chart"));
        QCOMPARE(tree->topLevelItem(0)->child(7)->checkState(0), Qt::Unchecked);
        // Volts and milliamperes on axes of their own, unitless channels on a third.
        QCOMPARE(m_window->Chart()->Series().size(), std::size_t{4});
        QCOMPARE(m_window->Chart()->Series()[1].unit, QStringLiteral("mA"));
        QVERIFY(m_window->Chart()->YRange(1) != m_window->Chart()->YRange(0));
    }

    void ranges() {
        m_window->SetChannelChosen(kBatteryVolt, true);
        m_window->SetRange(TrendWindow::Range::LastPass);
        Settle();
        QCOMPARE(m_window->RangeSpan(), (std::pair<qint64, qint64>{kPassB, kPassB + 90}));
        QCOMPARE(Values(), 4);
        m_window->SetRange(TrendWindow::Range::Day);
        Settle();
        QCOMPARE(m_window->RangeSpan(),
                 (std::pair<qint64, qint64>{kPassB + 3600 - 86400, kPassB + 3600}));
        QCOMPARE(Values(), 4);
        m_window->SetRange(TrendWindow::Range::Week);
        Settle();
        QCOMPARE(Values(), 15);
        m_window->SetRange(TrendWindow::Range::All);
        Settle();
        QCOMPARE(m_window->RangeSpan(), (std::pair<qint64, qint64>{kPassA, kPassB + 90}));
        m_window->SetFromTo(kPassA + 20, kPassA + 50);
        Settle();
        QCOMPARE(m_window->findChild<QComboBox*>(QStringLiteral("TrendRange"))->currentText(),
                 QStringLiteral("From-to"));
        QCOMPARE(Values(), 4);
        // The axis is real UTC time: the view is the range in seconds.
        QCOMPARE(m_window->Chart()->ViewFrom(), double(kPassA + 20));
    }

    void zoomPanAndReset() {
        m_window->SetChannelChosen(kBatteryVolt, true);
        m_window->SetFromTo(kPassA, kPassA + 100);
        Settle();
        TrendChart* chart = m_window->Chart();
        const auto y = chart->YRange();
        chart->ZoomX(0.5, kPassA);
        QCOMPARE(chart->ViewTo(), double(kPassA + 50));
        // Within what was read: drawn at once, the archive not asked.
        QVERIFY(!m_window->Querying());
        QCOMPARE(Values(), 6);
        // Ctrl+wheel zooms the value axis only; a plain wheel the time axis.
        const QPointF centre = chart->PlotRect(chart->rect()).center();
        QWheelEvent ctrlWheel(centre, chart->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &ctrlWheel);
        QCOMPARE(chart->ViewTo(), double(kPassA + 50));
        QVERIFY(chart->YRange().second - chart->YRange().first < y.second - y.first);
        QWheelEvent wheel(centre, chart->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &wheel);
        QVERIFY(chart->ViewTo() - chart->ViewFrom() > 50);
        // A drag to the left shows later times.
        const double before = chart->ViewFrom();
        QTest::mousePress(chart, Qt::LeftButton, {}, centre.toPoint());
        QTest::mouseMove(chart, centre.toPoint() - QPoint(100, 0));
        QTest::mouseRelease(chart, Qt::LeftButton, {}, centre.toPoint() - QPoint(100, 0));
        QVERIFY(chart->ViewFrom() > before);
        m_window->findChild<QPushButton*>(QStringLiteral("TrendReset"))->click();
        Settle();
        QCOMPARE(chart->ViewFrom(), double(kPassA));
        QCOMPARE(chart->ViewTo(), double(kPassA + 100));
        QCOMPARE(chart->YRange(), y);
    }

    void hoverTellsValueAndTime() {
        m_window->SetChannelChosen(kBatteryVolt, true);
        m_window->SetFromTo(kPassA, kPassA + 100);
        Settle();
        TrendChart* chart = m_window->Chart();
        QTest::mouseMove(chart, PixelOf(kPassA + 30, 703 * kVoltPerCount) + QPoint(3, -2));
        QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("TrendHover"))->text(),
                 QStringLiteral("Battery Volt: 7.00961 V at 2026-11-02 10:00:30 UTC"));
    }

    void scatterOfTwoChannelsOfOneType() {
        m_window->SetChannelChosen(kBatteryVolt, true);
        m_window->SetChannelChosen(kBatteryCurr, true);
        m_window->SetRange(TrendWindow::Range::All);
        m_window->findChild<QCheckBox*>(QStringLiteral("TrendScatter"))->setChecked(true);
        Settle();
        TrendChart* chart = m_window->Chart();
        QVERIFY(chart->ScatterMode());
        QCOMPARE(chart->Scatter().points.size(), std::size_t{15});
        QCOMPARE(chart->Scatter().points.front(), QPointF(700 * kVoltPerCount, 50 * 5.237));
        QCOMPARE(chart->Scatter().xCaption, QStringLiteral("Battery Volt"));
        // The mouse near a point tells its values.
        QTest::mouseMove(chart, PixelOf(701 * kVoltPerCount, 52 * 5.237) + QPoint(2, -1));
        QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("TrendHover"))->text(),
                 QStringLiteral("Battery Volt: 6.98967 V, Battery Curr: 272.324 mA"));
        m_window->SetChannelChosen(kBatteryCurr, false);
        m_window->SetChannelChosen(kEpsTemp, true);
        Settle();
        QCOMPARE(Status(), QStringLiteral("channels of different frame types cannot be paired"));
    }

    void valuesBeyondTheLimitsAreColoured() {
        m_window->SetChannelChosen(kBatteryVolt, true);
        m_window->SetRange(TrendWindow::Range::LastPass);
        Settle();
        TrendChart* chart = m_window->Chart();
        QImage image(chart->size(), QImage::Format_RGB32);
        {
            QPainter painter(&image);
            chart->Paint(painter, chart->rect());
        }
        auto colourAt = [&](std::int64_t t, int counts) {
            return image.pixelColor(PixelOf(t, counts * kVoltPerCount));
        };
        QCOMPARE(colourAt(kPassB + 60, kPassBCounts[2]), LimitQColor(view::LimitColour::Red));
        QCOMPARE(colourAt(kPassB + 30, kPassBCounts[1]), LimitQColor(view::LimitColour::Amber));
        QVERIFY(colourAt(kPassB, kPassBCounts[0]) != LimitQColor(view::LimitColour::Red));
        QVERIFY(colourAt(kPassB, kPassBCounts[0]) != LimitQColor(view::LimitColour::Amber));
    }

    void exportsWhatIsOnShow() {
        m_window->SetChannelChosen(kBatteryVolt, true);
        m_window->SetRange(TrendWindow::Range::LastPass);
        Settle();
        const QString csv = m_dir->filePath(QStringLiteral("trend.csv"));
        QVERIFY(!m_window->ExportCsv(csv));
        const QList<QByteArray> lines = test::FileContent(csv).split('\n');
        QCOMPARE(lines.size(), 6);  // header, four values, the empty end
        QCOMPARE(lines[0], QByteArray("channel;first UTC;last UTC;min;max;values"));
        QCOMPARE(lines[3],
                 QByteArray(
                     "Battery Volt (V);2026-11-03 10:01:00;2026-11-03 10:01:00;5.88289;5.88289;1"));
        const QString png = m_dir->filePath(QStringLiteral("trend.png"));
        QVERIFY(!m_window->ExportImage(png));
        QCOMPARE(QImage(png).size(), m_window->Chart()->size());
        const QString svg = m_dir->filePath(QStringLiteral("trend.svg"));
        QVERIFY(!m_window->ExportImage(svg));
        QVERIFY(test::FileContent(svg).contains("<svg"));
        QVERIFY(test::FileContent(svg).contains("Battery Volt (V)"));
    }

    void titleNamesTheArchive() {
        QTRY_COMPARE(m_window->windowTitle(), QStringLiteral("Trends \u2013 ") + m_archive);
    }

    void archiveThatCannotBeReadIsToldAndTheWindowStaysUsable() {
        const QString later = m_dir->filePath(QStringLiteral("later.sqlite"));
        TrendWindow window(later, QString());
        window.SetClock([] { return kPassB + 3600; });
        window.show();
        QTRY_COMPARE(StatusOf(window), later + QStringLiteral(": no such archive"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Trends"));
        // Channels and ranges are still chosen; each read tells why it fails.
        window.SetChannelChosen(kBatteryVolt, true);
        window.SetRange(TrendWindow::Range::Week);
        QTRY_VERIFY(!window.Querying());
        QCOMPARE(window.ChosenChannels(), std::vector<int>{kBatteryVolt});
        QCOMPARE(window.RangeSpan().second, kPassB + 3600);
        QCOMPARE(StatusOf(window), later + QStringLiteral(": no such archive"));
        // Once the archive is there, the next choice reads it.
        WriteArchive(later);
        window.SetRange(TrendWindow::Range::LastPass);
        QTRY_VERIFY(!window.Querying());
        QCOMPARE(window.RangeSpan(), (std::pair<qint64, qint64>{kPassB, kPassB + 90}));
        QCOMPARE(window.windowTitle(), QStringLiteral("Trends \u2013 ") + later);
    }

    void passwordInTheLocationIsNeverShown() {
        TrendWindow window(QStringLiteral("postgresql://ops:s3cret@127.0.0.1:1/hk"), QString());
        window.show();
        QTRY_VERIFY(StatusOf(window).contains(QStringLiteral("password")));
        QVERIFY(!StatusOf(window).contains(QStringLiteral("s3cret")));
        QVERIFY(!window.windowTitle().contains(QStringLiteral("s3cret")));
    }

    void answerToAnOlderQuestionIsDropped() {
        m_window->SetChannelChosen(kBatteryVolt, true);
        m_window->SetRange(TrendWindow::Range::Week);
        Settle();
        // "All" asks the archive; "24 h" is chosen before the answer is in.
        m_window->SetRange(TrendWindow::Range::All);
        QVERIFY(m_window->Querying());
        m_window->SetRange(TrendWindow::Range::Day);
        Settle();
        QTest::qWait(200);
        QCOMPARE(m_window->RangeSpan(),
                 (std::pair<qint64, qint64>{kPassB + 3600 - 86400, kPassB + 3600}));
        QCOMPARE(m_window->Chart()->ViewFrom(), double(kPassB + 3600 - 86400));
    }

    void opensOnScreenOverItsParent() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The main window near the bottom right corner of the screen.
        QWidget parent;
        parent.resize(300, 200);
        parent.move(available.bottomRight() - QPoint(320, 220));
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        TrendWindow window(m_archive, QString(), &parent);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(available.contains(window.frameGeometry()));
        // As large as the screen allows, up to its default size.
        const QSize frame = window.frameGeometry().size() - window.size();
        QCOMPARE(window.size(), QSize(TrendWindow::kDefaultWidth, TrendWindow::kDefaultHeight)
                                    .boundedTo(available.size() - frame));
    }

    void trendsInTheArchiveMenuAfterInfo() {
        QTemporaryDir program;
        test::WindowUnderTest w(program.path());
        const QList<QAction*> menus = w.window->menuBar()->actions();
        QCOMPARE(menus.last()->text(), QStringLiteral("Archive"));
        QCOMPARE(menus[menus.size() - 2]->objectName(), QStringLiteral("MnuInfo"));
        w.Trigger(QStringLiteral("MenuArchiveTrends"));
        auto* trends = w.window->findChild<TrendWindow*>(QStringLiteral("TrendWindow"));
        QVERIFY(trends != nullptr);
        QVERIFY(trends->isWindow());
        QVERIFY(trends->isVisible());
    }

  private:
    // Waits until the window has the archive's answers on show.
    void Settle() const { QTRY_VERIFY_WITH_TIMEOUT(!m_window->Querying(), 10000); }

    QString Status() const { return StatusOf(*m_window); }
    static QString StatusOf(const TrendWindow& window) {
        return window.findChild<QLabel*>(QStringLiteral("TrendStatus"))->text();
    }

    // Values behind the buckets on show.
    int Values() const {
        int values = 0;
        for (const TrendSeries& s : m_window->Chart()->Series()) {
            for (const auto& b : s.buckets) {
                if (b.lastUtc >= m_window->Chart()->ViewFrom() &&
                    b.firstUtc <= m_window->Chart()->ViewTo()) {
                    values += static_cast<int>(b.count);
                }
            }
        }
        return values;
    }

    // Widget pixel of a time (or the scatter's X value) and a value on the first value axis.
    QPoint PixelOf(double t, double value) const {
        const TrendChart* chart = m_window->Chart();
        const QRect plot = chart->PlotRect(chart->rect());
        const auto [y0, y1] = chart->YRange();
        const double x = plot.left() + (t - chart->ViewFrom()) /
                                           (chart->ViewTo() - chart->ViewFrom()) * plot.width();
        const double y = plot.bottom() - (value - y0) / (y1 - y0) * plot.height();
        return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TrendWindow> m_window;
    QString m_archive;
    QString m_limits;
};

QTEST_MAIN(TrendWindowTest)
#include "trend_window_test.moc"
