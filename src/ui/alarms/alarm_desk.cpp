// The window's alarms.
#include "ui/alarms/alarm_desk.h"

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QWidget>
#include <utility>

#include "ingest/frame_handler.h"
#include "ui/alarms/alarm_window.h"
#include "ui/archive_recorder.h"
#include "ui/channel_rows.h"
#include "ui/qt_colour.h"
#include "ui/window_state.h"

namespace sorvane::ui {
namespace {

/// How often shelvings are checked for their end.
constexpr int kShelfCheckMs = 10'000;
/// Events that come in a burst (a batch read at full speed) are shown
/// together: the boxes and the list after this pause, the log after the longer one.
constexpr int kShowDelayMs = 50;
// The log waits longer than the boxes because a search of the log costs more than recolouring.
constexpr int kLogRefreshDelayMs = 500;

// Also handed to the Alarms window as its clock.
std::int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

/// The user who acknowledges: the login name of the account the window runs under.
QString UserName() {
    // The account's login name comes first; if there is no account entry, USER is used, and
    // "unknown" when USER is empty or unset.
    if (const passwd* account = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(account->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("unknown") : user;
}

}  // namespace

// Only the post that finds the list empty emits arrived. Later posts pile up until Take empties
// it. Ten thousand events posted before the window's thread runs give one arrived and one Take of
// ten thousand items. The signal is emitted after the lock is released.
void AlarmRelay::Post(Item item) {
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = m_pending.empty();
        m_pending.push_back(std::move(item));
    }
    if (first) emit arrived();
}

// Swapping in an empty list means the next Post sees it empty and wakes the window's thread again.
std::vector<AlarmRelay::Item> AlarmRelay::Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_pending, {});
}

AlarmDesk::AlarmDesk(ChannelRows& rows, QWidget* window, QObject* parent)
    : QObject(parent), m_rows(rows), m_parentWindow(window) {
    // Queued whatever thread the sink runs on: the window's thread takes what
    // gathered, in the order it was told.
    connect(&m_relay, &AlarmRelay::arrived, this, &AlarmDesk::TakeRelayed, Qt::QueuedConnection);
    m_shelfTimer.setInterval(kShelfCheckMs);
    connect(&m_shelfTimer, &QTimer::timeout, this, [this] {
        // Expire reports whether any shelving ended; only then are the boxes and the list shown
        // again.
        if (m_board && m_board->Expire(NowMs())) Show();
    });
    // Single-shot timers that TakeEvent starts only when idle, so a burst of events ends in one
    // Show 50 ms after its first event and one log search 500 ms after it.
    m_showSoon.setSingleShot(true);
    m_showSoon.setInterval(kShowDelayMs);
    connect(&m_showSoon, &QTimer::timeout, this, &AlarmDesk::Show);
    m_logSoon.setSingleShot(true);
    m_logSoon.setInterval(kLogRefreshDelayMs);
    // A hidden or closed window is not searched.
    connect(&m_logSoon, &QTimer::timeout, this, [this] {
        if (m_window && m_window->isVisible()) m_window->Search();
    });
}

AlarmDesk::~AlarmDesk() = default;

QStringList AlarmDesk::LoadLimits(const QString& path) {
    QStringList problems;
    const std::filesystem::path file = QFile::encodeName(path).toStdString();
    // Without a limits file nothing is watched; one that is there but
    // cannot be used is told.
    auto read = view::ReadFoundLimitsFile(file);
    // No value means no limits file was found: the desk stays idle and reports no problem.
    if (!read) return problems;
    // Otherwise the result holds either the limits or the reason the file could not be used.
    const auto* limits = std::get_if<view::ChannelLimits>(&*read);
    if (limits == nullptr) {
        problems.append(QString::fromStdString(std::get<std::string>(*read)));
        return problems;
    }
    for (const std::string& problem : limits->problems) {
        problems.append(QString::fromStdString(view::LimitsProblemText(file, problem)));
    }
    // Line problems are reported even when no channel is left to watch; the desk then stays idle.
    if (!limits->AnyChannel()) return problems;
    m_sink = std::make_unique<alarms::AlarmSink>(*limits);
    m_sink->AddListener(m_relay);
    // The archive hears the events only if SetArchive ran before this.
    if (m_archive) m_sink->AddListener(m_archive->AlarmEvents());
    m_board = std::make_unique<alarms::AlarmBoard>(alarms::WatchedChannels(*limits));
    m_shelfTimer.start();
    return problems;
}

