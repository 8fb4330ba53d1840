// The open command.
#include "ui/open_command.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "ui/batch_list.h"
#include "ui/debug_listing_model.h"
#include "ui/file_chooser.h"

namespace sorvane::ui {

OpenCommand::OpenCommand(ingest::DecoderState& decoder, BatchList& batchList,
                         DebugListingModel& listing, WindowHooks hooks)
    : m_decoder(decoder), m_batchList(batchList), m_listing(listing), m_hooks(std::move(hooks)) {}

void OpenCommand::Run(FileChooser& chooser, QWidget* dialogParent) {
    if (m_running) return;
    Reset();
    if (const std::optional<QStringList> chosen = chooser.ChooseCaptures(dialogParent)) {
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
        const bool draw = !sinceDraw.isValid() || sinceDraw.elapsed() >= kBatchRedrawIntervalMs;
        m_listing.Publish();
        m_hooks.refreshAfterFile(draw);
        drawPending = !draw;
        if (draw) sinceDraw.start();
    };
    const ingest::BatchResult result = ingest::LoadBatch(m_decoder, m_batchList.Paths(),
                                                         &m_listing, ingest::ReadOptions{}, hooks);
    m_listing.Publish();
    if (drawPending) m_hooks.refreshAfterFile(true);
    if (result.error) m_hooks.showStatus(QString::fromLocal8Bit(result.error->Message()));

    m_running = false;
    m_hooks.batchRunning(false);
}

}  // namespace sorvane::ui
