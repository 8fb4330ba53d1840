// The trend window's reader thread and the window's side of it.
#include "ui/trends/trend_queries.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThread>

namespace sorvane::ui {
namespace {

// Reader threads of closed windows that still finish a slice: the
// application waits for them as it ends (main thread only).
std::vector<QPointer<QThread>>& Leftovers() {
    // A function-local static, built on first use. QPointer turns null once a thread has deleted
    // itself through the deleteLater connected in TrendQueries' constructor, so entries never
    // dangle.
    static std::vector<QPointer<QThread>> threads;
    return threads;
}

// Runs as the application object is destroyed: each thread still alive is waited for until its run
// ends, then deleted here, and threads already gone are skipped by the null check.
void WaitForLeftovers() {
    for (QPointer<QThread>& thread : Leftovers()) {
        if (thread.isNull()) continue;
        thread->wait();
        delete thread.data();
    }
    Leftovers().clear();
}

// The static's initialiser registers WaitForLeftovers with qAddPostRoutine exactly once, on the
// first thread left behind. Null entries are pruned on each call, so the list holds only threads
// not yet deleted.
void LeaveBehind(QThread* thread) {
    static const bool waited = [] {
        qAddPostRoutine(WaitForLeftovers);
        return true;
    }();
    (void)waited;
    std::erase_if(Leftovers(), [](const QPointer<QThread>& t) { return t.isNull(); });
    Leftovers().emplace_back(thread);
}

}  // namespace

TrendReader::TrendReader(QString location, std::shared_ptr<TrendMailbox> mailbox)
    : m_location(std::move(location)), m_mailbox(std::move(mailbox)) {}

TrendReader::~TrendReader() = default;

// Opens on first need only. After a success every later question reuses m_archive; after a failure
// it stays empty, so the next call tries again. `opened` is emitted on the reader's thread and
// reaches the window queued.
archive::Archive* TrendReader::Archive(QString& error) {
    if (m_archive) return m_archive.get();
    auto result =
        archive::OpenArchive(QFile::encodeName(m_location).toStdString(), archive::OpenMode::Read);
    if (const auto* failure = std::get_if<archive::ArchiveError>(&result)) {
        error = QString::fromStdString(failure->message);
        return nullptr;
    }
    m_archive = std::move(std::get<std::unique_ptr<archive::Archive>>(result));
    emit opened(QString::fromStdString(m_archive->Name()));
    return m_archive.get();
}

void TrendReader::Open() {
    QString error;
    if (Archive(error) == nullptr) emit failed(error);
}

// Swapping empties the mailbox under the lock. Of several AnswerNext calls queued by quick Asks,
// only the first to run after the latest Ask finds a question; the rest return at once.
void TrendReader::AnswerNext() {
    std::optional<std::pair<std::uint64_t, TrendRequest>> next;
    {
        const std::lock_guard lock(m_mailbox->mutex);
        next.swap(m_mailbox->next);
    }
    // Skips, unread, a question that a newer Ask or a Drop made unwanted after it was put in.
    if (!next || m_mailbox->wanted.load() != next->first) return;
    auto answer = std::make_shared<TrendAnswer>();
    answer->id = next->first;
    answer->request = std::move(next->second);
    QString error;
    if (archive::Archive* archive = Archive(error)) {
        Read(*answer, *archive);
    } else {
        answer->error = error;
    }
    // Checked again: a question superseded during its read ends with partial data, which is never
    // emitted.
    if (m_mailbox->wanted.load() == answer->id) emit answered(std::move(answer));
}

void TrendReader::Read(TrendAnswer& answer, archive::Archive& archive) {
    const std::uint64_t id = answer.id;
    const TrendRequest& request = answer.request;
    // Returning false once the id is no longer wanted makes ReadSteps and ReadPairs stop after
    // their current slice.
    const ReadProgress progress = [&](int done, int total) {
        if (m_mailbox->wanted.load() != id) return false;
        emit progressed(id, done, total);
        return true;
    };
    auto keep = [&](auto result, auto& into) {
        if (auto* failure = std::get_if<archive::ArchiveError>(&result)) {
            answer.error = QString::fromStdString(failure->message);
        } else {
            into = std::move(std::get<0>(result));
        }
    };
    switch (request.kind) {
        case TrendRequest::Kind::LastPass:
            // front() here and channels[0] and [1] below need one and two channels; the window
            // asks LastPass with one and Pairs with two.
            keep(LastPassOf(archive, request.channels.front(), request.toUtc), answer.span);
            break;
        case TrendRequest::Kind::ValuesSpan:
            keep(ValuesSpan(archive, request.channels), answer.span);
            break;
        case TrendRequest::Kind::Steps:
            keep(ReadSteps(archive, request.channels, request.fromUtc, request.toUtc, request.step,
                           progress),
                 answer.steps);
            break;
        case TrendRequest::Kind::Pairs:
            keep(ReadPairs(archive, request.channels[0], request.channels[1], request.fromUtc,
                           request.toUtc, progress),
                 answer.pairs);
            break;
    }
}

TrendQueries::TrendQueries(const QString& location, QObject* parent)
    : QObject(parent), m_mailbox(std::make_shared<TrendMailbox>()) {
    // Thread and reader have no parent: both delete themselves once the thread finishes, so they
    // may outlive this object.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("TrendReader"));
    m_reader = new TrendReader(location, m_mailbox);
    m_reader->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_reader, &TrendReader::opened, this, &TrendQueries::opened);
    connect(m_reader, &TrendReader::failed, this, &TrendQueries::failed);
    // A last filter on this thread: an answer emitted before a newer Ask or a Drop still arrives
    // queued, and m_lastId tells it apart.
    connect(m_reader, &TrendReader::answered, this, [this](TrendAnswerPtr answer) {
        if (!m_waiting || answer->id != m_lastId) return;  // superseded or dropped
        m_waiting.reset();
        emit answered(std::move(answer));
    });
    connect(m_reader, &TrendReader::progressed, this, [this](quint64 id, int done, int total) {
        if (m_waiting && id == m_lastId) emit progressed(done, total);
    });
    m_thread->start();
    QMetaObject::invokeMethod(m_reader, &TrendReader::Open, Qt::QueuedConnection);
}

// Drop makes a read in progress stop at its next slice; quit ends the thread's loop after that,
// and the thread goes to LeaveBehind rather than being waited for.
TrendQueries::~TrendQueries() {
    Drop();
    m_thread->quit();
    LeaveBehind(m_thread);
}

std::uint64_t TrendQueries::Ask(TrendRequest request) {
    const std::uint64_t id = ++m_lastId;
    m_waiting = request;
    // Wanted before it is in the mailbox: the reader never takes a question
    // that is not (yet) wanted.
    m_mailbox->wanted.store(id);
    {
        const std::lock_guard lock(m_mailbox->mutex);
        // Replaces a question not yet taken, so only the latest one waits.
        m_mailbox->next.emplace(id, std::move(request));
    }
    QMetaObject::invokeMethod(m_reader, &TrendReader::AnswerNext, Qt::QueuedConnection);
    return id;
}

void TrendQueries::Drop() {
    m_waiting.reset();
    // Ids start at 1, so a read in progress stops at its next slice and emits nothing; clearing
    // next keeps an untaken question from being started.
    m_mailbox->wanted.store(0);
    const std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->next.reset();
}

}  // namespace sorvane::ui
