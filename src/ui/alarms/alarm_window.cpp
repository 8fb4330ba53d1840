// The Alarms window.
#include "ui/alarms/alarm_window.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "decode/channel_catalogue.h"
#include "export/alarm_log.h"
#include "ingest/frame_handler.h"
#include "ui/latin1.h"
#include "ui/qt_colour.h"
#include "view/channel_limits.h"
#include "view/record_view.h"

namespace sorvane::ui {
namespace {

// A shelving for n hours ends at now + n × 3,600,000 ms: 8 h gives now + 28,800,000.
constexpr std::int64_t kHourMs = 3'600'000;
// Only the starting size; the window can be resized.
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 620;

// Indexes of each row's texts array. The order must match the header list passed to MakeTable, and
// the last enumerator is the column count.
enum ActiveColumn { kChannel, kState, kValue, kSince, kCount, kActiveColumns };
// The same scheme for the log table.
enum LogColumn { kLogTime, kLogChannel, kLogState, kLogValue, kLogAcknowledged, kLogColumns };
/// The most events the log shows: the newest of those found. A pass can
/// raise tens of thousands, and a table of them all would hold up the
/// window each time it is filled; a narrower search shows older ones.
constexpr std::size_t kMaxLogRows = 5000;

QString Text(const std::string& text) { return QString::fromStdString(text); }

QPushButton* MakeButton(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Read-only, with whole-row single selection, so SelectedChannel reads the channel of at most one
// row. Rows are a little taller than the font, and the last column takes the spare width.
QTableWidget* MakeTable(const char* name, const QStringList& headers, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

QLineEdit* MakeField(const char* name, const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(hint);
    return field;
}

// Red is tested first and Stale before the general alarm test, so a stale state gets its own
// colour whatever IsAlarm says of it.
alarms::BoxAlarm Severity(alarms::AlarmState state) {
    if (alarms::IsRed(state)) return alarms::BoxAlarm::Red;
    if (state == alarms::AlarmState::Stale) return alarms::BoxAlarm::Stale;
    if (alarms::IsAlarm(state)) return alarms::BoxAlarm::Amber;
    return alarms::BoxAlarm::None;
}

}  // namespace

// A shelving with no end time lasts until the link ends; otherwise its end is shown as UTC time
// text.
QString ShelvingText(const alarms::Shelving& shelving) {
    const QString channel = Text(shelving.channel);
    if (!shelving.untilMs) return channel + QStringLiteral(" until the link ends");
    return channel + QStringLiteral(" until ") + Text(ingest::UtcTimestampText(*shelving.untilMs)) +
           QStringLiteral(" UTC");
}

// An alarm that has returned shows its state in brackets, as "returned (STATE)".
QString ActiveStateText(const alarms::ActiveAlarm& alarm) {
    const QString state = FromLatin1(alarms::AlarmStateText(alarm.state));
    if (!alarm.Returned()) return state;
    return QStringLiteral("returned (") + state + QLatin1Char(')');
}

// The window holds the board and history by reference; they must outlive it.
AlarmWindow::AlarmWindow(alarms::AlarmBoard& board, alarms::AlarmHistory& history, Context context,
                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_board(board),
      m_history(history),
      m_context(std::move(context)) {
    setObjectName(QStringLiteral("AlarmWindow"));
    setWindowTitle(QStringLiteral("Alarms"));
    resize(kWindowWidth, kWindowHeight);
    auto* layout = new QVBoxLayout(this);

    auto* activeBox = new QGroupBox(QStringLiteral("Active alarms"), this);
    auto* activeLayout = new QVBoxLayout(activeBox);
    m_active =
        MakeTable("ActiveAlarms",
                  {QStringLiteral("Channel"), QStringLiteral("State"), QStringLiteral("Value"),
                   QStringLiteral("Since"), QStringLiteral("Count")},
                  activeBox);
    activeLayout->addWidget(m_active);
    auto* acknowledgeRow = new QHBoxLayout;
    // The note goes with the next acknowledgement and is then cleared.
    m_note = MakeField("AlarmNote", QStringLiteral("Note (optional)"), activeBox);
    QPushButton* acknowledge =
        MakeButton("AcknowledgeButton", QStringLiteral("Acknowledge"), activeBox);
    QPushButton* acknowledgeAll =
        MakeButton("AcknowledgeAllButton", QStringLiteral("Acknowledge All"), activeBox);
    acknowledgeRow->addWidget(m_note, 1);
    acknowledgeRow->addWidget(acknowledge);
    acknowledgeRow->addWidget(acknowledgeAll);
    activeLayout->addLayout(acknowledgeRow);
    auto* shelveRow = new QHBoxLayout;
    QPushButton* shelveHour =
        MakeButton("ShelveHourButton", QStringLiteral("Shelve 1 h"), activeBox);
    QPushButton* shelveEight =
        MakeButton("ShelveEightHoursButton", QStringLiteral("Shelve 8 h"), activeBox);
    QPushButton* shelveLink =
        MakeButton("ShelveLinkButton", QStringLiteral("Shelve Until Link Ends"), activeBox);
    shelveRow->addWidget(shelveHour);
    shelveRow->addWidget(shelveEight);
    shelveRow->addWidget(shelveLink);
    shelveRow->addStretch(1);
    activeLayout->addLayout(shelveRow);
    auto* shelvedRow = new QHBoxLayout;
    m_shelved = new QListWidget(activeBox);
    m_shelved->setObjectName(QStringLiteral("ShelvedAlarms"));
    m_shelved->setMaximumHeight(64);
    QPushButton* unshelve = MakeButton("UnshelveButton", QStringLiteral("Unshelve"), activeBox);
    shelvedRow->addWidget(new QLabel(QStringLiteral("Shelved:"), activeBox));
    shelvedRow->addWidget(m_shelved, 1);
    shelvedRow->addWidget(unshelve, 0, Qt::AlignTop);
    activeLayout->addLayout(shelvedRow);
    // The active part gets three fifths of the spare height and the log two fifths.
    layout->addWidget(activeBox, 3);

    auto* logBox = new QGroupBox(QStringLiteral("Alarm log"), this);
    auto* logLayout = new QVBoxLayout(logBox);
    auto* searchRow = new QHBoxLayout;
    m_logChannel = MakeField("LogChannel", QStringLiteral("Channel"), logBox);
    m_logFrom = MakeField("LogFrom", QStringLiteral("From (UTC) yyyy-mm-dd hh:mm:ss"), logBox);
    m_logTo = MakeField("LogTo", QStringLiteral("To (UTC)"), logBox);
    QPushButton* search = MakeButton("LogSearch", QStringLiteral("Search"), logBox);
    searchRow->addWidget(m_logChannel, 2);
    searchRow->addWidget(m_logFrom, 3);
    searchRow->addWidget(m_logTo, 3);
    searchRow->addWidget(search);
    logLayout->addLayout(searchRow);
    m_log = MakeTable("AlarmLog",
                      {QStringLiteral("Time"), QStringLiteral("Channel"), QStringLiteral("State"),
                       QStringLiteral("Value"), QStringLiteral("Acknowledged")},
                      logBox);
    logLayout->addWidget(m_log);
    m_logStatus = new QLabel(logBox);
    m_logStatus->setObjectName(QStringLiteral("LogStatus"));
    logLayout->addWidget(m_logStatus);
    layout->addWidget(logBox, 2);

    connect(acknowledge, &QPushButton::clicked, this, [this] { Acknowledge(false); });
    connect(acknowledgeAll, &QPushButton::clicked, this, [this] { Acknowledge(true); });
    connect(shelveHour, &QPushButton::clicked, this, [this] { Shelve(1); });
    connect(shelveEight, &QPushButton::clicked, this, [this] { Shelve(8); });
    // No hours means the shelving lasts until the link ends.
    connect(shelveLink, &QPushButton::clicked, this, [this] { Shelve(std::nullopt); });
    connect(unshelve, &QPushButton::clicked, this, &AlarmWindow::Unshelve);
    // A child of the window, so it is destroyed with it, and its destructor waits for a search
    // under way.
    m_reader = new AlarmLogReader(this);
    connect(m_reader, &AlarmLogReader::found, this,
            [this](const std::vector<alarms::LoggedAlarm>& events) {
                ShowLog(events, QStringLiteral(" in the archive"));
            });
    // A failed search empties the table so no old rows seem to answer it.
    connect(m_reader, &AlarmLogReader::failed, this, [this](const QString& reason) {
        m_log->setRowCount(0);
        m_logStatus->setText(QStringLiteral("the alarm log cannot be read: ") + reason);
    });
    connect(search, &QPushButton::clicked, this, &AlarmWindow::Search);
    // Enter in the channel field searches too.
    connect(m_logChannel, &QLineEdit::returnPressed, this, &AlarmWindow::Search);
    // Fills the tables from the board right away.
    Refresh();
}

// Active alarms pass their channel index. Logged events pass -1 and are looked up by caption. A
// channel that cannot be found shows the bare number; a known one is formatted with the user's
// decimal separator and its unit, if it has one.
QString AlarmWindow::ValueText(const std::string& channel, int channelIndex,
                               const std::optional<double>& value) const {
    if (!value) return {};
    // A logged event names its channel by caption; "type 1" names none.
    const int index = channelIndex >= 0 ? channelIndex : view::FindChannel(channel).value_or(-1);
    if (index < 0) return Text(exports::RoundTripNumber(*value));
    QString text = FromLatin1(view::ChannelValueText(index, *value, m_context.decimalSeparator));
    const std::string_view unit = decode::Channel(index).unit;
    if (!unit.empty()) text += QLatin1Char(' ') + FromLatin1(unit);
    return text;
}

void AlarmWindow::Refresh() {
    // The table is rebuilt below, so the selection is kept by channel name and restored on the row
    // of the same channel.
    const QString selected = SelectedChannel();
    const auto& active = m_board.Active();
    m_active->setRowCount(static_cast<int>(active.size()));
    for (int row = 0; row < static_cast<int>(active.size()); ++row) {
        const alarms::ActiveAlarm& alarm = active[static_cast<std::size_t>(row)];
        const QString texts[kActiveColumns] = {
            Text(alarm.channel), ActiveStateText(alarm),
            ValueText(alarm.channel, alarm.channelIndex, alarm.value), Text(alarm.since),
            QString::number(alarm.count)};
        // Unacknowledged alarms in bold; alarms still on in their colour.
        const auto background =
            alarm.Returned() ? std::nullopt : alarms::BoxBackground(Severity(alarm.state));
        for (int column = 0; column < kActiveColumns; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            QFont font = item->font();
            font.setBold(!alarm.acknowledged);
            item->setFont(font);
            if (background) item->setBackground(ToQColor(*background));
            m_active->setItem(row, column, item);
        }
        if (texts[kChannel] == selected) m_active->selectRow(row);
    }
    m_active->resizeColumnsToContents();

    // The list is rebuilt each time. The bare channel name is stored under UserRole because the
    // shown text has the end time added.
    m_shelved->clear();
    for (const alarms::Shelving& shelving : m_board.Shelved()) {
        auto* item = new QListWidgetItem(ShelvingText(shelving), m_shelved);
        item->setData(Qt::UserRole, Text(shelving.channel));
    }
}

QString AlarmWindow::SelectedChannel() const {
    // SingleSelection leaves at most one selected row.
    const auto rows = m_active->selectionModel()->selectedRows();
    if (rows.isEmpty()) return {};
    const QTableWidgetItem* item = m_active->item(rows.front().row(), kChannel);
    return item ? item->text() : QString();
}

void AlarmWindow::Acknowledge(bool all) {
    // Acknowledge All passes an empty channel name; a single acknowledgement with nothing selected
    // does nothing.
    const QString channel = all ? QString() : SelectedChannel();
    if (!all && channel.isEmpty()) return;
    // The board returns each acknowledgement it made. Each one is logged and archived, and only
    // the last logging failure is kept to show.
    const auto made = m_board.Acknowledge(channel.toStdString(), m_context.user.toStdString(),
                                          m_context.nowMs(), m_note->text().toStdString());
    QString failure;
    for (const alarms::Acknowledgement& acknowledgement : made) {
        if (auto error = m_history.Acknowledge(acknowledgement)) failure = Text(*error);
        if (m_context.archiveAcknowledgement) m_context.archiveAcknowledgement(acknowledgement);
    }
    // The note is cleared even if logging failed.
    m_note->clear();
    Refresh();
    // Set after Refresh, so the failure stays on the log status line.
    if (!failure.isEmpty())
        m_logStatus->setText(QStringLiteral("the acknowledgement was not logged: ") + failure);
    // The desk recolours the boxes and updates the status count.
    emit boardChanged();
}

void AlarmWindow::Shelve(std::optional<std::int64_t> hours) {
    const QString channel = SelectedChannel();
    if (channel.isEmpty()) return;
    std::optional<std::int64_t> until;
    if (hours) until = m_context.nowMs() + *hours * kHourMs;
    m_board.Shelve(channel.toStdString(), until);
    Refresh();
    emit boardChanged();
}

void AlarmWindow::Unshelve() {
    const QListWidgetItem* item = m_shelved->currentItem();
    if (item == nullptr) return;
    // The channel comes from the stored data, not the shown text, and the unshelving is stamped
    // with the current UTC time.
    m_board.Unshelve(item->data(Qt::UserRole).toString().toStdString(),
                     ingest::UtcTimestampText(m_context.nowMs()));
    Refresh();
    emit boardChanged();
}

void AlarmWindow::Search() {
    alarms::AlarmQuery query;
    // The fields are trimmed. From and To are set only when filled, so an empty field leaves that
    // end of the range open.
    query.channel = m_logChannel->text().trimmed().toStdString();
    if (!m_logFrom->text().trimmed().isEmpty())
        query.from = m_logFrom->text().trimmed().toStdString();
    if (!m_logTo->text().trimmed().isEmpty()) query.to = m_logTo->text().trimmed().toStdString();
    // With an archive location the search runs on the reader's thread, and the status reads
    // "reading..." until found or failed comes. Without one, the session history is searched here
    // at once.
    const QString location = m_context.archiveLocation ? m_context.archiveLocation() : QString();
    if (!location.isEmpty()) {
        m_logStatus->setText(QStringLiteral("reading the archive..."));
        m_reader->Find(location, query);
        return;
    }
    auto found = m_history.Find(query);
    if (const auto* error = std::get_if<std::string>(&found)) {
        m_log->setRowCount(0);
        m_logStatus->setText(QStringLiteral("the alarm log cannot be read: ") + Text(*error));
        return;
    }
    ShowLog(std::get<std::vector<alarms::LoggedAlarm>>(found),
            QStringLiteral(" of this session: no archive is set"));
}

void AlarmWindow::ShowLog(const std::vector<alarms::LoggedAlarm>& events, const QString& where) {
    // Keeps the last kMaxLogRows events, the newest since events come in time order. With 12,000
    // found, first is 7,000 and the 5,000 rows show events 7,000 to 11,999.
    const std::size_t first = events.size() > kMaxLogRows ? events.size() - kMaxLogRows : 0;
    const int rows = static_cast<int>(events.size() - first);
    m_log->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const alarms::LoggedAlarm& event = events[first + static_cast<std::size_t>(row)];
        QString acknowledged;
        if (event.acknowledgement) {
            acknowledged = Text(event.acknowledgement->user) + QStringLiteral(", ") +
                           Text(ingest::UtcTimestampText(event.acknowledgement->atMs));
            if (!event.acknowledgement->note.empty()) {
                acknowledged += QStringLiteral(": ") + Text(event.acknowledgement->note);
            }
        }
        const QString texts[kLogColumns] = {
            Text(event.time), Text(event.channel), Text(event.state),
            ValueText(event.channel, -1, event.value), acknowledged};
        for (int column = 0; column < kLogColumns; ++column) {
            m_log->setItem(row, column, new QTableWidgetItem(texts[column]));
        }
    }
    m_log->resizeColumnsToContents();
    // The count is of every event found, not of the rows shown. With 12,000 found it reads "the
    // newest 5000 of 12000 events" followed by where they came from and the hint.
    QString count = QString::number(events.size()) +
                    (events.size() == 1 ? QStringLiteral(" event") : QStringLiteral(" events")) +
                    where;
    if (first > 0) {
        count = QStringLiteral("the newest %1 of ").arg(rows) + count +
                QStringLiteral(" \u00b7 a search by channel or time shows older ones");
    }
    m_logStatus->setText(count);
}

}  // namespace sorvane::ui
