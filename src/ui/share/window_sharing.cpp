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

QString DefaultMqttPasswordPath() {
    return MqttPasswordPath(UserConfigFolder());
}

int EnabledSidsServers(QSettings& settings) {
    int count = 0;
    for (const SidsServerEntry& server : LoadShareSettings(settings).servers)
        count += server.enabled ? 1 : 0;
    return count;
}

std::variant<std::unique_ptr<WindowSharing>, QString> WindowSharing::Start(
    QSettings& settings, const QString& passwordPath, bool batch,
    const std::filesystem::path& outbox) {
    const ShareSettings share = LoadShareSettings(settings);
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
    sharing->m_status.setInterval(1000);
    connect(&sharing->m_status, &QTimer::timeout, self,
            [self] { emit self->statusChanged(self->StatusText()); });
    sharing->m_status.start();
    return sharing;
}

WindowSharing::~WindowSharing() = default;

engine::Sink& WindowSharing::Sink() { return *m_sharing->Sink(); }

QString WindowSharing::StatusText() const {
    std::vector<share::DestinationKind> kinds;
    for (const auto& destination : m_sharing->Destinations()) kinds.push_back(destination.kind);
    return QString::fromStdString(share::ShareStatusText(m_sharing->States(), kinds));
}

QStringList WindowSharing::Finish(std::chrono::milliseconds timeout) {
    m_status.stop();
    share::ShareSink& sink = *m_sharing->Sink();
    sink.Commit();
    m_sharing->WaitEmpty(timeout);
    m_sharing->Stop();
    QStringList lines;
    const auto states = m_sharing->States();
    for (std::size_t i = 0; i < states.size(); ++i) {
        for (const std::string& line :
             share::RunReport(states[i], m_sharing->Destinations()[i].kind, sink.Counts()[i])) {
            lines << QString::fromStdString(line);
        }
    }
    if (const std::string untimed = share::UntimedReport(sink.Untimed()); !untimed.empty()) {
        lines << QString::fromStdString(untimed);
    }
    if (sink.Error()) lines << QString::fromStdString(*sink.Error());
    return lines;
}

std::variant<std::unique_ptr<WindowSharing>, QString> ShareBatch(
    QWidget* parent, QSettings& settings, const QString& passwordPath,
    const std::vector<std::filesystem::path>& files, ingest::KissFraming framing,
    std::int64_t frames) {
    const int servers = EnabledSidsServers(settings);
    if (servers == 0) return QStringLiteral("no SiDS server is switched on (File > Station\u2026)");
    if (files.empty()) return QStringLiteral("no batch was read");
    const auto answer =
        QMessageBox::question(parent, QStringLiteral("Share Batch"),
                              QString::fromStdString(share::ShareBatchQuestion(frames, servers)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return QStringLiteral("the batch was not shared");
    auto started = WindowSharing::Start(settings, passwordPath, true, share::DefaultOutboxPath());
    if (auto* problem = std::get_if<QString>(&started)) return *problem;
    auto& sharing = std::get<std::unique_ptr<WindowSharing>>(started);
    if (!sharing) return QStringLiteral("nothing is switched on for sharing");

    engine::Pipeline pipeline;
    pipeline.Add(sharing->Sink());
    ingest::DecoderState scratch;
    ingest::ReadOptions options;
    options.writeSideFile = false;
    options.framing = framing;
    options.records = &pipeline;
    ingest::BatchHooks hooks;
    hooks.beforeFile = [&](const std::filesystem::path& path) {
        pipeline.BeginSource(
            {engine::Source::Kind::File, std::filesystem::absolute(path).string()});
    };
    hooks.afterFile = [&](const std::filesystem::path&) { pipeline.EndSource(true); };
    pipeline.BeginRun();
    const auto batch = ingest::LoadBatch(scratch, files, nullptr, options, hooks);
    if (batch.error) pipeline.EndSource(false);
    pipeline.EndRun();
    if (batch.error) return QString::fromStdString(batch.error->Message());
    return std::move(sharing);
}

}  // namespace sorvane::ui
