// The open command: resets the view, asks for capture files, keeps the batch
// list and reads the batch through the core, refreshing the window after every
// completed file. The same path serves files named on the command line or
// dropped on the window.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ingest/batch_loader.h"

class QWidget;

namespace sorvane::ui {

class BatchList;
class DebugListingModel;
class FileChooser;

class OpenCommand {
  public:
    /// What the command does to the window.
    struct WindowHooks {
        std::function<void()> reset;                     ///< captions again, value boxes emptied
        std::function<void(const QString&)> showStatus;  ///< text of the status line `Text4`
        /// Select channel 5 and show the record at the scroll position. With
        /// `draw` false only the window's state follows; the controls and the
        /// chart are brought up to date by the next call with `draw` true.
        std::function<void(bool draw)> refreshAfterFile;
        std::function<void(bool running)> batchRunning;  ///< block re-entering commands
        std::function<bool()> stopRequested;             ///< the program is being ended
        /// Around every file of a batch (the archive's transactions); may be empty.
        std::function<void(const std::filesystem::path&)> beforeFile = {};
        std::function<void()> afterFile = {};
        /// After a batch: a note added to the status line, or an empty text; may be empty.
        std::function<QString()> batchEnded = {};
        /// A batch refused before it is read, since a side file would replace
        /// one of its captures: `text` names both (a message box); may be empty.
        std::function<void(const QString& text)> refuse = {};
    };

    /// Reads batches into `decoder`; what is on show changes only through `hooks`.
    OpenCommand(ingest::DecoderState& decoder, BatchList& batchList, DebugListingModel& listing,
                WindowHooks hooks);

    /// The menu command: reset, ask `chooser`, read the batch (the previous one
    /// when the user cancels) in the form `framing` ("Open KISS File": the
    /// capture form; "Open KISS Stream": standard KISS). Refused while a batch
    /// is being read.
    void Run(FileChooser& chooser, QWidget* dialogParent,
             ingest::KissFraming framing = ingest::KissFraming::Capture);

    /// Reads `paths` as a confirmed choice (command line, dropped files).
    void OpenFiles(const QStringList& paths);

    bool Running() const { return m_running; }

  private:
    void Reset();
    void LoadBatchList(ingest::KissFraming framing);
    /// The status line after a batch.
    void ShowBatchOutcome(const ingest::BatchResult& result, std::size_t fileCount,
                          ingest::KissFraming framing);

    ingest::DecoderState& m_decoder;
    BatchList& m_batchList;
    DebugListingModel& m_listing;
    WindowHooks m_hooks;
    bool m_running = false;
};

/// Pace of the window's work during a batch: the yield before a file and the
/// drawing of the refresh after it happen at most this often (and always for
/// the first file and after the last), so a batch of hundreds of small
/// captures is not spent repainting the window for every one of them.
inline constexpr int kBatchRedrawIntervalMs = 40;

}  // namespace sorvane::ui
