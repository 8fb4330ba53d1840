// The open command.
#include "ui/open_command.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "ui/batch_list.h"
#include "ui/debug_listing_model.h"
#include "ui/file_chooser.h"
#include "ingest/batch_summary.h"
#include "ui/output_clash.h"
#include "view/batch_status.h"

namespace sorvane::ui {

OpenCommand::OpenCommand(ingest::DecoderState& decoder, BatchList& batchList,
                         DebugListingModel& listing, WindowHooks hooks)
    : m_decoder(decoder), m_batchList(batchList), m_listing(listing), m_hooks(std::move(hooks)) {}

void OpenCommand::Run(FileChooser& chooser, QWidget* dialogParent, ingest::KissFraming framing) {
    if (m_running) return;
    Reset();
    // Capture files first; "All Files" matches names without an extension too.
    // The dialog opens where the last batch was read.
    ChooserRequest request;
    if (framing == ingest::KissFraming::Standard) {
        request.nameFilters = {QStringLiteral("KISS Streams (*.kiss *.kss)"),
                               QStringLiteral("All Files (*)")};
    } else {
        request.nameFilters = {QStringLiteral("KISS Files (*.kss)"), QStringLiteral("All Files (*)")};
    }
    if (!m_decoder.InputPath.empty()) request.folder = FromFsPath(m_decoder.InputPath.parent_path());
    if (const std::optional<QStringList> chosen = chooser.ChooseCaptures(dialogParent, request)) {
        m_batchList.Replace(*chosen);
    }
    LoadBatchList(framing);
}

void OpenCommand::OpenFiles(const QStringList& paths) {
    if (m_running || paths.isEmpty()) return;
    Reset();
    m_batchList.Replace(paths);
    LoadBatchList(ingest::KissFraming::Capture);
}

void OpenCommand::Reset() {
    m_decoder.Store.ResetCounts();
    m_hooks.reset();
}

void OpenCommand::LoadBatchList(ingest::KissFraming framing) {
    // No side file may replace a capture of the batch: checked before any is read.
    if (auto clash = BatchClash(m_batchList.Paths())) {
        const QString text = QString::fromLocal8Bit(*clash) + QStringLiteral("; nothing was read");
        m_hooks.showStatus(text);
        if (m_hooks.refuse) m_hooks.refuse(text);
        return;
    }
    m_running = true;
    m_hooks.batchRunning(true);

    // The first file yields and draws at once; after that at most every
    // kBatchRedrawIntervalMs. A refresh that was not drawn is drawn at the end.
    QElapsedTimer sinceYield;
    QElapsedTimer sinceDraw;
    bool drawPending = false;
    ingest::BatchHooks hooks;
    hooks.beforeFile = [&](const std::filesystem::path& path) {
        m_hooks.showStatus(FromFsPath(path));
        if (m_hooks.beforeFile) m_hooks.beforeFile(path);
        // Lets the status line repaint; commands that would start another
        // batch are blocked meanwhile.
        if (!sinceYield.isValid() || sinceYield.elapsed() >= kBatchRedrawIntervalMs) {
            QCoreApplication::processEvents();
            sinceYield.start();
        }
    };
    // "Exit" given at the yield ends the batch before the next file is read.
    hooks.stopBeforeFile = m_hooks.stopRequested;
    hooks.afterFile = [&](const std::filesystem::path&) {
        if (m_hooks.afterFile) m_hooks.afterFile();
        const bool draw = !sinceDraw.isValid() || sinceDraw.elapsed() >= kBatchRedrawIntervalMs;
        m_listing.Publish();
        m_hooks.refreshAfterFile(draw);
        drawPending = !draw;
        if (draw) sinceDraw.start();
    };
    const std::vector<std::filesystem::path> paths = m_batchList.Paths();
    ingest::ReadOptions options;
    options.framing = framing;
    const ingest::BatchResult result = ingest::LoadBatch(m_decoder, paths, &m_listing, options, hooks);
    m_listing.Publish();
    if (drawPending) m_hooks.refreshAfterFile(true);
    ShowBatchOutcome(result, paths.size(), framing);

    m_running = false;
    m_hooks.batchRunning(false);
}

void OpenCommand::ShowBatchOutcome(const ingest::BatchResult& result, std::size_t fileCount,
                                   ingest::KissFraming framing) {
    // The status line keeps the path of the file read last, or names the
    // failing file and why; records that a table could not keep are told.
    // The counts follow for a standard stream, and for a capture where
    // frames were damaged, skipped or cut off; a capture that looks like a
    // standard stream gets the hint how to read it.
    QString status;
    if (result.error) {
        status = QString::fromLocal8Bit(result.error->Message()) + QLatin1Char(' ') +
                 QString::fromStdString(view::FilesReadText(result.filesCompleted, fileCount));
    } else if (fileCount > 0) {
        status = FromFsPath(m_decoder.InputPath);
    }
    const std::string kept = view::KeptRecordsSummary(m_decoder.Store);
    const auto append = [&status](const QString& text) {
        if (!status.isEmpty()) status += QStringLiteral(" \u00b7 ");
        status += text;
    };
    const auto appendText = [&append](const std::string& text) {
        append(QString::fromStdString(text));
    };
    if (!kept.empty()) appendText(kept);
    const ingest::ReadStats& stats = result.stats;
    if (framing == ingest::KissFraming::Standard || stats.anomalies > 0 || stats.skippedFrames > 0 ||
        stats.droppedPartial > 0) {
        appendText(ingest::RecordCountsText(stats, m_decoder.Store) + "; " +
                   ingest::FramingCountsText(stats));
    }
    const std::string hint = ingest::WrongFormHint(stats, m_decoder.Store, framing,
                                                   "\"Open KISS Stream\" in the File menu");
    if (!hint.empty()) appendText(hint);
    const QString note = m_hooks.batchEnded ? m_hooks.batchEnded() : QString();
    if (!note.isEmpty()) append(note);
    if (!status.isEmpty()) m_hooks.showStatus(status);
}

}  // namespace sorvane::ui
