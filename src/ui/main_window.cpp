// The main window: construction, wiring and the small handlers that copy the
// core's results into the controls.
#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTabWidget>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <optional>

#include "decode/channel_catalogue.h"
#include "export/csv_writer.h"
#include "export/report_writer.h"
#include "live/kiss_link.h"
#include "settings/conf_ini.h"
#include "share/outbox.h"
#include "ui/about_box.h"
#include "ui/alarms/alarm_desk.h"
#include "ui/app_identity.h"
#include "ui/archive_recorder.h"
#include "ui/batch_list.h"
#include "ui/channel_rows.h"
#include "ui/charts/chart_panel.h"
#include "ui/debug_listing.h"
#include "ui/debug_listing_model.h"
#include "ui/file_chooser.h"
#include "ui/key_state.h"
#include "ui/latin1.h"
#include "ui/live_command.h"
#include "ui/live_dialog.h"
#include "ui/open_command.h"
#include "ui/output_clash.h"
#include "ui/qt_colour.h"
#include "ui/record_scroll_keys.h"
#include "ui/screenshot/screenshot_command.h"
#include "ui/settings_places.h"
#include "ui/share/station_dialog.h"
#include "ui/share/window_sharing.h"
#include "ui/status_lights.h"
#include "ui/status_line.h"
#include "ui/trends/trend_window.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"
#include "ui/with_unit.h"
#include "view/batch_status.h"

namespace sorvane::ui {
namespace {

// How long the end of a run waits for its sharing; what is not sent by then
// stays in the outbox for the next run.
constexpr std::chrono::milliseconds kShareFinishDeadline{300};
/// How long closing the window waits for a cancelled batch to end.
constexpr int kExitBatchWaitMs = 3000;

const char* const kWindowTitle = "SorvaneSat-1 HK Telemetry Decoder (Talmer)";

// Client area (twips): 735 x 679 pixels.
constexpr int kClientWidth = 11025;
constexpr int kClientHeight = 10185;

const QColor kFormBackground = ToQColor(view::kWindowBackground);
const QColor kStatusText(128, 128, 128);
const char* const kSideFilesKey = "window/writeSideFiles";

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& place, bool bold = false) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setFont(SansFont(kCaptionPointSize, bold));
    return label;
}

QGroupBox* MakeFrame(QWidget* parent, const char* name) {
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(QString::fromLatin1(name));
    return frame;
}

void SetUpLine(QLineEdit* line, const char* name, const QRect& place) {
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(place);
    line->setReadOnly(true);
    line->setFrame(false);
    line->setFont(SansFont(kCaptionPointSize));
    QPalette palette = line->palette();
    palette.setColor(QPalette::Base, kFormBackground);
    line->setPalette(palette);
}

QLineEdit* MakeLine(QWidget* parent, const char* name, const QRect& place) {
    auto* line = new QLineEdit(parent);
    SetUpLine(line, name, place);
    return line;
}

// Where a control of a tab page lies in the tab control's own frame (twips).
struct PagePlace {
    const char* name;
    int left, top, width, height;
};
constexpr PagePlace kPagePlaces[] = {{"Frame2", 120, 360, 10575, 3855},
                                     {"Frame4", 120, 360, 10575, 2775},
                                     {"Frame3", 120, 3120, 10575, 1095},
                                     {"Text5", 120, 480, 10575, 3735}};

QStringList LocalFiles(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    return paths;
}

/// conf.ini holds a few lines; a bigger file is no settings file.
constexpr qint64 kMaxConfIniBytes = qint64{1} << 20;

/// The content of conf.ini at `path`; none when there is none, or when it
/// cannot be used (then why, in `problems`). Only a regular file is read,
/// and only up to the bound: a pipe or device there by mistake would hold up
/// the start or fill the memory.
std::optional<QByteArray> ReadConfIni(const QString& path, QStringList& problems) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    const QString name = QStringLiteral("the settings file ") + path;
    if (!info.isFile()) {
        problems << name + QStringLiteral(" is not a regular file; it is not used");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems << QStringLiteral("cannot read ") + name;
        return std::nullopt;
    }
    QByteArray content = file.read(kMaxConfIniBytes + 1);
    if (content.size() > kMaxConfIniBytes) {
        problems << name + QStringLiteral(" is larger than 1 MiB; it is not used");
        return std::nullopt;
    }
    return content;
}

}  // namespace

