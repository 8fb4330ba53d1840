// Times the window's live session, offscreen: from a frame's closing FEND
// being written to the local socket until its record is on show (position
// text, value boxes, chart redrawn, pending paints handled). 595 type-1
// records are loaded through the link first and 5 more shown untimed, then 400
// frames are timed one by one, 50 ms apart (a little faster than a 9600-baud
// link's 20 frames/s), so the table holds 601 to 1000 records and the chart
// draws as many. Prints the
// median, the 99th percentile and the largest latency in microseconds, then
// the CPU time the window takes in 10 s of silence on the open connection,
// and last the median and 99th percentile again in milliseconds.
// Archiving is on, as it is by default, into a temporary data folder.
//
//   QT_QPA_PLATFORM=offscreen live_latency_bench
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "ingest/kiss_writer.h"
#include "ui/charts/chart_panel.h"
#include "ui/file_chooser.h"
#include "ui/key_state.h"
#include "ui/live_command.h"
#include "ui/main_window.h"

namespace {

constexpr int kPreloaded = 595;
constexpr int kWarmUp = 5;  // frames shown before the timing (first paints fill caches)
constexpr int kTimed = 400;
constexpr int kSpacingMs = 50;
constexpr int kIdleMs = 10000;

QByteArray Type1Frames(int count) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> frame(51, 0);
    frame[17] = frame[18] = frame[19] = 1;
    for (int i = 0; i < count; ++i) {
        frame[32] = static_cast<std::uint8_t>(i);  // Battery Status
        sorvane::ingest::AppendKissFrame(bytes, frame);
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

/// CPU time of the whole process (all threads), user and system, in seconds.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <typename Done>
bool Await(Done done, int timeoutMs) {
    // Sleeps until an event comes; the timer wakes the loop to check the time.
    QTimer wake;
    wake.start(100);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Settings and the archive the window writes by default stay in a
    // temporary folder, not in the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    QTemporaryDir program;
    QTemporaryDir recordings;
    sorvane::ui::MainWindow window(program.path(),
                                   std::make_unique<sorvane::ui::DialogFileChooser>(),
                                   std::make_unique<sorvane::ui::QtKeyState>());
    window.show();
    QCoreApplication::processEvents();

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) return 1;
    sorvane::ui::LiveRequest request;
    request.endpoint.port = server.serverPort();
    request.folder = qEnvironmentVariableIsSet("BENCH_NO_RECORDING")
                         ? QStringLiteral("/nonexistent")
                         : recordings.path();
    window.StartListening(request);
    if (!Await([&] { return server.hasPendingConnections(); }, 5000)) return 1;
    QTcpSocket* tnc = server.nextPendingConnection();

    auto* position = window.findChild<QLineEdit*>(QStringLiteral("Text2"));
    auto* chart = window.findChild<sorvane::ui::ChartPanel*>(QStringLiteral("Frame1"));
    tnc->write(Type1Frames(kPreloaded));
    tnc->flush();
    if (!Await([&] { return chart->RowCount() == kPreloaded; }, 20000)) return 1;

    const QByteArray one = Type1Frames(1);
    const double cpuBefore = CpuSeconds();
    std::vector<double> latencies;
    for (int i = 1; i <= kWarmUp + kTimed; ++i) {
        QThread::msleep(kSpacingMs);
        QCoreApplication::processEvents();
        const QString expected = QStringLiteral("#%1 / %1").arg(kPreloaded + i);
        QElapsedTimer timer;
        timer.start();
        tnc->write(one);
        tnc->flush();
        if (!Await(
                [&] { return position->text() == expected && chart->RowCount() == kPreloaded + i; },
                5000)) {
            std::fprintf(stderr, "frame %d not shown\n", i);
            return 1;
        }
        QCoreApplication::processEvents();  // the paints the refresh asked for
        if (i > kWarmUp) latencies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
    }
    const double cpuPerFrameUs = (CpuSeconds() - cpuBefore) / (kWarmUp + kTimed) * 1e6;
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double p99 = latencies[latencies.size() * 99 / 100];
    std::printf(
        "latency (us): median %.0f, p99 %.0f, max %.0f over %d frames with %d..%d records; "
        "process CPU per frame %.0f us\n",
        median, p99, latencies.back(), kTimed, kPreloaded + kWarmUp + 1,
        kPreloaded + kWarmUp + kTimed, cpuPerFrameUs);

    // Connected and silent: the once-a-second status line is all that runs.
    // The last frames' sync to disk is let finish first.
    QEventLoop settle;
    QTimer::singleShot(2000, &settle, &QEventLoop::quit);
    settle.exec();
    const double idleBefore = CpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(kIdleMs, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("idle while connected: process CPU %.1f ms over %d s\n",
                (CpuSeconds() - idleBefore) * 1e3, kIdleMs / 1000);
    std::printf("median %.1f ms, p99 %.1f ms\n", median / 1000.0, p99 / 1000.0);
    return 0;
}
