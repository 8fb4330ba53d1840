// What the archive tests share: test frames and records, and a fixture that
// gives each test an empty archive on either back end (a file in a scratch
// folder, or a database of its own on the temporary PostgreSQL server whose
// URL is in the file named by SORVANE_TEST_PG_URL_FILE).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "test_support.h"

namespace sorvane::archive {

/// The frame buffer of a test frame (positions 1 to 51).
std::array<std::uint8_t, decode::kFrameBufferSize> Buffer(const testing::Bytes& frame);

/// The archive record of a frame decoded with a reception time text.
ArchiveRecord Record(const testing::Bytes& frame, const std::string& rxTime);

/// The record as the pipeline hands it to its sinks.
ingest::HkReception ReceptionOf(const ArchiveRecord& record);

/// A type-1 frame told apart by `tag` (channel 0, Last Exec ID) with a battery
/// voltage reading (channel 3).
testing::Bytes Type1(std::uint8_t tag, std::uint16_t battery = 400);

/// The URL of the test server; empty without one.
std::string PgBaseUrl();
/// Runs one statement on the test server; its error, or empty.
std::string PgExec(const std::string& url, const std::string& sql);
/// The URL of another database on the same server.
std::string WithDatabase(const std::string& url, const std::string& database);

/// Parameter "sqlite" or "postgres": the back end of each test.
class ArchiveTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<Archive> Open();

    /// Writes records in one transaction from `source`; the counts.
    static WriteCounts Write(Archive& archive, const std::string& source,
                             const std::vector<ArchiveRecord>& records);
    static ArchiveStats Stats(Archive& archive);
    static std::vector<ArchiveRecord> Records(Archive& archive, const RecordQuery& query);

    testing::ScratchDir m_scratch;
    std::string m_location;
    std::string m_serverUrl;  ///< empty for SQLite
    std::string m_database;   ///< the test's own database; empty for SQLite
};

}  // namespace sorvane::archive
