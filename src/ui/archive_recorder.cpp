// The window's archiving.
#include "ui/archive_recorder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include "archive/postgres_archive.h"
#include "ui/latin1.h"

namespace sorvane::ui {
namespace {

const char* const kEnabledKey = "archive/enabled";
const char* const kLocationKey = "archive/location";
const char* const kDefaultFileName = "archive.sqlite";
QString DefaultLocation() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QString::fromLatin1(kDefaultFileName));
}

/// Opens the archive at `location` for writing. A new archive in the data
/// folder needs that folder first; the folder of an archive the user named
/// is never made, since it may be a disk that is not mounted yet.
archive::Result<std::unique_ptr<archive::ArchiveFeed>> OpenFeed(const QString& location) {
    if (location == DefaultLocation()) QDir().mkpath(QFileInfo(location).absolutePath());
    return archive::ArchiveFeed::Open(QFile::encodeName(location).toStdString());
}

}  // namespace

ArchiveRecorder::ArchiveRecorder(ingest::DecoderState& decoder, QMenu* fileMenu,
                                 QWidget* dialogParent)
    : m_decoder(decoder), m_dialogParent(dialogParent) {
    m_toggle = fileMenu->addAction(QStringLiteral("Archive Records"));
    m_toggle->setObjectName(QStringLiteral("MenuFileArchive"));
    m_toggle->setCheckable(true);
    m_toggle->setChecked(QSettings().value(QString::fromLatin1(kEnabledKey), true).toBool());
    connect(m_toggle, &QAction::toggled, this, &ArchiveRecorder::onToggled);
    fileMenu
        ->addAction(QStringLiteral("Archive Location..."), this, &ArchiveRecorder::onChooseLocation)
        ->setObjectName(QStringLiteral("MenuFileArchiveLocation"));
    SetUpLiveFlush();
}

ArchiveRecorder::~ArchiveRecorder() {
    // The window is going: what waits is tried once more, and nobody is told.
    blockSignals(true);
    FinishLive();
    Drop();
    m_decoder.OnHkFrame = nullptr;  // it led here, or to the archive just closed
}

void ArchiveRecorder::SetUpLiveFlush() {
    m_liveFlush = new QTimer(this);
    m_liveFlush->setSingleShot(true);
    m_liveFlush->setInterval(static_cast<int>(archive::kLiveCommitIntervalMs));
    connect(m_liveFlush, &QTimer::timeout, this, &ArchiveRecorder::FlushLive);
}

QString ArchiveRecorder::Location() const {
    const QString chosen = QSettings().value(QString::fromLatin1(kLocationKey)).toString();
    if (!chosen.isEmpty()) return chosen;
    if (!m_configured.isEmpty()) return m_configured;
    return DefaultLocation();
}

bool ArchiveRecorder::Enabled() const { return m_toggle->isChecked(); }

bool ArchiveRecorder::EnsureOpen() {
    if (m_feed) return true;
    if (!Enabled() || m_triedOpen) return false;
    m_triedOpen = true;
    auto opened = OpenFeed(Location());
    if (const auto* error = std::get_if<archive::ArchiveError>(&opened)) {
        m_openError = QString::fromStdString(error->message);
        return false;
    }
    m_feed = std::move(std::get<std::unique_ptr<archive::ArchiveFeed>>(opened));
    if (m_liveLink.isEmpty()) m_feed->Attach(m_decoder);  // a live link keeps its own hook
    return true;
}

void ArchiveRecorder::Drop() {
    if (m_liveLink.isEmpty()) m_decoder.OnHkFrame = nullptr;
    m_feed.reset();
}

std::unique_ptr<archive::ArchiveFeed> ArchiveRecorder::FinishLive() {
    if (!m_live) return nullptr;
    m_liveFlush->stop();
    auto live = std::move(m_live);
    Tell(live->Finish());
    return live->TakeFeed();
}

void ArchiveRecorder::StartLive() {
    if (m_live || !Enabled()) return;
    if (!m_liveClock.isValid()) m_liveClock.start();
    archive::LiveArchiver::Opener open = [location = Location()] { return OpenFeed(location); };
    // An archive open for files goes on with the live records.
    if (m_feed && m_feed->Error()) m_feed.reset();
    m_live = std::make_unique<archive::LiveArchiver>(std::move(open), std::move(m_feed));
    Tell(m_live->Start(m_liveClock.elapsed()));
}

