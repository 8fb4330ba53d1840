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
// A live link whose archive failed tries it again after this long (milliseconds).
constexpr std::int64_t kLiveRetryMs = 10000;

QString DefaultLocation() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QString::fromLatin1(kDefaultFileName));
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

ArchiveRecorder::~ArchiveRecorder() { Drop(); }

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
    const QString location = Location();
    if (!archive::IsPostgresLocation(location.toStdString())) {
        // A new archive in the data folder needs that folder first.
        QDir().mkpath(QFileInfo(location).absolutePath());
    }
    auto opened = archive::ArchiveFeed::Open(QFile::encodeName(location).toStdString());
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

void ArchiveRecorder::FollowLive(const QString& linkName) {
    m_liveLink = linkName;
    m_decoder.OnHkFrame = [this](const ingest::DecoderState& decoder) {
        AddLive(m_liveLink, decoder.FrameBuffer, FromLatin1(decoder.RxTimestamp));
    };
}

void ArchiveRecorder::EndLive() {
    m_liveLink.clear();
    FlushLive();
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
    if (!m_liveClock.isValid()) m_liveClock.start();
    const std::int64_t now = m_liveClock.elapsed();
    // After a failure the archive is tried again now and then, not for every frame.
    if (!m_feed && m_triedOpen && now - m_lastLiveAttemptMs >= kLiveRetryMs) m_triedOpen = false;
    if (!m_feed && !m_triedOpen) m_lastLiveAttemptMs = now;
    if (!EnsureOpen()) {
        if (!m_openError.isEmpty())
            emit archiveStatus(QStringLiteral("not archived: ") + m_openError);
        m_openError.clear();
        return;
    }
    const bool committed =
        m_feed->AddLive(linkName.toStdString(), frame, rxTimestamp.toLatin1().toStdString(), now);
    if (LiveFailed()) return;
    m_liveFlush->start();
    if (committed) emit liveRecordsCommitted();
}

void ArchiveRecorder::FlushLive() {
    if (!m_feed) return;
    const bool committed = m_feed->FlushLive();
    if (LiveFailed()) return;
    if (committed) emit liveRecordsCommitted();
}

bool ArchiveRecorder::LiveFailed() {
    const auto& error = m_feed->Error();
    if (!error) return false;
    emit archiveStatus(QStringLiteral("archiving stopped: ") + QString::fromStdString(*error));
    Drop();
    m_named = false;
    m_triedOpen = true;
    m_lastLiveAttemptMs = m_liveClock.elapsed();
    return true;
}

void ArchiveRecorder::onToggled(bool on) {
    QSettings().setValue(QString::fromLatin1(kEnabledKey), on);
    if (!on) Drop();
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
    if (archive::IsPostgresLocation(location) &&
        archive::LocationWithoutPassword(location) != location) {
        QMessageBox::warning(m_dialogParent, QStringLiteral("Archive Location"),
                             QStringLiteral("A password is never kept in the settings; put it "
                                            "in ~/.pgpass or a service file."));
        return;
    }
    QSettings().setValue(QString::fromLatin1(kLocationKey), text);
    Drop();
    m_named = false;
}

}  // namespace sorvane::ui
