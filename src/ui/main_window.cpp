// The main window: construction, wiring and the small handlers that copy the
// core's results into the controls.
#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTabWidget>
#include <QUrl>
#include <algorithm>

#include "decode/channel_catalogue.h"
#include "export/csv_writer.h"
#include "export/report_writer.h"
#include "settings/conf_ini.h"
#include "ui/about_box.h"
#include "ui/batch_list.h"
#include "ui/channel_rows.h"
#include "ui/charts/chart_panel.h"
#include "ui/debug_listing.h"
#include "ui/debug_listing_model.h"
#include "ui/file_chooser.h"
#include "ui/key_state.h"
#include "ui/latin1.h"
#include "ui/open_command.h"
#include "ui/screenshot/screenshot_command.h"
#include "ui/settings_places.h"
#include "ui/status_lights.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"

namespace sorvane::ui {
namespace {

const char* const kWindowTitle = "SorvaneSat-1 HK Telemetry Decoder (Talmer)";

// Client area (twips): 735 x 679 pixels.
constexpr int kClientWidth = 11025;
constexpr int kClientHeight = 10185;

// The scroll bar before the first selection: positions 1 to 32767, at 1.
constexpr int kScrollStartMaximum = 32767;
// The channel selected after every completed capture file ("Battery Status").
constexpr int kChannelAfterFile = 5;

const QColor kFormBackground(240, 240, 240);
const QColor kStatusText(128, 128, 128);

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

QLineEdit* MakeLine(QWidget* parent, const char* name, const QRect& place) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(place);
    line->setReadOnly(true);
    line->setFrame(false);
    line->setFont(SansFont(kCaptionPointSize));
    QPalette palette = line->palette();
    palette.setColor(QPalette::Base, kFormBackground);
    line->setPalette(palette);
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

}  // namespace

MainWindow::MainWindow(const QString& programFolder, std::unique_ptr<FileChooser> chooser,
                       std::unique_ptr<KeyState> keys, QWidget* parent)
    : QMainWindow(parent), m_chooser(std::move(chooser)), m_keys(std::move(keys)) {
    m_state.decimalSeparator = RegionalDecimalSeparator();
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
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAcceptDrops(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kFormBackground);
    palette.setColor(QPalette::Button, kFormBackground);
    setPalette(palette);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    m_client->setFixedSize(Px(kClientWidth), Px(kClientHeight));
    setCentralWidget(m_client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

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
    new DebugListing(m_listing, debugPage);

    m_rows = new ChannelRows(frame2, frame4, m_client, this);
    m_lights = new StatusLights(frame3, this);
    m_hkTime = MakeLabel(frame2, "Label6", TwipsRect(7320, 3480, 3135, 255));

    m_timeSpan = MakeLabel(m_client, "Label3", TwipsRect(120, 4560, 5535, 255), true);
    m_rxTime = MakeLabel(m_client, "Label10", TwipsRect(7800, 4560, 3135, 255));

    m_chart = new ChartPanel(m_client);
    m_chart->setGeometry(TwipsRect(120, 4920, 10815, 4695));
    m_chart->setFont(SansFont(9.75, true));
    m_chart->barSwitch()->setFont(SansFont(kCaptionPointSize));

    m_screenshot = new QPushButton(QStringLiteral("S"), m_client);
    m_screenshot->setObjectName(QStringLiteral("Command1"));
    m_screenshot->setGeometry(TwipsRect(120, 9720, 495, 315));
    m_screenshot->setFont(SansFont(kCaptionPointSize));

    m_status = MakeLine(m_client, "Text4", TwipsRect(720, 9720, 7575, 285));
    QPalette grey = m_status->palette();
    grey.setColor(QPalette::Text, kStatusText);
    m_status->setPalette(grey);
    m_position = MakeLine(m_client, "Text2", TwipsRect(8520, 9720, 1095, 285));
    m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_scroll = new QScrollBar(Qt::Horizontal, m_client);
    m_scroll->setObjectName(QStringLiteral("HScroll1"));
    m_scroll->setGeometry(TwipsRect(9720, 9720, 1215, 375));
    m_scroll->setRange(1, kScrollStartMaximum);
    m_scroll->setValue(1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    m_scroll->setTracking(true);  // a drag moves the value, so the view follows it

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
}

void MainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    m_openAction = file->addAction(QStringLiteral("Open KISS File"), this, &MainWindow::onOpen);
    m_openAction->setObjectName(QStringLiteral("MenuFileOpen"));
    QAction* exitAction = file->addAction(QStringLiteral("Exit"), this, &MainWindow::onExit);
    exitAction->setObjectName(QStringLiteral("MenuFileExit"));

    QMenu* tlm = bar->addMenu(QStringLiteral("TLM File"));
    tlm->setObjectName(QStringLiteral("MnuSettings"));
    tlm->addAction(QStringLiteral("Write CSV File"), this, &MainWindow::onWriteCsv)
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    tlm->addAction(QStringLiteral("Write TLM File"), this, &MainWindow::onWriteReport)
        ->setObjectName(QStringLiteral("WriteTLMFile"));

    QAction* info = bar->addAction(QStringLiteral("Info"));
    info->setObjectName(QStringLiteral("MnuInfo"));
    connect(info, &QAction::triggered, this, &MainWindow::onInfo);
}

void MainWindow::Wire() {
    connect(m_scroll, &QScrollBar::valueChanged, this, &MainWindow::Navigate);
    connect(m_rows, &ChannelRows::channelClicked, this, &MainWindow::SelectChannel);
    connect(m_chart, &ChartPanel::barSwitchClicked, this, &MainWindow::PlotSelectedChannel);
    connect(m_screenshot, &QPushButton::clicked, this, &MainWindow::onScreenshotClicked);

    OpenCommand::WindowHooks hooks;
    hooks.reset = [this] {
        InitChannelCaptions();
        ShowValueTexts();
    };
    hooks.showStatus = [this](const QString& text) { ShowStatus(text); };
    hooks.refreshAfterFile = [this](bool draw) { RefreshAfterFile(draw); };
    hooks.batchRunning = [this](bool running) { m_openAction->setEnabled(!running); };
    hooks.stopRequested = [this] { return m_exitRequested; };
    m_open = std::make_unique<OpenCommand>(m_state, *m_batchList, *m_listing, std::move(hooks));
    m_screenshotCommand =
        std::make_unique<ScreenshotCommand>(m_client, m_chart->barSwitch(), m_screenshot,
                                            [this](const QString& text) { ShowStatus(text); });
}

void MainWindow::Load(const QString& programFolder) {
    InitChannelCaptions();
    const SettingsPlaces places = FindSettingsPlaces(
        programFolder, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    settings::Settings settings;
    settings.ImagePath = QFile::encodeName(places.screenshotFolder).toStdString();
    QFile file(places.confIniPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        settings = settings::ParseConfIni(
            std::string_view(content.constData(), static_cast<std::size_t>(content.size())),
            settings);
    }
    m_state.ImagePath = settings.ImagePath;
    m_screenshot->setVisible(settings.screenshotButtonVisible);
    m_canvas->hide();
    m_canvas->setGeometry(m_client->rect());
}

void MainWindow::InitChannelCaptions() {
    m_rows->SetCaptions();
    m_lights->SetCaptions();
}

void MainWindow::Navigate() {
    const int position = m_scroll->value();
    const int group = decode::ChannelGroup(m_state.SelectedChannel).value_or(1);
    m_position->setText(
        FromLatin1(view::PositionText(position, m_state.decoder.Store.Count(group))));
    ShowRecord(position);
}

void MainWindow::ShowRecord(int position) {
    m_state.view.ShowRecord(m_state.decoder.Store, position, m_state.decimalSeparator);
    ShowValueTexts();
    m_lights->SetColours(m_state.view.lamps);
    m_timeSpan->setText(FromLatin1(m_state.view.label3));
    m_rxTime->setText(FromLatin1(m_state.view.label10));
    m_hkTime->setText(FromLatin1(m_state.view.label6));
}

void MainWindow::ShowValueTexts() { m_rows->SetValueTexts(m_state.view.valueTexts); }

void MainWindow::SelectChannel(int channel) {
    m_state.SelectedChannel = channel;
    const QString unit = m_rows->unit(channel);
    m_chart->setTitle(unit.isEmpty() ? m_rows->caption(channel)
                                     : m_rows->caption(channel) + QStringLiteral(" (") + unit +
                                           QLatin1Char(')'));
    m_rows->WhitenAllBut(channel);

    // The bar stands where the group's records are. A count of 0 gives the
    // range 0 to 0, so the bar stands at 0 as long as the group is empty; a
    // count above 32767 does not fit and keeps the old maximum. Lowering the
    // range below the value moves the value, which runs the navigation.
    SetScrollRangeOf(channel);
    m_position->setText(QStringLiteral("#%1 / %2").arg(m_scroll->value()).arg(m_scroll->maximum()));

    if (!m_keys->PairRequested()) {
        m_chart->PlotChannel(m_state.decoder.Store, channel);
    } else if (const auto pair = ChartPanel::ChannelPair(channel)) {
        m_chart->PlotChannelPair(m_state.decoder.Store, pair->first, pair->second);
    }
}

void MainWindow::SetScrollRangeOf(int channel) {
    const int group = decode::ChannelGroup(channel).value_or(1);
    if (const auto maximum = m_state.decoder.Store.Count(group).AsInt16()) {
        m_scroll->setRange(std::min(1, static_cast<int>(*maximum)), *maximum);
    }
}

void MainWindow::PlotSelectedChannel() {
    m_chart->PlotChannel(m_state.decoder.Store, m_state.SelectedChannel);
}

void MainWindow::RefreshAfterFile(bool draw) {
    if (!draw) {
        // The same state as below, without touching the controls: the
        // selection of channel 5 moves the bar into its range, and the record
        // view follows the bar.
        m_state.SelectedChannel = kChannelAfterFile;
        {
            const QSignalBlocker quiet(m_scroll);
            SetScrollRangeOf(kChannelAfterFile);
        }
        m_state.view.ShowRecord(m_state.decoder.Store, m_scroll->value(), m_state.decimalSeparator);
        return;
    }
    unsetCursor();
    SelectChannel(kChannelAfterFile);
    m_rows->Check(kChannelAfterFile);
    Navigate();
}

void MainWindow::ShowStatus(const QString& text) { m_status->setText(text); }

void MainWindow::OpenFiles(const QStringList& paths) { m_open->OpenFiles(paths); }

void MainWindow::onOpen() { m_open->Run(*m_chooser, this); }

void MainWindow::onWriteCsv() {
    ShowStatus(QString::fromLocal8Bit(exports::StatusText(exports::WriteCsvFile(
        m_state.decoder.Store, m_state.decoder.InputPath, m_state.decimalSeparator))));
}

void MainWindow::onWriteReport() {
    // The report holds the texts of the value boxes as they are on show.
    ShowStatus(QString::fromLocal8Bit(exports::StatusText(
        exports::WriteReportFile(m_state.view.valueTexts, m_state.decoder.InputPath))));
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

void MainWindow::onExit() {
    // Ends the event loop; a batch being read stops before its next file.
    m_exitRequested = true;
    QApplication::quit();
}

void MainWindow::onScreenshotClicked() { TakeScreenshot(); }

bool MainWindow::TakeScreenshot() {
    return m_screenshotCommand->run(m_state.decoder.InputPath, m_state.ImagePath) ==
           ScreenshotCommand::Outcome::Converting;
}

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

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_canvas != nullptr) m_canvas->setGeometry(m_client->rect());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_open->running() && !LocalFiles(event->mimeData()).isEmpty()) {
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
