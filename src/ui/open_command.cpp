// The open command.
#include "ui/open_command.h"

#include <QEventLoop>
#include <QLocale>

#include "ingest/batch_summary.h"
#include "ui/batch_list.h"
#include "ui/batch_reader.h"
#include "ui/debug_listing_model.h"
#include "ui/file_chooser.h"
#include "ui/output_clash.h"
#include "view/batch_status.h"

namespace sorvane::ui {
namespace {

/// How often the progress of a long batch is brought up to date.
constexpr int kProgressIntervalMs = 250;

/// "1.2 GB", "340 MB", "12 kB".
QString Bytes(std::uint64_t bytes) {
    return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

}  // namespace

OpenCommand::OpenCommand(ingest::DecoderState& decoder, BatchList& batchList,
                         DebugListingModel& listing, WindowHooks hooks, QObject* parent)
    : QObject(parent),
      m_decoder(decoder),
      m_batchList(batchList),
      m_listing(listing),
      m_hooks(std::move(hooks)),
      m_reader(new BatchReader(listing, this)) {
    connect(m_reader, &BatchReader::fileStarted, this, &OpenCommand::OnFileStarted);
    connect(m_reader, &BatchReader::published, this, &OpenCommand::OnPublished);
    connect(m_reader, &BatchReader::finished, this, &OpenCommand::OnFinished);
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &OpenCommand::ShowProgress);
}

OpenCommand::~OpenCommand() { m_reader->Cancel(); }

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
        request.nameFilters = {QStringLiteral("KISS Files (*.kss)"),
                               QStringLiteral("All Files (*)")};
    }
    if (!m_decoder.InputPath.empty())
        request.folder = FromFsPath(m_decoder.InputPath.parent_path());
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
    m_framing = framing;
    const bool writeSideFiles = !m_hooks.writeSideFiles || m_hooks.writeSideFiles();
    // No side file may replace a capture of the batch: checked before any is read.
    if (auto clash = writeSideFiles ? BatchClash(m_batchList.Paths()) : std::nullopt) {
        const QString text = QString::fromLocal8Bit(*clash) + QStringLiteral("; nothing was read");
        m_hooks.showStatus(text);
        if (m_hooks.refuse) m_hooks.refuse(text);
        return;
    }
    const std::vector<std::filesystem::path> paths = m_batchList.Paths();
    ingest::ReadOptions options;
    options.framing = framing;
    options.writeSideFile = writeSideFiles;
    std::vector<engine::Sink*> sinks =
        m_hooks.sinks ? m_hooks.sinks() : std::vector<engine::Sink*>{};
    m_running = true;
    m_fileCount = paths.size();
    m_currentFile.clear();
    m_hooks.batchRunning(true);
    m_sinceStart.start();
    m_progressTimer.start();
    m_cancelled = false;
    // The window handles what is pending first (the status line repaints; an
    // "Exit" given meanwhile ends the batch before its first file). The
    // reader starts from the window's state: the tables keep their records,
    // the counts were reset above.
    QMetaObject::invokeMethod(
        this,
        [this, paths, options, sinks = std::move(sinks)] {
            if (m_cancelled) {
                OnFinished(ingest::BatchResult{});
                return;
            }
            m_reader->Start(m_decoder, paths, options, sinks);
        },
        Qt::QueuedConnection);
}

void OpenCommand::OnFileStarted(const QString& path) {
    m_currentFile = path;
    if (m_sinceStart.elapsed() < kBatchProgressAfterMs) {
        m_hooks.showStatus(path);
    } else {
        ShowProgress();
    }
}

void OpenCommand::ShowProgress() {
    if (!m_running || m_currentFile.isEmpty() || m_sinceStart.elapsed() < kBatchProgressAfterMs) {
        return;
    }
    const BatchReader::Progress progress = m_reader->CurrentProgress();
    const std::uint64_t done = progress.batchBytesDone + progress.bytesRead;
    const int percent =
        progress.batchBytes == 0
            ? 0
            : static_cast<int>(100 * std::min(done, progress.batchBytes) / progress.batchBytes);
    QString text = m_currentFile + QStringLiteral(" \u00b7 reading ");
    if (progress.fileCount > 1) {
        text += QStringLiteral("file %1 of %2, ").arg(progress.fileIndex).arg(progress.fileCount);
    }
    text += QStringLiteral("%1 % of %2 \u00b7 Esc cancels")
                .arg(percent)
                .arg(Bytes(progress.batchBytes));
    m_hooks.showStatus(text);
}

void OpenCommand::OnPublished() {
    bool refresh = false;
    bool any = false;
    while (m_reader->TakePublished(m_decoder, refresh)) {
        any = true;
        if (refresh) m_hooks.refreshAfterFile();
    }
    if (any) m_listing.Publish();
}

void OpenCommand::OnFinished(const ingest::BatchResult& result) {
    m_progressTimer.stop();
    OnPublished();
    m_listing.Publish();
    ShowBatchOutcome(result, m_fileCount, m_framing);
    m_running = false;
    m_hooks.batchRunning(false);
    emit batchEnded();
}

void OpenCommand::Cancel() {
    if (!m_running) return;
    m_cancelled = true;
    m_reader->Cancel();
}

bool OpenCommand::WaitForBatch(int timeoutMs) {
    if (!m_running) return true;
    // An event loop of its own that sleeps until the batch has ended or the
    // time is up, so that the wait takes no processor time from the reader.
    QEventLoop loop;
    connect(this, &OpenCommand::batchEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !m_running;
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
        if (result.error->SideFileFailed()) {
            // Captures on read-only media are read with the side files off.
            status += QStringLiteral(
                " \u00b7 to read captures where no side file can be written, "
                "turn off \u201cWrite Side Files\u201d in the File menu");
        }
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
    if (framing == ingest::KissFraming::Standard || stats.anomalies > 0 ||
        stats.skippedFrames > 0 || stats.droppedPartial > 0) {
        appendText(ingest::RecordCountsText(stats, m_decoder.Store) + "; " +
                   ingest::FramingCountsText(stats));
    }
    const std::string hint = ingest::WrongFormHint(stats, m_decoder.Store, framing,
                                                   "\"Open KISS Stream\" in the File menu");
    if (!hint.empty()) appendText(hint);
    if (!status.isEmpty()) m_hooks.showStatus(status);
}

}  // namespace sorvane::ui