void ArchiveRecorder::FollowLive(const QString& linkName) {
    m_liveLink = linkName;
    m_decoder.OnHkFrame = [this](const ingest::DecoderState& decoder) {
        AddLive(m_liveLink, decoder.FrameBuffer, FromLatin1(decoder.RxTimestamp));
    };
    StartLive();
}

void ArchiveRecorder::EndLive() {
    m_liveLink.clear();
    if (m_live) m_feed = FinishLive();
    if (m_feed) {
        m_feed->Attach(m_decoder);
    } else {
        m_decoder.OnHkFrame = nullptr;
    }
}

void ArchiveRecorder::BeforeFile(const std::filesystem::path& path) {
    if (EnsureOpen()) m_feed->BeginFile(path);
}

void ArchiveRecorder::AfterFile() {
    if (m_feed) m_feed->EndFile();
}

QString ArchiveRecorder::BatchEnded() {
    m_triedOpen = false;
    QString text;
    if (!m_openError.isEmpty()) {
        text = QStringLiteral("not archived: ") + m_openError;
        m_openError.clear();
        return text;
    }
    if (!m_feed) return text;
    m_feed->CloseFile();
    if (const auto& error = m_feed->Error()) {
        // The next batch opens the archive afresh.
        text = QStringLiteral("archiving stopped: ") + QString::fromStdString(*error);
        Drop();
        m_named = false;
        return text;
    }
    if (!m_named) {
        m_named = true;
        text = QStringLiteral("archived in ") + QString::fromStdString(m_feed->Name());
    }
    return text;
}

void ArchiveRecorder::AddLive(const QString& linkName, decode::FrameBytes frame,
                              const QString& rxTimestamp) {
    StartLive();
    if (!m_live) return;
    Tell(m_live->Add(linkName.toStdString(), frame, rxTimestamp.toLatin1().toStdString(),
                     m_liveClock.elapsed()));
}

void ArchiveRecorder::FlushLive() {
    if (m_live) Tell(m_live->Flush(m_liveClock.elapsed()));
}

void ArchiveRecorder::Tell(const archive::LiveNews& news) {
    if (news.text) emit archiveStatus(QString::fromStdString(*news.text));
    if (news.committed) emit liveRecordsCommitted();
    if (!m_live || (!m_live->Away() && m_live->Waiting() == 0)) return;
    // A burst's last records are committed a second after it; an archive
    // that is away is tried again when it is due.
    m_liveFlush->start(
        static_cast<int>(m_live->Away() ? archive::kLiveRetryMs : archive::kLiveCommitIntervalMs));
}

void ArchiveRecorder::onToggled(bool on) {
    QSettings().setValue(QString::fromLatin1(kEnabledKey), on);
    if (on) {
        if (!m_liveLink.isEmpty()) StartLive();
        return;
    }
    m_live.reset();  // the user stopped archiving: nothing more is written
    Drop();
}

void ArchiveRecorder::onChooseLocation() {
    bool accepted = false;
    const QString text =
        QInputDialog::getText(
            m_dialogParent, QStringLiteral("Archive Location"),
            QStringLiteral("SQLite file, postgresql:// URL or service=NAME (empty: %1):")
                .arg(m_configured.isEmpty() ? DefaultLocation() : m_configured),
            QLineEdit::Normal, QSettings().value(QString::fromLatin1(kLocationKey)).toString(),
            &accepted)
            .trimmed();
    if (!accepted) return;
    const std::string location = text.toStdString();
    if (archive::IsPostgresLocation(location) && archive::MayHoldPassword(location)) {
        QMessageBox::warning(m_dialogParent, QStringLiteral("Archive Location"),
                             QStringLiteral("A password is never kept in the settings; put it "
                                            "in ~/.pgpass or a service file."));
        return;
    }
    QSettings().setValue(QString::fromLatin1(kLocationKey), text);
    // The records of a running link go on into the new archive.
    FinishLive();
    Drop();
    m_named = false;
    if (!m_liveLink.isEmpty()) StartLive();
}

}  // namespace sorvane::ui
