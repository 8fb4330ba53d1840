// Sharing in the window.
#include "ui/share/window_sharing.h"

#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>

#include "engine/pipeline.h"
#include "ingest/batch_loader.h"
#include "share/outbox.h"
#include "share/share_report.h"
#include "share/sharing.h"
#include "sorvane_version.h"
#include "ui/app_identity.h"
#include "ui/share/share_settings.h"

namespace sorvane::ui {

// The password file lies in the user's configuration folder.
QString DefaultMqttPasswordPath() { return MqttPasswordPath(UserConfigFolder()); }

// The servers are counted from the stored settings, not from an open dialog.
int EnabledSidsServers() {
    int count = 0;
    for (const SidsServerEntry& server : LoadShareSettings().servers)
        count += server.enabled ? 1 : 0;
    return count;
}

// Gives a message on failure, a null pointer when nothing is switched on (no outbox is opened
// then), or a running sharing. The settings are checked before anything is opened.
std::variant<std::unique_ptr<WindowSharing>, QString> WindowSharing::Start(
    const QString& passwordPath, bool batch, const std::filesystem::path& outbox) {
    const ShareSettings share = LoadShareSettings();
    if (auto problem = CheckShareSettings(share)) return QStringLiteral("sharing: ") + *problem;
    share::ShareSetup setup = ToShareSetup(share, ReadMqttPassword(passwordPath));
    setup.sidsFromFiles = batch;
    if (batch) setup.mqtt.reset();  // records of files went to the broker when they were read
    if (setup.sidsUrls.empty() && !setup.mqtt) return std::unique_ptr<WindowSharing>();
    std::unique_ptr<WindowSharing> sharing(new WindowSharing());
    auto opened = share::Outbox::Open(outbox);
    if (const auto* error = share::ErrorOf(opened)) {
        return QStringLiteral("nothing is shared: ") + QString::fromStdString(*error);
    }
    sharing->m_outbox = std::move(std::get<std::unique_ptr<share::Outbox>>(opened));
    auto started = share::Sharing::Start(*sharing->m_outbox, setup, kProgramVersion);
    if (const auto* error = share::ErrorOf(started)) {
        return QStringLiteral("nothing is shared: ") + QString::fromStdString(*error);
    }
    sharing->m_sharing = std::move(std::get<std::unique_ptr<share::Sharing>>(started));
    WindowSharing* self = sharing.get();
    // While sharing runs, statusChanged is emitted with the current status text once a second.
    sharing->m_status.setInterval(1000);
    connect(&sharing->m_status, &QTimer::timeout, self,
            [self] { emit self->statusChanged(self->StatusText()); });
    sharing->m_status.start();
    return sharing;
}

// The cancel flag is set before the join, so the reader stops at its next check; the join comes
// before Stop because the reader thread feeds the sharing's sink.
WindowSharing::~WindowSharing() {
    m_cancel = true;
    JoinReader();
    if (m_sharing) m_sharing->Stop();
}

void WindowSharing::JoinReader() {
    if (m_reader.joinable()) m_reader.join();
}

engine::Sink& WindowSharing::Sink() { return *m_sharing->Sink(); }

QString WindowSharing::StatusText() const {
    const QString text =
        QString::fromStdString(share::ShareStatusText(m_sharing->States(), m_sharing->Kinds()));
    return m_reading ? QStringLiteral("reading the batch to share \u00b7 ") + text : text;
}

void WindowSharing::ReadFiles(std::vector<std::filesystem::path> files,
                              ingest::KissFraming framing) {
    // A thread that has finished stays joinable until JoinReader runs, so after one read every
    // further call does nothing until Finish or the destructor.
    if (m_reader.joinable()) return;
    m_reading = true;
    m_reader = std::thread([this, files = std::move(files), framing] {
        // The pipeline lives on the reader thread and sends its records only to the sharing's
        // sink; side files are not written.
        engine::Pipeline pipeline;
        pipeline.Add(Sink());
        ingest::DecoderState scratch;
        ingest::ReadOptions options;
        options.writeSideFile = false;
        options.framing = framing;
        options.records = &pipeline;
        options.cancel = &m_cancel;
        ingest::BatchHooks hooks;
        // Each file is its own source: a file that is read to its end closes with true, and on an
        // error the open source is closed with false before the run ends.
        hooks.beforeFile = [&](const std::filesystem::path& path) {
            pipeline.BeginSource(engine::FileSource(path));
        };
        hooks.afterFile = [&](const std::filesystem::path&) { pipeline.EndSource(true); };
        hooks.stopBeforeFile = [this] { return m_cancel.load(); };
        pipeline.BeginRun();
        const auto batch = ingest::LoadBatch(scratch, files, nullptr, options, hooks);
        if (batch.error) pipeline.EndSource(false);
        pipeline.EndRun();
        const QString problem =
            batch.error ? QString::fromStdString(batch.error->Message()) : QString();
        // m_reading is cleared before the queued signal, so the status text loses its "reading"
        // prefix by the time batchRead arrives.
        m_reading = false;
        // Queued to the window's thread; dropped when this sharing is gone.
        QMetaObject::invokeMethod(
            this, [this, problem] { emit batchRead(problem); }, Qt::QueuedConnection);
    });
}

// Waits for the reader, stops the status timer, gives the senders up to `timeout` to finish, and
// returns the end-of-run report as lines.
QStringList WindowSharing::Finish(std::chrono::milliseconds timeout) {
    JoinReader();
    m_status.stop();
    const std::vector<share::SenderState> states = m_sharing->Finish(timeout);
    QStringList lines;
    for (const std::string& line :
         share::EndOfRunReport(states, m_sharing->Kinds(), *m_sharing->Sink()))
        lines << QString::fromStdString(line);
    return lines;
}

// The checks run in order: a switched-on server, files to share, then the user's Yes (the default
// answer is No); only after that is sharing started in batch mode and the reading begun.
std::variant<std::unique_ptr<WindowSharing>, QString> ShareBatch(
    QWidget* parent, const QString& passwordPath, const std::vector<std::filesystem::path>& files,
    ingest::KissFraming framing, std::int64_t frames) {
    const int servers = EnabledSidsServers();
    if (servers == 0) return QStringLiteral("no SiDS server is switched on (File > Station\u2026)");
    if (files.empty()) return QStringLiteral("no batch was read");
    const auto answer =
        QMessageBox::question(parent, QStringLiteral("Share Batch"),
                              QString::fromStdString(share::ShareBatchQuestion(frames, servers)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return QStringLiteral("the batch was not shared");
    auto started = WindowSharing::Start(passwordPath, true, share::DefaultOutboxPath());
    if (auto* problem = std::get_if<QString>(&started)) return *problem;
    auto& sharing = std::get<std::unique_ptr<WindowSharing>>(started);
    if (!sharing) return QStringLiteral("nothing is switched on for sharing");
    sharing->ReadFiles(files, framing);
    return std::move(sharing);
}

}  // namespace sorvane::ui
