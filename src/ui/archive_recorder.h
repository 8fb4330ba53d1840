// The window's archiving: every record of the captures it reads goes into the
// archive, one transaction per file. The "File" menu's toggle turns it on or
// off (remembered between runs) and its "Archive Location..." names the
// archive; without one it is conf.ini's ARCHIVE, else "archive.sqlite" in the
// user's data folder. Failures are told in the status line and never stop the
// decoding. While a live link runs, its records wait out an archive that is
// away and go in once it answers again.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

#include "archive/archive_feed.h"
#include "archive/live_archiver.h"
#include "ingest/decoder_state.h"

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace sorvane::ui {

class ArchiveRecorder : public QObject {
    Q_OBJECT

  public:
    /// Adds the toggle and the location command at the end of `fileMenu`.
    /// Must not outlive `decoder`.
    ArchiveRecorder(ingest::DecoderState& decoder, QMenu* fileMenu, QWidget* dialogParent);
    ~ArchiveRecorder() override;

    /// The archive conf.ini names (its ARCHIVE key); empty for none.
    void SetConfiguredLocation(const QString& location) { m_configured = location; }
    /// Where records go: the chosen location, else conf.ini's, else the default.
    QString Location() const;
    bool Enabled() const;

    /// Starts the transaction of a capture file (opens the archive first).
    void BeforeFile(const std::filesystem::path& path);
    /// Commits the transaction of a completely read file.
    void AfterFile();
    /// Ends the batch; the text for the status line: the archive's name the
    /// first time records went into it, or why archiving failed; empty otherwise.
    QString BatchEnded();

    /// Archives a frame of the live link `linkName` (when archiving is on):
    /// committed once a second, and a second after the last frame of a
    /// burst. While the archive is away the frames wait; it is tried again
    /// every ten seconds. Decoding goes on whatever happens here.
    void AddLive(const QString& linkName, decode::FrameBytes frame, const QString& rxTimestamp);

    /// While the live link `linkName` runs, every HK record the decoder
    /// makes goes to AddLive; the archive is opened at once, so that one
    /// that is away is told before the first record.
    void FollowLive(const QString& linkName);
    /// The link stopped: what is left is committed (or told as not
    /// archived), and the decoder's records go to the file transactions again.
    void EndLive();

  signals:
    /// Live records were committed: a trend of the current pass can grow.
    void liveRecordsCommitted();
    /// What became of the live records (for the status line): archiving
    /// paused, resumed, or records left unarchived at the end of a link.
    void archiveStatus(const QString& text);

  private slots:
    void onToggled(bool on);
    void onChooseLocation();

  private:
    bool EnsureOpen();
    void Drop();
    /// Ends the live archiving: what is waiting is tried once more, and
    /// what was not archived told. The archive, when it is open.
    std::unique_ptr<archive::ArchiveFeed> FinishLive();
    /// Starts the live archiving with the archive open for files, if any.
    void StartLive();
    void FlushLive();
    void SetUpLiveFlush();
    /// Passes on what the live archiving did, and arms the timer that
    /// commits a burst's last records or tries an archive that is away.
    void Tell(const archive::LiveNews& news);

    ingest::DecoderState& m_decoder;
    QWidget* m_dialogParent;
    QAction* m_toggle = nullptr;
    QTimer* m_liveFlush = nullptr;  ///< commits a burst's last live records, or retries
    QElapsedTimer m_liveClock;
    QString m_configured;
    QString m_liveLink;  ///< the live link being followed; empty when none
    std::unique_ptr<archive::ArchiveFeed> m_feed;   ///< for capture files
    std::unique_ptr<archive::LiveArchiver> m_live;  ///< while a live link is archived
    QString m_openError;       ///< why the archive could not be opened in this batch
    bool m_named = false;      ///< the status line named the archive already
    bool m_triedOpen = false;  ///< an open failed in this batch: not tried again for every file
};

}  // namespace sorvane::ui
