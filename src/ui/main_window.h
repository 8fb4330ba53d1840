// The main window `Form1`: builds the controls at their places, wires their
// events to the record view, the channel selection, the open command, the
// exports and the about box, and copies what the core computes into them.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

#include "engine/sink.h"
#include "ui/window_state.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;
class QTabWidget;

namespace sorvane::ui {

class AboutBox;
class AlarmDesk;
class ArchiveRecorder;
class BatchList;
class WindowSharing;
class ChannelRows;
class ChartPanel;
class DebugListing;
class DebugListingModel;
class FileChooser;
class KeyState;
class LiveCommand;
struct LiveRequest;
class OpenCommand;
class ScreenshotCommand;
class StatusLights;
class StatusLine;
class TrendWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    /// `programFolder` is where "conf.ini" is read from and the default
    /// screenshot folder (the folder of the running program in real use).
    /// `chooser` and `keys` answer for the file dialog and the key state.
    MainWindow(const QString& programFolder, std::unique_ptr<FileChooser> chooser,
               std::unique_ptr<KeyState> keys, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Reads `paths` as one batch, as a confirmed choice of the open command;
    /// the batch is read on a worker thread and shown as it goes.
    void OpenFiles(const QStringList& paths);
    /// Waits until the batch being read is read and on show, at most
    /// `timeoutMs`; true when no batch runs (tests, the command line's
    /// screenshot).
    bool WaitForBatch(int timeoutMs = 600000);

    /// Starts listening to a TNC, as "Listen to TNC…" confirmed with `request`;
    /// the recording has its side file as "Write Side Files" says.
    void StartListening(LiveRequest request);
    /// The live session, listening or not.
    const LiveCommand& Live() const { return *m_live; }

    const WindowState& State() const { return m_state; }

    /// The window's archiving.
    ArchiveRecorder& Archiving() { return *m_archive; }

    /// Saves a screenshot as the "S" button does; true when the bitmap was
    /// saved and handed to the image converter (`waitForConverter`: and the
    /// converter has written the PNG file).
    bool TakeScreenshot(bool waitForConverter = false);

    /// Text of the status line `Text4`; also where the application's guard
    /// tells of a failure that escaped an event handler.
    void ShowStatus(const QString& text);
    QString StatusText() const;

  public slots:
    /// The screenshot button "S".
    void onScreenshotClicked();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    /// Places the client area's controls for its size (see the .cpp).
    void PlaceControls();
    void BuildMenus();
    void Wire();
    void Load(const QString& programFolder);
    void InitChannelCaptions();

    /// A move of the record scroll bar `HScroll1`.
    void Navigate(int value);
    /// The click on a channel selector `Option1(i)`.
    void SelectChannel(int channel);
    /// The scroll bar takes the navigation's range and value (no signal).
    void SyncScrollBar();
    /// Position text, value boxes, lamps and time labels from the navigation.
    void ShowNavigation();
    /// The status line tells of a position whose record is not kept (ShowStatus).
    void ShowPositionNote();
    /// Frame caption, box backgrounds, scroll range and chart of the selected channel.
    void ShowSelection();
    void PlotSelectedChannel();
    void RefreshAfterFile();
    /// Adds a text at the end of the status line.
    void AppendStatus(const QString& text);
    void ShowValueTexts();
    /// The alarms: the desk, its menu item, its status text and its records.
    void HookUpAlarms();
    /// The sinks a batch (`live` false) or a live link hands its records to.
    std::vector<engine::Sink*> Sinks(bool live);
    /// Sharing as the Station dialog sets it, for the run that starts; its sink or nothing.
    engine::Sink* StartRunSharing();
    /// Ends the sharing of the last run within a short deadline.
    void FinishRunSharing();
    /// Shows the counts of `sharing` at the end of the status line as they change.
    void FollowShareStatus(WindowSharing& sharing);
    /// Cancels the batch being read (Esc, closing the window).
    void CancelBatch();

  private slots:
    void onOpen();
    void onWriteCsv();
    void onWriteReport();
    void onInfo();
    void onTrends();
    void onExit();
    void onListen();
    void onStation();
    /// "Share Batch…": the batch read last goes to the SiDS servers.
    void onShareBatch();
    /// True (and says why) when a command that reads files must not run now.
    bool RefusedWhileListening(const QString& command);

  private:
    WindowState m_state;
    std::unique_ptr<FileChooser> m_chooser;
    std::unique_ptr<KeyState> m_keys;

    QWidget* m_client = nullptr;
    QTabWidget* m_tabs = nullptr;
    ChartPanel* m_chart = nullptr;
    QLabel* m_timeSpan = nullptr;          // Label3
    QLabel* m_rxTime = nullptr;            // Label10
    QLabel* m_hkTime = nullptr;            // Label6
    QPushButton* m_screenshot = nullptr;   // Command1
    StatusLine* m_status = nullptr;        // Text4
    QString m_statusText;  // Text4 without the alarm count; before m_live, which sets it as it goes
    QString m_positionNote;                ///< the status line's note of a record that is not kept
    QLineEdit* m_position = nullptr;       // Text2
    QScrollBar* m_scroll = nullptr;        // HScroll1
    QListWidget* m_batchWidget = nullptr;  // List3
    QLabel* m_canvas = nullptr;            // Picture2
    QAction* m_openAction = nullptr;       // MenuFileOpen
    QAction* m_openStreamAction = nullptr; // MenuFileOpenStream
    ChannelRows* m_rows = nullptr;
    StatusLights* m_lights = nullptr;
    DebugListingModel* m_listing = nullptr;
    DebugListing* m_listingView = nullptr;  // Text5
    std::unique_ptr<BatchList> m_batchList;
    std::unique_ptr<ArchiveRecorder> m_archive;  // before m_open, which calls it
    // Sharing of the batch read or the link (before m_open, which calls it)
    // and its status, shown after the rest of Text4.
    std::unique_ptr<WindowSharing> m_runSharing;
    QString m_shareText;
    std::unique_ptr<OpenCommand> m_open;
    std::unique_ptr<LiveCommand> m_live;
    std::unique_ptr<WindowSharing> m_sharing;  ///< the last "Share Batch…", sending on its threads
    QAction* m_listenAction = nullptr;     // MenuFileListen
    QAction* m_sideFilesAction = nullptr;  // MenuFileSideFiles, "Write Side Files"
    std::unique_ptr<ScreenshotCommand> m_screenshotCommand;
    QPointer<AboutBox> m_about;
    QPointer<TrendWindow> m_trends;
    QString m_limitsPath;  // limits of the trend charts and the alarms, beside conf.ini
    AlarmDesk* m_alarms = nullptr;
    bool m_pagesPlaced = false;
    /// The client area's controls at their places of the default size.
    struct ControlPlace {
        QWidget* control;
        QRect rect;
    };
    QList<ControlPlace> m_places;
    QStringList m_heldArchiveNotes;  ///< what the archive told while a batch ran
};

}  // namespace sorvane::ui
