// Reading a batch off the window's thread: the captures are read on a worker
// thread into a decoder state of its own, through the pipeline's sinks, while
// the window stays free. After a completed file (at most every
// kBatchRedrawIntervalMs, and always after the first and the last) the worker
// publishes a copy of its state, which the window takes as its own and shows.
// Progress is read from atomics; a batch can be cancelled.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/pipeline.h"
#include "ingest/batch_loader.h"
#include "ingest/decoder_state.h"

namespace sorvane::ui {

class DebugListingModel;

class BatchReader : public QObject {
    Q_OBJECT

  public:
    /// Lists frames on `listing` (from the worker thread).
    explicit BatchReader(DebugListingModel& listing, QObject* parent = nullptr);
    ~BatchReader() override;

    /// Starts reading `paths` on the worker, from a copy of `start` (the
    /// window's state, counts reset), handing every record to `sinks` (each
    /// safe to call from the worker). Refused while a batch runs.
    bool Start(const ingest::DecoderState& start, std::vector<std::filesystem::path> paths,
               ingest::ReadOptions options, std::vector<engine::Sink*> sinks);
    bool Running() const { return m_thread.joinable(); }
    /// Asks the worker to stop within the block it reads; the batch ends as
    /// a failed one ("reading cancelled").
    void Cancel() { m_cancel = true; }
    /// Waits for the worker to end, handling its last publication.
    void Wait();

    /// Takes the newest published state into `into`; false when there is
    /// nothing new. `refresh` tells whether a completed file is behind it
    /// (the window refreshes), or only the records of a file that failed.
    bool TakePublished(ingest::DecoderState& into, bool& refresh);

    struct Progress {
        std::size_t fileIndex = 0;  ///< 1-based file being read; 0 before the first
        std::size_t fileCount = 0;
        std::filesystem::path path;        ///< the file being read
        std::uint64_t bytesRead = 0;       ///< of that file
        std::uint64_t fileBytes = 0;       ///< its size when the reading began
        std::uint64_t batchBytesDone = 0;  ///< of the files before it
        std::uint64_t batchBytes = 0;      ///< of every file of the batch
    };
    Progress CurrentProgress() const;

  signals:
    /// A file is about to be read (the status line names it).
    void fileStarted(const QString& path);
    /// A newer state is published (TakePublished).
    void published();
    /// The batch ended; its outcome.
    void finished(const ingest::BatchResult& result);

  private:
    void Run(std::vector<std::filesystem::path> paths, ingest::ReadOptions options,
             std::vector<engine::Sink*> sinks);
    void Publish(bool refresh);
    void Join();

    DebugListingModel& m_listing;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::uint64_t> m_bytesRead{0};

    ingest::DecoderState m_work;  ///< the worker's own; touched only by the worker while it runs
    mutable std::mutex m_mutex;   ///< guards what follows
    /// Publications not yet taken: the newest one with a completed file
    /// behind it, and after it, at the end of a batch whose file failed, the
    /// state with that file's records.
    std::deque<std::pair<ingest::DecoderState, bool>> m_published;
    Progress m_progress;
};

}  // namespace sorvane::ui
