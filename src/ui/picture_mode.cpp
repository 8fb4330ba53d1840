// The picture mode: each kind of picture waits for what it shows, then grabs
// the widget and saves it.
#include "ui/picture_mode.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <functional>
#include <iostream>

#include "ui/archive_recorder.h"
#include "ui/main_window.h"
#include "ui/trends/trend_window.h"

namespace sorvane::ui {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
/// Time the widgets get to draw what they were handed.
constexpr int kSettleMs = 600;
/// Time a live link gets to show frames.
constexpr int kLiveMs = 4000;
constexpr int kWaitMs = 60000;
/// Channels the trend picture shows: "Battery Volt" and "Battery Curr".
constexpr int kTrendChannels[] = {3, 4};
/// Room above the status line that its picture keeps.
constexpr int kStatusMargin = 6;

/// Runs the event loop for `ms` milliseconds.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

/// Runs the event loop until `done` or the deadline; true when done.
bool WaitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(kWaitMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

int Save(const QPixmap& picture, const QString& path) {
    if (!picture.isNull() && picture.save(path, "PNG")) return kExitOk;
    std::cerr << "sorvane-hk: cannot write the picture " << path.toLocal8Bit().toStdString()
              << '\n';
    return kExitFailed;
}

int Fail(const char* what) {
    std::cerr << "sorvane-hk: " << what << '\n';
    return kExitFailed;
}

void Trigger(MainWindow& window, const char* action) {
    if (auto* item = window.findChild<QAction*>(QString::fromLatin1(action))) item->trigger();
}

/// The visible top-level window named `name`.
QWidget* TopLevel(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String(name)) return widget;
    }
    return nullptr;
}

int TrendsPicture(MainWindow& window, const QString& path) {
    if (!window.Archiving().WaitUntilIdle(kWaitMs)) return Fail("the archive did not settle");
    Trigger(window, "MenuArchiveTrends");
    auto* trends = window.findChild<TrendWindow*>(QStringLiteral("TrendWindow"));
    if (trends == nullptr) return Fail("the trend window did not open");
    for (int channel : kTrendChannels) trends->SetChannelChosen(channel, true);
    Settle(kSettleMs);
    if (!WaitFor([trends] { return !trends->Querying(); }))
        return Fail("the archive did not answer");
    Settle(kSettleMs);
    return Save(trends->grab(), path);
}

int StationPicture(MainWindow& window, const QString& path) {
    // The dialog runs its own loop: it is drawn from within it, then closed.
    int status = kExitFailed;
    QTimer poll;
    QElapsedTimer shown;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        if (!shown.isValid()) shown.start();
        if (shown.elapsed() < kSettleMs) return;
        poll.stop();
        status = Save(dialog->grab(), path);
        dialog->reject();
    });
    poll.start(50);
    Trigger(window, "MenuFileStation");
    return status;
}

int AlarmsPicture(MainWindow& window, const QString& path) {
    Trigger(window, "MenuArchiveAlarms");
    QWidget* alarms = nullptr;
    if (!WaitFor([&alarms] { return (alarms = TopLevel("AlarmWindow")) != nullptr; })) {
        return Fail("the Alarms window did not open");
    }
    Settle(kSettleMs);
    return Save(alarms->grab(), path);
}

int StatusPicture(MainWindow& window, const QString& path) {
    Settle(kLiveMs);
    auto* status = window.findChild<QLineEdit*>(QStringLiteral("Text4"));
    QWidget* client = window.centralWidget();
    const int top = status->y() - kStatusMargin;
    return Save(client->grab(QRect(0, top, client->width(), client->height() - top)), path);
}

}  // namespace

std::optional<PictureKind> ParsePictureKind(std::string_view name) {
    if (name == "window") return PictureKind::Window;
    if (name == "trends") return PictureKind::Trends;
    if (name == "status") return PictureKind::Status;
    if (name == "station") return PictureKind::Station;
    if (name == "alarms") return PictureKind::Alarms;
    return std::nullopt;
}

int TakePicture(MainWindow& window, PictureKind kind, const QString& path) {
    Settle(kSettleMs);
    switch (kind) {
        case PictureKind::Window:
            return Save(window.grab(), path);
        case PictureKind::Trends:
            return TrendsPicture(window, path);
        case PictureKind::Status:
            return StatusPicture(window, path);
        case PictureKind::Station:
            return StationPicture(window, path);
        case PictureKind::Alarms:
            return AlarmsPicture(window, path);
    }
    return kExitFailed;
}

}  // namespace sorvane::ui
