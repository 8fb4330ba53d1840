// The open command: resets the view, asks for capture files, keeps the batch
// list and reads the batch through the core on a worker thread (BatchReader),
// refreshing the window after completed files while it stays free to use.
// The same path serves files named on the command line or dropped on the
// window. A long batch shows its progress in the status line; Esc cancels it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "engine/sink.h"
#include "ingest/batch_loader.h"

class QWidget;

namespace sorvane::ui {

class BatchList;
class BatchReader;
class DebugListingModel;
class FileChooser;

/// Pace of the window's work during a batch: the refresh after a file is
/// drawn at most this often (and always for the first file and after the
/// last), so a batch of hundreds of small captures is not spent repainting
/// the window for every one of them.
inline constexpr int kBatchRedrawIntervalMs = 40;
/// A batch that runs longer than this shows its progress in the status line.
inline constexpr int kBatchProgressAfterMs = 500;

class OpenCommand : public QObject {
    Q_OBJECT

  public:
    /// What the command does to the window.
    struct WindowHooks {
        std::function<void()> reset;                     ///< captions again, value boxes emptied
        std::function<void(const QString&)> showStatus;  ///< text of the status line `Text4`
        /// Select channel 5 and show the record at the scroll position.
        std::function<void()> refreshAfterFile;
        std::function<void(bool running)> batchRunning;  ///< block re-entering commands
        /// The sinks the records of a new batch go to besides the tables
        /// (archive, sharing, alarms); each is called from the batch's thread.
        std::function<std::vector<engine::Sink*>()> sinks = {};
        /// A batch refused before it is read, since a side file would replace
        /// one of its captures: `text` names both (a message box); may be empty.
        std::function<void(const QString& text)> refuse = {};
        /// Whether the captures' side files are written ("Write Side Files"
        /// in the File menu); empty: they are.
        std::function<bool()> writeSideFiles = {};
    };

    /// Reads batches into `decoder`; what is on show changes only through `hooks`.
    OpenCommand(ingest::DecoderState& decoder, BatchList& batchList, DebugListingModel& listing,
                WindowHooks hooks, QObject* parent = nullptr);
    ~OpenCommand() override;

    /// The menu command: reset, ask `chooser`, read the batch (the previous one
    /// when the user cancels) in the form `framing` ("Open KISS File": the
    /// capture form; "Open KISS Stream": standard KISS). Refused while a batch
    /// is being read.
    void Run(FileChooser& chooser, QWidget* dialogParent,
             ingest::KissFraming framing = ingest::KissFraming::Capture);

    /// Reads `paths` as a confirmed choice (command line, dropped files).
    void OpenFiles(const QStringList& paths);

    bool Running() const { return m_running; }
    /// The framing the batch list was opened with ("Open KISS Stream…" or not).
    ingest::KissFraming Framing() const { return m_framing; }
    /// Ends the batch being read within the block it reads.
    void Cancel();
    /// Waits until the batch being read has ended and is on show (tests,
    /// the end of the program); at most `timeoutMs`. True when none runs.
    bool WaitForBatch(int timeoutMs = 600000);

  signals:
    /// The batch has ended and its outcome is on show.
    void batchEnded();

  private:
    void Reset();
    void LoadBatchList(ingest::KissFraming framing);
    void OnFileStarted(const QString& path);
    void OnPublished();
    void OnFinished(const ingest::BatchResult& result);
    void ShowProgress();
    /// The status line after a batch.
    void ShowBatchOutcome(const ingest::BatchResult& result, std::size_t fileCount,
                          ingest::KissFraming framing);

    ingest::DecoderState& m_decoder;
    BatchList& m_batchList;
    DebugListingModel& m_listing;
    WindowHooks m_hooks;
    BatchReader* m_reader;
    QTimer m_progressTimer;
    QElapsedTimer m_sinceStart;
    QString m_currentFile;
    std::size_t m_fileCount = 0;
    ingest::KissFraming m_framing = ingest::KissFraming::Capture;
    bool m_running = false;
    bool m_cancelled = false;  ///< cancelled before the reader started
};

}  // namespace sorvane::ui
