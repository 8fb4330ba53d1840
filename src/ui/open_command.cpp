// The open command.
#include "ui/open_command.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "ui/batch_list.h"
#include "ui/debug_listing_model.h"
#include "ui/file_chooser.h"
#include "view/batch_status.h"

namespace sorvane::ui {

OpenCommand::OpenCommand(ingest::DecoderState& decoder, BatchList& batchList,
                         DebugListingModel& listing, WindowHooks hooks)
    : m_decoder(decoder), m_batchList(batchList), m_listing(listing), m_hooks(std::move(hooks)) {}

void OpenCommand::Run(FileChooser& chooser, QWidget* dialogParent) {
    if (m_running) return;
    Reset();
    // Capture files first; "All Files" matches names without an extension too.
    // The dialog opens where the last batch was read.
    ChooserRequest request;
    request.nameFilters = {QStringLiteral("KISS Files (*.kss)"), QStringLiteral("All Files (*)")};
    if (!m_decoder.InputPath.empty()) request.folder = FromFsPath(m_decoder.InputPath.parent_path());
    if (const std::optional<QStringList> chosen = chooser.ChooseCaptures(dialogParent, request)) {
        m_batchList.Replace(*chosen);
    }
    LoadBatchList();
}

void OpenCommand::OpenFiles(const QStringList& paths) {
    if (m_running || paths.isEmpty()) return;
    Reset();
    m_batchList.Replace(paths);
    LoadBatchList();
}

void OpenCommand::Reset() {
    m_decoder.Store.ResetCounts();
    m_hooks.reset();
}

void OpenCommand::LoadBatchList() {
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
    const ingest::BatchResult result =
        ingest::LoadBatch(m_decoder, paths, &m_listing, ingest::ReadOptions{}, hooks);
    m_listing.Publish();
    if (drawPending) m_hooks.refreshAfterFile(true);
    ShowBatchOutcome(result, paths.size());

    m_running = false;
    m_hooks.batchRunning(false);
}

void OpenCommand::ShowBatchOutcome(const ingest::BatchResult& result, std::size_t fileCount) {
    // The status line keeps the path of the file read last, or names the
    // failing file and why; records that a table could not keep are told.
    QString status;
    if (result.error) {
        status = QString::fromLocal8Bit(result.error->Message()) + QLatin1Char(' ') +
                 QString::fromStdString(view::FilesReadText(result.filesCompleted, fileCount));
    } else if (fileCount > 0) {
        status = FromFsPath(m_decoder.InputPath);
    }
    const std::string kept = view::KeptRecordsSummary(m_decoder.Store);
    if (!kept.empty()) status += QStringLiteral(" \u00b7 ") + QString::fromStdString(kept);
    const QString note = m_hooks.batchEnded ? m_hooks.batchEnded() : QString();
    if (!note.isEmpty()) status += (status.isEmpty() ? QString() : QStringLiteral(" \u00b7 ")) + note;
    if (!status.isEmpty()) m_hooks.showStatus(status);
}

}  // namespace sorvane::ui
