// Times the main window loading captures as one batch, offscreen: from the
// open command's confirmed choice until the refresh after the last file has
// run and the window has handled its pending events. Prints the load time in
// nanoseconds and the peak resident memory of the process in KiB. Archiving
// is off unless --archive is given; then every record goes into the archive
// in the data folder (XDG_DATA_HOME), as the window does by default.
// Meanwhile, every 50 ms, the window is asked to repaint at once, as a key
// press would make it: the last line gives the longest and the 99th
// percentile time from such a request being due until its paint was done.
//
//   QT_QPA_PLATFORM=offscreen window_load_bench [--archive] CAPTURE...
#include <sys/resource.h>

#include <QApplication>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "ui/archive_recorder.h"
#include "ui/file_chooser.h"
#include "ui/key_state.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QStringList captures;
    bool archiving = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QStringLiteral("--archive")) {
            archiving = true;
        } else {
            captures.append(QFileInfo(arg).absoluteFilePath());
        }
    }
    if (captures.isEmpty()) {
        std::fprintf(stderr, "usage: window_load_bench [--archive] CAPTURE...\n");
        return 2;
    }
    QSettings().setValue(QStringLiteral("archive/enabled"), archiving);
    sorvane::ui::MainWindow window(QCoreApplication::applicationDirPath(),
                                   std::make_unique<sorvane::ui::DialogFileChooser>(),
                                   std::make_unique<sorvane::ui::QtKeyState>());
    window.show();
    QCoreApplication::processEvents();

    // Due every 50 ms: the time from when it was due until the window painted.
    std::vector<double> answers;
    QElapsedTimer clock;
    clock.start();
    qint64 due = 50;
    QTimer asker;
    QObject::connect(&asker, &QTimer::timeout, [&] {
        window.repaint();
        const qint64 now = clock.elapsed();
        answers.push_back(static_cast<double>(now - due));
        due = now + 50;
    });
    asker.start(50);

    const auto start = std::chrono::steady_clock::now();
    window.OpenFiles(captures);
    window.WaitForBatch();
    if (archiving) window.Archiving().WaitUntilIdle(3600 * 1000);
    const auto end = std::chrono::steady_clock::now();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    std::printf("%lld %ld\n", static_cast<long long>(ns), usage.ru_maxrss);
    asker.stop();
    std::sort(answers.begin(), answers.end());
    if (!answers.empty()) {
        std::printf("repaint while loading: longest %.0f ms, p99 %.0f ms over %zu requests\n",
                    answers.back(), answers[answers.size() * 99 / 100], answers.size());
    }
    return 0;
}