MainWindow::MainWindow(const QString& programFolder, std::unique_ptr<FileChooser> chooser,
                       std::unique_ptr<KeyState> keys, QWidget* parent)
    : QMainWindow(parent),
      m_state(RegionalDecimalSeparator()),
      m_chooser(std::move(chooser)),
      m_keys(std::move(keys)) {
    BuildControls();
    BuildMenus();
    Wire();
    Load(programFolder);
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setAcceptDrops(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kFormBackground);
    palette.setColor(QPalette::Button, kFormBackground);
    setPalette(palette);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    // The window opens at the client area's size and may grow (PlaceControls).
    m_client->setMinimumSize(Px(kClientWidth), Px(kClientHeight));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    m_tabs = new QTabWidget(m_client);
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    m_tabs->setGeometry(TwipsRect(120, 120, 10815, 4335));
    m_tabs->setFont(SansFont(kCaptionPointSize));
    auto* obcPage = new QWidget;
    auto* sapPage = new QWidget;
    auto* debugPage = new QWidget;
    m_tabs->addTab(obcPage, QStringLiteral("OBC / Temp"));
    m_tabs->addTab(sapPage, QStringLiteral("SAP / EPS"));
    m_tabs->addTab(debugPage, QStringLiteral("debug"));

    QGroupBox* frame2 = MakeFrame(obcPage, "Frame2");
    QGroupBox* frame4 = MakeFrame(sapPage, "Frame4");
    QGroupBox* frame3 = MakeFrame(sapPage, "Frame3");
    m_listing = new DebugListingModel(this);
    m_listingView = new DebugListing(m_listing, debugPage);

    m_rows = new ChannelRows(frame2, frame4, m_client, this);
    m_lights = new StatusLights(frame3, this);
    m_hkTime = MakeLabel(frame2, "Label6", TwipsRect(7320, 3480, 3135, 255));

    m_timeSpan = MakeLabel(m_client, "Label3", TwipsRect(120, 4560, 5535, 255), true);
    m_rxTime = MakeLabel(m_client, "Label10", TwipsRect(7800, 4560, 3135, 255));

    m_chart = new ChartPanel(m_client);
    m_chart->setGeometry(TwipsRect(120, 4920, 10815, 4695));
    m_chart->setFont(SansFont(9.75, true));
    m_chart->BarSwitch()->setFont(SansFont(kCaptionPointSize));
    m_chart->BarSwitch()->setToolTip(
        QStringLiteral("Bars: draw the selected channel as bars instead of a line"));

    m_screenshot = new QPushButton(QStringLiteral("S"), m_client);
    m_screenshot->setObjectName(QStringLiteral("Command1"));
    m_screenshot->setGeometry(TwipsRect(120, 9720, 495, 315));
    m_screenshot->setFont(SansFont(kCaptionPointSize));

    m_status = new StatusLine(m_client);
    SetUpLine(m_status, "Text4", TwipsRect(720, 9720, 7575, 285));
    QPalette grey = m_status->palette();
    grey.setColor(QPalette::Text, kStatusText);
    m_status->setPalette(grey);
    m_position = MakeLine(m_client, "Text2", TwipsRect(8520, 9720, 1095, 285));
    m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_scroll = new QScrollBar(Qt::Horizontal, m_client);
    m_scroll->setObjectName(QStringLiteral("HScroll1"));
    m_scroll->setGeometry(TwipsRect(9720, 9720, 1215, 375));
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    m_scroll->setTracking(true);  // a drag moves the value, so the view follows it
    m_scroll->setToolTip(
        QStringLiteral("Record shown: arrows step one record, Page Up and "
                       "Page Down ten, Home and End go to the first and last"));
    // Clicks and Tab give the bar the keyboard: arrows step, PageUp/PageDown
    // move a page, Home/End go to the ends.
    new RecordScrollKeys(m_scroll);
    SyncScrollBar();

    m_batchWidget = new QListWidget(m_client);
    m_batchWidget->setObjectName(QStringLiteral("List3"));
    m_batchWidget->setGeometry(TwipsRect(11760, 360, 8055, 2010));
    m_batchWidget->hide();
    m_batchList = std::make_unique<BatchList>(m_batchWidget);

    m_canvas = new QLabel(m_client);
    m_canvas->setObjectName(QStringLiteral("Picture2"));
    m_canvas->setGeometry(TwipsRect(11760, 2520, 1095, 615));

    for (const PagePlace& place : kPagePlaces) {
        auto* widget = m_tabs->findChild<QWidget*>(QString::fromLatin1(place.name));
        widget->setGeometry(TwipsRect(place.left, place.top, place.width, place.height));
    }
    for (QWidget* control : m_client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        m_places.append({control, control->geometry()});
    }
}

