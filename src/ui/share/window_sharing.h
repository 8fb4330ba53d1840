// Sharing in the window: the outbox, senders and sink of a live session or
// of "Share Batch…", built from what the Station dialog keeps, and the
// status-line text while they send. The senders run on their own threads, and
// so does the reading of a batch for "Share Batch…"; the window's thread only
// asks, starts them and shows the text.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "engine/sink.h"
#include "ingest/kiss_deframer.h"

namespace sorvane::share {
class Outbox;
class Sharing;
}  // namespace sorvane::share

namespace sorvane::ui {

/// The file of the MQTT password in the user's configuration folder of the
/// program (~/.config/sorvane-hk/mqtt-password).
QString DefaultMqttPasswordPath();

class WindowSharing : public QObject {
    Q_OBJECT

  public:
    /// Sharing as the settings ask for it. `batch`: the SiDS servers take the
    /// frames of files (only for "Share Batch…"). Nothing (and no message)
    /// when nothing is switched on; a message when the outbox is refused.
    static std::variant<std::unique_ptr<WindowSharing>, QString> Start(
        const QString& passwordPath, bool batch, const std::filesystem::path& outbox);
    /// Ends a reading under way (within its block) and stops the senders
    /// within about 50 ms whatever the destinations do; what has not gone
    /// waits in the outbox.
    ~WindowSharing() override;

    /// The sink to add to the pipeline of the run.
    engine::Sink& Sink();
    /// "shared 37 frames with 2 servers · 3 waiting" and the like.
    QString StatusText() const;
    /// Reads `files` again on a thread of its own, through a pipeline that
    /// holds only the sink, and returns at once; batchRead tells the end.
    void ReadFiles(std::vector<std::filesystem::path> files, ingest::KissFraming framing);
    /// Waits for the reading (if any), then waits up to `timeout` for what
    /// was shared, stops the senders (what is left waits in the outbox) and
    /// returns the lines that tell the outcome. Blocks: not for the
    /// window's thread with a long timeout.
    QStringList Finish(std::chrono::milliseconds timeout);
    /// True while ReadFiles reads.
    bool Reading() const { return m_reading; }

  signals:
    /// About once a second while the senders run.
    void statusChanged(const QString& text);
    /// ReadFiles has read every file; `problem` names the file that failed
    /// and why, or is empty.
    void batchRead(const QString& problem);

  private:
    WindowSharing() = default;
    void JoinReader();

    std::unique_ptr<share::Outbox> m_outbox;
    std::unique_ptr<share::Sharing> m_sharing;
    QTimer m_status;
    std::thread m_reader;               ///< reads the batch again for ReadFiles
    std::atomic<bool> m_cancel{false};  ///< to the reader: end within the block
    std::atomic<bool> m_reading{false};
};

/// The number of SiDS servers switched on in the settings.
int EnabledSidsServers();

/// "Share Batch…": asks "Share the N frames of this batch with K servers?"
/// and, when the user agrees, reads the batch's files again (no side files)
/// on a thread of its own through a pipeline that holds only the sharing
/// sink. Returns at once with the sharing, whose reading and senders go on in
/// the background, or a message for the status line (nothing switched on,
/// the user declined, an outbox failure).
std::variant<std::unique_ptr<WindowSharing>, QString> ShareBatch(
    QWidget* parent, const QString& passwordPath, const std::vector<std::filesystem::path>& files,
    ingest::KissFraming framing, std::int64_t frames);

}  // namespace sorvane::ui
