// The trend window's questions to the archive, answered off the window's
// thread: a TrendReader on a thread of its own, with its own connection
// opened for reading only, reads one question at a time, a slice at a time.
// A newer question supersedes an older one: the older stops at its next
// slice and its answer is dropped. Answers and progress come back as queued
// signals; the window never waits for them.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "ui/trends/trend_reads.h"

class QThread;

namespace sorvane::ui {

/// One question of the trend window.
struct TrendRequest {
    enum class Kind {
        LastPass,    ///< the last pass of channels[0], looked for back from toUtc (now)
        ValuesSpan,  ///< first and last time of a value of any of the channels
        Steps,       ///< buckets of `step` seconds of the channels over the time range
        Pairs,       ///< channels[0] against channels[1] over the time range
    };
    Kind kind = Kind::Steps;
    std::vector<int> channels;
    std::int64_t fromUtc = 0;  ///< seconds, included (Steps: a multiple of step)
    std::int64_t toUtc = 0;    ///< seconds, included (Steps: one less than a multiple of step)
    std::int64_t step = 60;    ///< seconds per bucket (Steps)
};

/// The answer to one question.
struct TrendAnswer {
    std::uint64_t id = 0;  ///< as Ask returned it
    TrendRequest request;
    std::optional<QString> error;  ///< why there is no answer
    std::optional<TimeSpan> span;  ///< LastPass, ValuesSpan: nothing without values
    std::vector<std::vector<archive::SeriesBucket>> steps;  ///< Steps: per channel
    std::vector<std::pair<double, double>> pairs;           ///< Pairs
};
using TrendAnswerPtr = std::shared_ptr<TrendAnswer>;

/// The latest question, passed from the window's thread to the reader's.
struct TrendMailbox {
    std::mutex mutex;
    std::optional<std::pair<std::uint64_t, TrendRequest>> next;  ///< not yet taken
    std::atomic<std::uint64_t> wanted{0};  ///< the question whose answer is wanted; 0: none
};

/// Reads the archive for the trend window on its own thread.
class TrendReader : public QObject {
    Q_OBJECT

  public:
    TrendReader(QString location, std::shared_ptr<TrendMailbox> mailbox);
    ~TrendReader() override;

    /// Opens the archive (for reading only); `opened` or `failed` tells how it went.
    void Open();
    /// Answers the question in the mailbox, if any is there.
    void AnswerNext();

  signals:
    void opened(const QString& name);
    void failed(const QString& message);
    void answered(sorvane::ui::TrendAnswerPtr answer);
    void progressed(quint64 id, int done, int total);

  private:
    /// The archive, opened now if need be; nothing and the reason on failure.
    archive::Archive* Archive(QString& error);
    void Read(TrendAnswer& answer, archive::Archive& archive);

    QString m_location;
    std::shared_ptr<TrendMailbox> m_mailbox;
    std::unique_ptr<archive::Archive> m_archive;
};

/// The window's side of its reader: asks, and passes on the answer to the
/// latest question only.
class TrendQueries : public QObject {
    Q_OBJECT

  public:
    /// Starts the reader; it opens the archive at `location` at once.
    explicit TrendQueries(const QString& location, QObject* parent = nullptr);
    /// Tells a question being read to stop; never waits for it. The
    /// reader's thread ends on its own, and the application waits for it
    /// when it closes.
    ~TrendQueries() override;

    /// Asks `request`, superseding the question before; its answer's id.
    std::uint64_t Ask(TrendRequest request);
    /// Drops the question asked: its answer will not come.
    void Drop();
    /// A question is asked and not answered yet.
    bool Busy() const { return m_waiting.has_value(); }
    /// The question asked and not answered yet, if any.
    const TrendRequest* Waiting() const { return m_waiting ? &*m_waiting : nullptr; }

  signals:
    void opened(const QString& name);
    void failed(const QString& message);
    /// The answer to the latest question.
    void answered(sorvane::ui::TrendAnswerPtr answer);
    /// Slices of the latest question read so far, of all.
    void progressed(int done, int total);

  private:
    std::shared_ptr<TrendMailbox> m_mailbox;
    QThread* m_thread = nullptr;
    TrendReader* m_reader = nullptr;
    std::uint64_t m_lastId = 0;
    std::optional<TrendRequest> m_waiting;
};

}  // namespace sorvane::ui