void MainWindow::PlaceControls() {
    // At the default size every control stands at its place. Extra width
    // goes to the tabs, the chart and the status line; extra height half to
    // the tabs (the debug listing) and half to the chart. The value boxes
    // stay where they are, and the controls right of the client area stay
    // out of sight.
    if (m_places.isEmpty()) return;
    const QSize extra = m_client->size() - QSize(Px(kClientWidth), Px(kClientHeight));
    const int dx = std::max(0, extra.width());
    const int dy = std::max(0, extra.height());
    const int tabsDy = dy / 2;
    for (const ControlPlace& place : m_places) {
        QRect rect = place.rect;
        QWidget* control = place.control;
        if (control == m_canvas) continue;
        if (rect.left() >= Px(kClientWidth)) {
            rect.translate(dx, 0);
        } else if (control == m_tabs) {
            rect.adjust(0, 0, dx, tabsDy);
        } else if (control == m_chart) {
            rect.adjust(0, tabsDy, dx, dy);
        } else if (control == m_timeSpan) {
            rect.translate(0, tabsDy);
        } else if (control == m_rxTime) {
            rect.translate(dx, tabsDy);
        } else if (control == m_status) {
            rect.adjust(0, dy, dx, dy);
        } else if (control == m_screenshot) {
            rect.translate(0, dy);
        } else if (control == m_position || control == m_scroll) {
            rect.translate(dx, dy);
        }
        control->setGeometry(rect);
    }
    const PagePlace& listing = kPagePlaces[std::size(kPagePlaces) - 1];
    m_listingView->resize(TwipsRect(0, 0, listing.width, listing.height).size() +
                          QSize(dx, tabsDy));
    m_canvas->setGeometry(m_client->rect());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize) PlaceControls();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    m_openAction = file->addAction(QStringLiteral("Open KISS File"), this, &MainWindow::onOpen);
    m_openAction->setObjectName(QStringLiteral("MenuFileOpen"));
    m_openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_openStreamAction = file->addAction(QStringLiteral("Open KISS Stream"), this, [this] {
        if (RefusedWhileListening(QStringLiteral("Open KISS Stream"))) return;
        m_open->Run(*m_chooser, this, ingest::KissFraming::Standard);
    });
    m_openStreamAction->setObjectName(QStringLiteral("MenuFileOpenStream"));
    // One item that starts a live session and, while it runs, ends it.
    m_listenAction =
        file->addAction(QStringLiteral("Listen to TNC\u2026"), this, &MainWindow::onListen);
    m_listenAction->setObjectName(QStringLiteral("MenuFileListen"));
    m_archive = std::make_unique<ArchiveRecorder>(file, this);
    file->addAction(QStringLiteral("Station\u2026"), this, &MainWindow::onStation)
        ->setObjectName(QStringLiteral("MenuFileStation"));
    file->addAction(QStringLiteral("Share Batch\u2026"), this, &MainWindow::onShareBatch)
        ->setObjectName(QStringLiteral("MenuFileShareBatch"));
    // The side files beside the captures, as the command line's --no-side-files
    // turns them off; captures on read-only media need them off.
    m_sideFilesAction = file->addAction(QStringLiteral("Write Side Files"));
    m_sideFilesAction->setObjectName(QStringLiteral("MenuFileSideFiles"));
    m_sideFilesAction->setCheckable(true);
    m_sideFilesAction->setChecked(
        QSettings().value(QString::fromLatin1(kSideFilesKey), true).toBool());
    connect(m_sideFilesAction, &QAction::toggled, this,
            [](bool on) { QSettings().setValue(QString::fromLatin1(kSideFilesKey), on); });
    // "Exit" closes the menu, whatever was added above it.
    file->addSeparator();
    QAction* exitAction = file->addAction(QStringLiteral("Exit"), this, &MainWindow::onExit);
    exitAction->setObjectName(QStringLiteral("MenuFileExit"));
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* tlm = bar->addMenu(QStringLiteral("TLM File"));
    tlm->setObjectName(QStringLiteral("MnuSettings"));
    tlm->addAction(QStringLiteral("Write CSV File"), this, &MainWindow::onWriteCsv)
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    tlm->addAction(QStringLiteral("Write TLM File"), this, &MainWindow::onWriteReport)
        ->setObjectName(QStringLiteral("WriteTLMFile"));

    QAction* info = bar->addAction(QStringLiteral("Info"));
    info->setObjectName(QStringLiteral("MnuInfo"));
    connect(info, &QAction::triggered, this, &MainWindow::onInfo);

    QMenu* archiveMenu = bar->addMenu(QStringLiteral("Archive"));
    archiveMenu->setObjectName(QStringLiteral("MnuArchive"));
    archiveMenu->addAction(QStringLiteral("Trends\u2026"), this, &MainWindow::onTrends)
        ->setObjectName(QStringLiteral("MenuArchiveTrends"));

    // Esc cancels a batch being read.
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancelKey, &QShortcut::activated, this, [this] { CancelBatch(); });

    // F10 opens the menu bar at its first menu, as on other Linux desktops.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [bar, file] {
        bar->setFocus(Qt::ShortcutFocusReason);
        bar->setActiveAction(file->menuAction());
    });
}

