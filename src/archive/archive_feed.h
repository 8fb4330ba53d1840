// Feeding records into the archive, shared by the window and the command
// line: one transaction per capture file, so reading that is cut short keeps
// the files it completed; a live link commits at most once a second. A file
// whose transaction fails is named and left out; the files after it are
// archived as usual.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "decode/field_readers.h"

namespace sorvane::archive {

/// A live link's transaction is committed once it is this old (milliseconds).
inline constexpr std::int64_t kLiveCommitIntervalMs = 1000;

class ArchiveFeed {
  public:
    /// Opens the archive for writing (see OpenArchive).
    static Result<std::unique_ptr<ArchiveFeed>> Open(std::string_view location);

    explicit ArchiveFeed(std::unique_ptr<Archive> archive) : m_archive(std::move(archive)) {}
    ArchiveFeed(const ArchiveFeed&) = delete;
    ArchiveFeed& operator=(const ArchiveFeed&) = delete;
    ~ArchiveFeed();

    const std::string& Name() const { return m_archive->Name(); }

    /// Starts the transaction of a capture file (its absolute path is the
    /// source); a file still open is committed first.
    void BeginFile(const std::filesystem::path& path);
    /// Adds a record to the open file's transaction; ignored outside one and
    /// after the file failed.
    void Add(const ArchiveRecord& record);
    /// Decodes a 51-byte frame (positions 1 to 51) and adds its record: for
    /// tools and tests that have frames rather than records.
    void AddFrame(decode::FrameBytes frame, std::string_view rxTimestamp);
    /// Commits the transaction of the file read last.
    void EndFile();
    /// Ends the file being read when it stopped short: its records are kept
    /// as far as they were decoded; a file that gave none leaves no trace,
    /// not even its source.
    void CloseFile();
    /// The files whose transaction failed, each "PATH: REASON", in order.
    const std::vector<std::string>& FileFailures() const { return m_fileFailures; }

    /// Adds a record from the live link `linkName`, `nowMs` being a steady
    /// clock in milliseconds. The link's transaction starts with its first
    /// record and is committed once it is a second old; a record of another
    /// link first commits the one open. True when this call committed the
    /// transaction of `linkName`.
    bool AddLive(std::string_view linkName, const ArchiveRecord& record, std::int64_t nowMs);
    /// Adds alarm events: within the transaction of the file being read (a
    /// failure drops the file, which is then one of FileFailures), otherwise
    /// in a transaction of their own. The reason when they were not added.
    std::optional<std::string> AddAlarmEvents(const std::vector<AlarmEvent>& events);
    /// Adds alarm events of the live link `linkName` to its transaction (as
    /// AddLive adds a record, started when none is open and committed once a
    /// second old). True when this call committed it.
    bool AddLiveAlarmEvents(std::string_view linkName, const std::vector<AlarmEvent>& events,
                            std::int64_t nowMs);
    /// Acknowledges archived events, in the open transaction or in one of
    /// their own (see Archive::AcknowledgeAlarmEvents). The reason on failure.
    std::optional<std::string> AcknowledgeAlarmEvents(
        const std::vector<AlarmAcknowledgement>& acknowledgements);
    /// The archived events of `query` (see Archive::AlarmEvents).
    Result<std::vector<ArchivedAlarmEvent>> AlarmEvents(const AlarmEventQuery& query) {
        return m_archive->AlarmEvents(query);
    }

    /// Commits the live records not yet committed (end of the link, idle
    /// timer); true when there were any.
    bool FlushLive();
    /// Why a live transaction failed; nothing is written after it.
    const std::optional<std::string>& Error() const { return m_error; }

    /// How long a transaction waits for another writer (see Archive::SetWriterWait).
    void SetWriterWait(std::optional<int> milliseconds) { m_archive->SetWriterWait(milliseconds); }

    /// What the committed transactions added so far.
    const WriteCounts& Counts() const { return m_counts; }

  private:
    /// Starts a transaction; false (and the failure taken) when it could not.
    bool Begin(const Source& source);
    /// Makes sure the live transaction of `linkName` is open; false when it could not be.
    bool OpenLive(std::string_view linkName, std::int64_t nowMs);
    /// Commits the live transaction once it is a second old; true when it did.
    bool CommitWhenDue(std::int64_t nowMs);
    /// Commits; false (and the failure taken) when that failed.
    bool Commit();
    /// The open transaction failed: rolled back, and the failure noted.
    void Fail(const std::string& reason);

    std::unique_ptr<Archive> m_archive;
    RecordDecoder m_decoder;
    enum class Open { None, File, Live } m_open = Open::None;
    std::int64_t m_records = 0;      ///< records handed over in the open transaction
    std::string m_fileName;          ///< the file of the open transaction
    std::int64_t m_liveStartMs = 0;  ///< when the live transaction began
    std::string m_liveLink;          ///< the link of the live transaction
    std::optional<std::string> m_error;
    std::vector<std::string> m_fileFailures;
    WriteCounts m_counts;
};

}  // namespace sorvane::archive
