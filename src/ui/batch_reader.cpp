// Reading a batch off the window's thread.
#include "ui/batch_reader.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include "ui/batch_list.h"
#include "ui/debug_listing_model.h"
#include "ui/open_command.h"

namespace sorvane::ui {
namespace {

std::uint64_t FileSize(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // On any error the size counts as 0, so a missing file adds nothing to the batch total or to
    // the done bytes.
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

BatchReader::BatchReader(DebugListingModel& listing, QObject* parent)
    : QObject(parent), m_listing(listing) {}

BatchReader::~BatchReader() {
    // Cancelling first lets the load stop at its next check. The join then keeps the thread from
    // outliving the members it uses.
    m_cancel = true;
    Join();
}

void BatchReader::Join() {
    if (m_thread.joinable()) m_thread.join();
}

bool BatchReader::Start(const ingest::DecoderState& start, std::vector<std::filesystem::path> paths,
                        ingest::ReadOptions options, std::vector<engine::Sink*> sinks) {
    // While a batch runs, a second Start is refused and no state is reset.
    if (Running()) return false;
    // m_work is the reader thread's own decoder state, seeded from `start` and copied out by
    // Publish.
    m_work = start;
    m_cancel = false;
    m_bytesRead = 0;
    {
        std::lock_guard lock(m_mutex);
        m_published.clear();
        m_progress = Progress{};
        m_progress.fileCount = paths.size();
    }
    m_thread = std::thread([this, paths = std::move(paths), options, sinks = std::move(sinks)] {
        Run(paths, options, sinks);
    });
    return true;
}

void BatchReader::Run(std::vector<std::filesystem::path> paths, ingest::ReadOptions options,
                      std::vector<engine::Sink*> sinks) {
    std::uint64_t batchBytes = 0;
    // The batch total is summed on the reader thread, so stat calls on many files never hold up
    // the window.
    for (const auto& path : paths) batchBytes += FileSize(path);
    {
        std::lock_guard lock(m_mutex);
        m_progress.batchBytes = batchBytes;
    }

    engine::Pipeline pipeline;
    for (engine::Sink* sink : sinks) pipeline.Add(*sink);
    // With no sinks, the loader gets no record target at all.
    options.records = pipeline.Empty() ? nullptr : &pipeline;
    options.cancel = &m_cancel;
    options.bytesRead = &m_bytesRead;

    // The first file is shown at once; after that at most every
    // kBatchRedrawIntervalMs, and the last always.
    QElapsedTimer sincePublish;
    ingest::BatchHooks hooks;
    std::size_t index = 0;
    bool sourceOpen = false;
    hooks.beforeFile = [&](const std::filesystem::path& path) {
        ++index;
        const std::uint64_t size = FileSize(path);
        {
            std::lock_guard lock(m_mutex);
            // The previous file's size is added to the done bytes before this file's size replaces
            // it. With files of 100 and 250 bytes, before the second file done is 100, and the
            // first file adds 0.
            m_progress.batchBytesDone += m_progress.fileBytes;
            m_progress.fileIndex = index;
            m_progress.path = path;
            m_progress.fileBytes = size;
        }
        // bytesRead counts within the current file, so it restarts at 0 for each file.
        m_bytesRead = 0;
        QMetaObject::invokeMethod(
            this, [this, text = FromFsPath(path)] { emit fileStarted(text); },
            Qt::QueuedConnection);
        pipeline.BeginSource(engine::FileSource(path));
        sourceOpen = true;
    };
    hooks.stopBeforeFile = [this] { return m_cancel.load(); };
    bool refreshPending = false;  ///< a completed file is not yet published
    hooks.afterFile = [&](const std::filesystem::path&) {
        pipeline.EndSource(true);
        sourceOpen = false;
        refreshPending = true;
        // The timer is invalid until the first publish, so the first completed file always shows
        // at once. Later files that come sooner than the interval leave refreshPending set for the
        // final Publish.
        if (!sincePublish.isValid() || sincePublish.elapsed() >= kBatchRedrawIntervalMs) {
            Publish(true);
            refreshPending = false;
            sincePublish.start();
        }
    };

    pipeline.BeginRun();
    ingest::BatchResult result = ingest::LoadBatch(m_work, paths, &m_listing, options, hooks);
    // A source still open here means a file stopped part-way, so it is closed as not completed.
    if (sourceOpen) pipeline.EndSource(false);  // failed or cancelled
    pipeline.EndRun();
    // After a file that failed, its records are in the tables, but what is
    // on show stays as after the last completed file.
    Publish(refreshPending || !result.error);
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)] {
            // Posting this is the thread's last step, so the join only waits for the thread to
            // return.
            Join();
            // published comes before finished, so listeners take the last snapshot before they see
            // the result.
            emit published();
            emit finished(result);
        },
        Qt::QueuedConnection);
}

void BatchReader::Publish(bool refresh) {
    {
        std::lock_guard lock(m_mutex);
        // A refreshing snapshot stands for the whole state, so it drops older snapshots that are
        // still waiting; a non-refreshing one queues behind them.
        if (refresh) m_published.clear();
        m_published.emplace_back(m_work, refresh);
    }
    QMetaObject::invokeMethod(this, &BatchReader::published, Qt::QueuedConnection);
}

bool BatchReader::TakePublished(ingest::DecoderState& into, bool& refresh) {
    std::lock_guard lock(m_mutex);
    if (m_published.empty()) return false;
    // Snapshots are taken oldest first, one per call, until this returns false.
    into = std::move(m_published.front().first);
    refresh = m_published.front().second;
    m_published.pop_front();
    return true;
}

void BatchReader::Wait() { Join(); }

BatchReader::Progress BatchReader::CurrentProgress() const {
    std::lock_guard lock(m_mutex);
    Progress progress = m_progress;
    // bytesRead is an atomic that the loader writes. It is read here, not kept under the mutex
    // with the other fields.
    progress.bytesRead = m_bytesRead.load(std::memory_order_relaxed);
    return progress;
}

}  // namespace sorvane::ui