void MainWindow::Wire() {
    HookUpAlarms();
    connect(m_scroll, &QScrollBar::valueChanged, this, &MainWindow::Navigate);
    connect(m_rows, &ChannelRows::channelClicked, this, &MainWindow::SelectChannel);
    connect(m_chart, &ChartPanel::barSwitchClicked, this, &MainWindow::PlotSelectedChannel);
    connect(m_screenshot, &QPushButton::clicked, this, &MainWindow::onScreenshotClicked);

    OpenCommand::WindowHooks hooks;
    hooks.reset = [this] {
        InitChannelCaptions();
        m_state.navigation.ClearValues();
        ShowValueTexts();
    };
    hooks.showStatus = [this](const QString& text) { ShowStatus(text); };
    hooks.refreshAfterFile = [this] { RefreshAfterFile(); };
    hooks.batchRunning = [this](bool running) {
        m_openAction->setEnabled(!running);
        m_openStreamAction->setEnabled(!running);
    };
    hooks.sinks = [this] { return Sinks(false); };
    hooks.refuse = [this](const QString& text) { ShowOutputClash(this, text); };
    hooks.writeSideFiles = [this] { return m_sideFilesAction->isChecked(); };
    connect(m_archive.get(), &ArchiveRecorder::archiveStatus, this, [this](const QString& text) {
        if (m_live->SetArchiveNote(text)) return;
        if (m_open->Running()) {
            m_heldArchiveNotes.append(text);
        } else {
            AppendStatus(text);
        }
    });
    m_open =
        std::make_unique<OpenCommand>(m_state.decoder, *m_batchList, *m_listing, std::move(hooks));
    connect(m_open.get(), &OpenCommand::batchEnded, this, [this] {
        m_archive->TellUnarchived();
        // What the archive told while the batch ran follows its outcome.
        for (const QString& note : std::exchange(m_heldArchiveNotes, {})) AppendStatus(note);
    });

    LiveCommand::WindowHooks live;
    live.reset = [this] {
        InitChannelCaptions();
        m_state.navigation.ClearValues();
        ShowValueTexts();
        // The channel on show stays selected; before any selection it is
        // channel 5, as after a completed file.
        const int selected = m_state.navigation.SelectedChannel();
        const int channel =
            m_rows->Selector(selected)->isChecked() ? selected : view::kChannelAfterFile;
        m_state.navigation.SelectChannel(channel);
        m_state.navigation.StartListening();
        ShowSelection();
        m_rows->Check(channel);
        m_position->setText(FromLatin1(m_state.navigation.PositionText()));
    };
    live.refresh = [this](unsigned typesAdded) {
        m_state.navigation.RecordAdded();
        SyncScrollBar();
        ShowNavigation();
        const int group = decode::ChannelGroup(m_state.navigation.SelectedChannel()).value_or(1);
        if ((typesAdded & (1u << (group - 1))) != 0) PlotSelectedChannel();  // the chart grows
    };
    live.showStatus = [this](const QString& text) { ShowStatus(text); };
    live.listeningChanged = [this](bool listening) {
        if (!listening) m_archive->TellUnarchived();
        m_listingView->SetFollowing(listening);
        m_listenAction->setText(listening ? QStringLiteral("Stop listening")
                                          : QStringLiteral("Listen to TNC\u2026"));
    };
    // Every HK record of the link goes into the archive, committed once a second.
    live.sinks = [this] { return Sinks(true); };
    m_live = std::make_unique<LiveCommand>(m_state.decoder, *m_listing, std::move(live));
    m_screenshotCommand =
        std::make_unique<ScreenshotCommand>(m_client, m_chart->BarSwitch(), m_screenshot,
                                            [this](const QString& text) { ShowStatus(text); });
}

