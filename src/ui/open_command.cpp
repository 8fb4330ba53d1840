// The open command.
#include "ui/open_command.h"

#include <QCoreApplication>

#include "ui/batch_list.h"
#include "ui/debug_listing_model.h"
#include "ui/file_chooser.h"
#include "ui/window_state.h"

namespace sorvane::ui {

OpenCommand::OpenCommand(WindowState& state, BatchList& batchList, DebugListingModel& listing,
                         WindowHooks hooks)
    : m_state(state), m_batchList(batchList), m_listing(listing), m_hooks(std::move(hooks)) {}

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
    m_state.view.ClearValues();
    m_state.decoder.Store.ResetCounts();
    m_hooks.reset();
}

void OpenCommand::LoadBatchList() {
    m_running = true;
    m_hooks.batchRunning(true);

    ingest::BatchHooks hooks;
    hooks.beforeFile = [this](const std::filesystem::path& path) {
        m_hooks.showStatus(FromFsPath(path));
        // Lets the status line repaint; commands that would start another
        // batch are blocked meanwhile.
        QCoreApplication::processEvents();
    };
    // "Exit" given at the yield ends the batch before the next file is read.
    hooks.stopBeforeFile = m_hooks.stopRequested;
    hooks.afterFile = [this](const std::filesystem::path&) {
        m_listing.Publish();
        m_hooks.refreshAfterFile();
    };
    const ingest::BatchResult result = ingest::LoadBatch(m_state.decoder, m_batchList.Paths(),
                                                         &m_listing, ingest::ReadOptions{}, hooks);
    m_listing.Publish();
    if (result.error) m_hooks.showStatus(QString::fromLocal8Bit(result.error->Message()));

    m_running = false;
    m_hooks.batchRunning(false);
}

}  // namespace sorvane::ui