void AlarmDesk::SetArchive(ArchiveRecorder* recorder) {
    m_archive = recorder;
    // What the archive stored since (events at the end of a file, a live
    // second, an acknowledgement) is searched again.
    connect(recorder, &ArchiveRecorder::liveRecordsCommitted, this, [this] {
        // A search already pending is left as it is rather than pushed later.
        if (m_window && m_window->isVisible() && !m_logSoon.isActive()) m_logSoon.start();
    });
}

void AlarmDesk::SetHistory(alarms::AlarmHistory* history) {
    // Null sends searches and acknowledgements back to the session's own history.
    m_history = history != nullptr ? history : &m_sessionHistory;
}

void AlarmDesk::TakeEvent(const alarms::AlarmEvent& event) {
    // An idle desk drops events.
    if (!m_board) return;
    m_history->Add(event);
    const bool newRed = m_board->Add(event);
    // Attention is called only for an event that newly makes a channel red and that comes from a
    // live link, not from a batch.
    if (newRed && event.live) QApplication::alert(m_parentWindow);
    if (!m_showSoon.isActive()) m_showSoon.start();
    if (!m_logSoon.isActive()) m_logSoon.start();
}

void AlarmDesk::TakeRelayed() {
    // Items are handled in the order they were posted, so a reset or a link end falls between the
    // right events.
    for (const AlarmRelay::Item& item : m_relay.Take()) {
        switch (item.kind) {
            case AlarmRelay::Item::Kind::Reset:
                Reset();
                break;
            case AlarmRelay::Item::Kind::Alarm:
                TakeEvent(item.event);
                break;
            case AlarmRelay::Item::Kind::LinkEnded:
                LinkEnded();
                break;
        }
    }
}

void AlarmDesk::Reset() {
    if (!m_board) return;
    m_board->Reset();
    Show();
}

void AlarmDesk::LinkEnded() {
    if (!m_board) return;
    // The link's end is stamped with the current UTC time text.
    m_board->EndLink(ingest::UtcTimestampText(NowMs()));
    Show();
}

// Every path that reaches Show first makes sure m_board exists: the timers' lambdas, Reset,
// LinkEnded and the window's boardChanged, since the window is made only after the board.
void AlarmDesk::Show() {
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        // A channel with no alarm colour gets nullopt, which clears its box.
        const auto background = alarms::BoxBackground(m_board->Box(channel));
        m_rows.SetAlarmColour(channel,
                              background ? std::optional(ToQColor(*background)) : std::nullopt);
    }
    if (m_window) m_window->Refresh();
    const QString status = StatusText();
    // statusChanged fires only when the text really changes.
    if (status != m_status) {
        m_status = status;
        emit statusChanged(status);
    }
}

QString AlarmDesk::StatusText() const {
    return m_board ? QString::fromStdString(alarms::UnacknowledgedText(m_board->Unacknowledged()))
                   : QString();
}

void AlarmDesk::ShowWindow() {
    // Without limits, the window still gets a board with no watched channel. Active stays false
    // because no sink is made.
    if (!m_board)
        m_board = std::make_unique<alarms::AlarmBoard>(std::array<bool, decode::kChannelCount>{});
    if (m_window == nullptr) {
        // The clock, the user and the decimal separator, with both archive callbacks empty unless
        // an archive is set.
        AlarmWindow::Context context{NowMs, UserName(), RegionalDecimalSeparator(), {}, {}};
        if (m_archive) {
            ArchiveRecorder* recorder = m_archive;
            // Captures the recorder rather than the desk. An empty location, while archiving is
            // off, makes the window search the history instead.
            context.archiveLocation = [recorder] {
                return recorder->Enabled() ? recorder->Location() : QString();
            };
            context.archiveAcknowledgement = [recorder](const alarms::Acknowledgement& made) {
                recorder->Acknowledge(made);
            };
        }
        m_window = new AlarmWindow(*m_board, *m_history, std::move(context), m_parentWindow);
        // The window is deleted when closed, and the QPointer then reads null, so the next
        // ShowWindow builds a new one.
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_window, &AlarmWindow::boardChanged, this, &AlarmDesk::Show);
        // Fills the log once so the window does not open with an empty table.
        m_window->Search();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

}  // namespace sorvane::ui