void MainWindow::Load(const QString& programFolder) {
    InitChannelCaptions();
    const SettingsPlaces places =
        FindSettingsPlaces(programFolder, UserConfigFolder(),
                           QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    settings::Settings settings;
    settings.ImagePath = QFile::encodeName(places.screenshotFolder).toStdString();
    QStringList problems;
    if (const auto content = ReadConfIni(places.confIniPath, problems)) {
        settings = settings::ParseConfIni(
            std::string_view(content->constData(), static_cast<std::size_t>(content->size())),
            settings);
    }
    m_state.ImagePath = settings.ImagePath;
    m_archive->SetConfiguredLocation(QFile::decodeName(settings.archiveLocation.c_str()));
    m_limitsPath = places.limitsIniPath;
    problems += m_alarms->LoadLimits(m_limitsPath);
    if (!problems.isEmpty()) ShowStatus(problems.join(QStringLiteral("; ")));
    m_screenshot->setVisible(settings.screenshotButtonVisible);
    m_canvas->hide();
}

void MainWindow::InitChannelCaptions() {
    m_rows->SetCaptions();
    m_lights->SetCaptions();
}

void MainWindow::Navigate(int value) {
    m_state.navigation.MoveTo(value);
    SyncScrollBar();
    ShowNavigation();
}

void MainWindow::SyncScrollBar() {
    const view::Navigation& navigation = m_state.navigation;
    const QSignalBlocker quiet(m_scroll);
    m_scroll->setRange(navigation.ScrollMinimum(), navigation.ScrollMaximum());
    m_scroll->setValue(navigation.ScrollValue());
}

void MainWindow::ShowNavigation() {
    const view::Navigation& navigation = m_state.navigation;
    // The position text stays whole: a long count gets a smaller font.
    const QString position = FromLatin1(navigation.PositionText());
    m_position->setFont(FittingFont(SansFont(kCaptionPointSize), position,
                                    m_position->contentsRect().width() - kTextBoxRoom));
    m_position->setText(position);
    const view::RecordView& shown = navigation.Shown();
    ShowValueTexts();
    m_lights->SetColours(shown.lamps);
    m_timeSpan->setText(FromLatin1(shown.timeSpanText));
    m_rxTime->setText(FromLatin1(shown.rxTimestampText));
    m_hkTime->setText(FromLatin1(shown.hkDataTimeText));
    ShowPositionNote();
}

void MainWindow::ShowPositionNote() {
    // A position past the kept records says so at the head of the status
    // line, before what the line told last, which stays behind it.
    const QString note = FromLatin1(m_state.navigation.PositionNote());
    if (note != m_positionNote) {
        m_positionNote = note;
        ShowStatus(m_statusText);
    }
}

void MainWindow::ShowValueTexts() { m_rows->SetValueTexts(m_state.navigation.Shown().valueTexts); }

void MainWindow::SelectChannel(int channel) {
    m_state.navigation.SelectChannel(channel);
    ShowSelection();
    ShowNavigation();
}

void MainWindow::ShowSelection() {
    const int channel = m_state.navigation.SelectedChannel();
    m_chart->setTitle(WithUnit(m_rows->Caption(channel), m_rows->Unit(channel)));
    m_rows->WhitenAllBut(channel);
    SyncScrollBar();
    if (!m_keys->PairRequested()) {
        m_chart->PlotChannel(m_state.decoder.Store, channel);
    } else if (const auto pair = view::ChannelPair(channel)) {
        m_chart->PlotChannelPair(m_state.decoder.Store, pair->first, pair->second);
    }
}

void MainWindow::PlotSelectedChannel() {
    m_chart->PlotChannel(m_state.decoder.Store, m_state.navigation.SelectedChannel());
}

void MainWindow::RefreshAfterFile() {
    m_state.navigation.RefreshAfterFile();
    unsetCursor();
    ShowSelection();
    m_rows->Check(view::kChannelAfterFile);
    ShowNavigation();
}

void MainWindow::ShowStatus(const QString& text) {
    // A long text is read from its start, cut with "…"; the whole of it is the tooltip.
    // The count of unacknowledged alarms comes first, so it is never cut off.
    // The note of a record position that is not kept follows it.
    m_statusText = text;
    const QString separator = QStringLiteral(" \u00b7 ");
    QString shown = text;
    if (!m_positionNote.isEmpty()) {
        shown = text.isEmpty() ? m_positionNote : m_positionNote + separator + text;
    }
    const QString alarms = m_alarms->StatusText();
    if (!alarms.isEmpty()) shown = alarms + separator + shown;
    if (!m_shareText.isEmpty()) shown += (shown.isEmpty() ? QString() : separator) + m_shareText;
    m_status->ShowText(shown);
}

void MainWindow::HookUpAlarms() {
    m_alarms = new AlarmDesk(*m_rows, this, this);
    m_alarms->SetArchive(m_archive.get());
    connect(m_alarms, &AlarmDesk::statusChanged, this, [this] { ShowStatus(m_statusText); });
    QMenu* archiveMenu = menuBar()->findChild<QMenu*>(QStringLiteral("MnuArchive"));
    archiveMenu->addAction(QStringLiteral("Alarms\u2026"), m_alarms, &AlarmDesk::ShowWindow)
        ->setObjectName(QStringLiteral("MenuArchiveAlarms"));
}

void MainWindow::AppendStatus(const QString& text) {
    ShowStatus(m_statusText.isEmpty() ? text : m_statusText + QStringLiteral(" \u00b7 ") + text);
}

std::vector<engine::Sink*> MainWindow::Sinks(bool live) {
    std::vector<engine::Sink*> sinks{&m_archive->SinkFor(live)};
    if (engine::Sink* alarms = m_alarms->Sink()) sinks.push_back(alarms);
    if (engine::Sink* shared = StartRunSharing()) sinks.push_back(shared);
    return sinks;
}

engine::Sink* MainWindow::StartRunSharing() {
    // What the previous run left unsent waits in the outbox for this one.
    FinishRunSharing();
    // One set of senders at a time, or two would send the same waiting
    // frames: those of "Share Batch…" stop, and what waits is this run's.
    if (m_sharing) {
        const bool cut = m_sharing->Reading();
        m_sharing.reset();
        if (cut) {
            AppendStatus(
                QStringLiteral("sharing: the rest of the batch was not read for "
                               "sharing; what was read waits in the outbox"));
        }
    }
    auto started =
        WindowSharing::Start(DefaultMqttPasswordPath(), false, share::DefaultOutboxPath());
    if (const auto* problem = std::get_if<QString>(&started)) {
        m_shareText = *problem;
        return nullptr;
    }
    m_runSharing = std::move(std::get<std::unique_ptr<WindowSharing>>(started));
    if (!m_runSharing) return nullptr;
    FollowShareStatus(*m_runSharing);
    return &m_runSharing->Sink();
}

void MainWindow::FollowShareStatus(WindowSharing& sharing) {
    m_shareText = sharing.StatusText();
    ShowStatus(m_statusText);
    connect(&sharing, &WindowSharing::statusChanged, this, [this](const QString& text) {
        if (text == m_shareText) return;
        m_shareText = text;
        ShowStatus(m_statusText);
    });
}

void MainWindow::FinishRunSharing() {
    m_shareText.clear();
    if (!m_runSharing) return;
    m_runSharing->Finish(kShareFinishDeadline);
    m_runSharing.reset();
}

bool MainWindow::WaitForBatch(int timeoutMs) { return m_open->WaitForBatch(timeoutMs); }

void MainWindow::OpenFiles(const QStringList& paths) {
    if (RefusedWhileListening(QStringLiteral("Opening files"))) return;
    m_open->OpenFiles(paths);
}

void MainWindow::onOpen() {
    if (RefusedWhileListening(QStringLiteral("Open KISS File"))) return;
    m_open->Run(*m_chooser, this);
}

bool MainWindow::RefusedWhileListening(const QString& command) {
    if (!m_live->Listening()) return false;
    ShowStatus(command + QStringLiteral(" is not available while listening to the TNC: "
                                        "choose \u201cStop listening\u201d first"));
    return true;
}

void MainWindow::onListen() {
    if (m_live->Listening()) {
        m_live->Stop();
        return;
    }
    if (m_open->Running()) return;
    QSettings settings;
    if (const std::optional<LiveRequest> request = LiveDialog::Ask(settings, this)) {
        StartListening(*request);
    }
}

void MainWindow::StartListening(LiveRequest request) {
    if (m_open->Running()) return;
    request.writeSideFile = m_sideFilesAction->isChecked();
    m_live->Start(request);
}

void MainWindow::onWriteCsv() {
    if (!ExportAllowed(this, FilesOfWindow(m_batchList->Paths(), m_state.decoder.InputPath),
                       m_state.decoder.InputPath, "the CSV file", ".csv",
                       [this](const QString& text) { ShowStatus(text); })) {
        return;
    }
    const exports::ExportResult result = exports::WriteCsvFile(
        m_state.decoder.Store, m_state.decoder.InputPath, m_state.navigation.DecimalSeparator());
    QString status = QString::fromLocal8Bit(exports::StatusText(result));
    // The file holds the records the table keeps; say so when it counted more.
    const std::string kept = view::KeptRecordsText(m_state.decoder.Store, 1);
    if (!result.error && !result.noInput && !kept.empty()) {
        status += QStringLiteral(" (") + QString::fromStdString(kept) + QLatin1Char(')');
    }
    ShowStatus(status);
}

void MainWindow::onWriteReport() {
    if (!ExportAllowed(this, FilesOfWindow(m_batchList->Paths(), m_state.decoder.InputPath),
                       m_state.decoder.InputPath, "the report", ".tlm",
                       [this](const QString& text) { ShowStatus(text); })) {
        return;
    }
    // The report holds the texts of the value boxes as they are on show.
    ShowStatus(QString::fromLocal8Bit(exports::StatusText(exports::WriteReportFile(
        m_state.navigation.Shown().valueTexts, m_state.decoder.InputPath))));
}

void MainWindow::onInfo() {
    if (m_about == nullptr) {
        m_about = new AboutBox(this);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void MainWindow::onStation() { StationDialog::Ask(DefaultMqttPasswordPath(), this); }

void MainWindow::onShareBatch() {
    if (RefusedWhileListening(QStringLiteral("Share Batch")) || m_open->Running()) return;
    // The last run's senders stop: this sharing's take over what waits.
    FinishRunSharing();
    std::int64_t frames = 0;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type)
        frames += m_state.decoder.Store.Count(type).Number();
    auto shared = ShareBatch(this, DefaultMqttPasswordPath(), m_batchList->Paths(),
                             m_open->Framing(), frames);
    if (const auto* text = std::get_if<QString>(&shared)) {
        ShowStatus(*text);
        return;
    }
    // The sharing before goes: its senders stop at once, what waits stays in the outbox.
    m_sharing = std::move(std::get<std::unique_ptr<WindowSharing>>(shared));
    // Its counts follow the rest of the status line, as a run's do.
    FollowShareStatus(*m_sharing);
    connect(m_sharing.get(), &WindowSharing::batchRead, this, [this](const QString& problem) {
        if (!problem.isEmpty()) AppendStatus(QStringLiteral("sharing: ") + problem);
    });
}

void MainWindow::onTrends() {
    if (m_trends == nullptr) {
        m_trends = new TrendWindow(m_archive->Location(), m_limitsPath, this);
        m_trends->setAttribute(Qt::WA_DeleteOnClose);
        // While a live link runs, the trend of the current pass grows.
        connect(m_archive.get(), &ArchiveRecorder::liveRecordsCommitted, m_trends,
                &TrendWindow::RecordsArrived);
    }
    m_trends->show();
    m_trends->raise();
    m_trends->activateWindow();
}

void MainWindow::CancelBatch() {
    if (!m_open->Running()) return;
    m_open->Cancel();
    // The reading stops within its block, unless it waits for room with an
    // archive that does not answer: it is let go.
    m_archive->LetGo();
}

void MainWindow::onExit() {
    // Ends the event loop; a batch being read stops within its block, a
    // live session closes its recording. The batch's sharing ends only once
    // the batch has: until then the reading hands it records.
    CancelBatch();
    const bool batchEnded = m_open->WaitForBatch(kExitBatchWaitMs);
    m_live->Stop();
    if (batchEnded) FinishRunSharing();
    QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close box ends the program as "Exit" does.
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) onExit();
}

void MainWindow::onScreenshotClicked() { TakeScreenshot(); }

bool MainWindow::TakeScreenshot(bool waitForConverter) {
    const WindowFiles files = FilesOfWindow(m_batchList->Paths(), m_state.decoder.InputPath);
    const auto outcome =
        m_screenshotCommand->Run(m_state.decoder.InputPath, m_state.ImagePath,
                                 {files.captures, files.sideFiles, waitForConverter});
    return outcome == ScreenshotCommand::Outcome::Converting ||
           outcome == ScreenshotCommand::Outcome::Converted;
}

QString MainWindow::StatusText() const { return m_status->text(); }

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_pagesPlaced) return;
    m_pagesPlaced = true;
    // Page controls are placed from the tab control's top-left corner; the
    // pages themselves start below the tabs.
    for (const PagePlace& place : kPagePlaces) {
        auto* widget = m_tabs->findChild<QWidget*>(QString::fromLatin1(place.name));
        const QPoint pageOrigin = widget->parentWidget()->mapTo(m_tabs, QPoint(0, 0));
        widget->move(TwipsRect(place.left, place.top, 0, 0).topLeft() - pageOrigin);
    }
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_open->Running() && !LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // The batch runs after the drop has ended, not inside the drag and drop.
    QMetaObject::invokeMethod(
        this, [this, paths] { OpenFiles(paths); }, Qt::QueuedConnection);
}

}  // namespace sorvane::ui
