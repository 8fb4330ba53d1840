// The archive tests' shared frames, records and fixture.
#include "archive_fixture.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

namespace sorvane::archive {

using testing::Bytes;
using testing::HkFrame;

std::array<std::uint8_t, decode::kFrameBufferSize> Buffer(const Bytes& frame) {
    std::array<std::uint8_t, decode::kFrameBufferSize> buffer{};
    std::copy(frame.begin(), frame.end(), buffer.begin() + 1);
    return buffer;
}

ArchiveRecord Record(const Bytes& frame, const std::string& rxTime) {
    thread_local RecordDecoder decoder;  // its scratch tables are large; made once
    auto record = decoder.Decode(Buffer(frame), rxTime);
    EXPECT_TRUE(record.has_value());
    return record.value_or(ArchiveRecord{});
}

ingest::HkReception ReceptionOf(const ArchiveRecord& record) {
    ingest::HkReception reception;
    reception.record.type = record.frameType;
    reception.record.values = record.values;
    reception.record.hkTime = record.hkTime;
    reception.frame = record.frame;
    reception.rxTimestamp = record.rxTime;
    return reception;
}

Bytes Type1(std::uint8_t tag, std::uint16_t battery) {
    Bytes frame = HkFrame(1, {{21, tag}, {23, 26}, {24, 12}, {25, 12}});
    testing::SetU16(frame, 29, battery);
    return frame;
}

std::string PgBaseUrl() {
    const char* file = std::getenv("SORVANE_TEST_PG_URL_FILE");
    if (file == nullptr) return {};
    std::ifstream in(file);
    std::string url;
    std::getline(in, url);
    return url;
}

std::string PgExec(const std::string& url, const std::string& sql) {
    PGconn* connection = PQconnectdb(url.c_str());
    std::string error;
    if (PQstatus(connection) != CONNECTION_OK) {
        error = PQerrorMessage(connection);
    } else {
        PGresult* r = PQexec(connection, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
            error = PQresultErrorMessage(r);
        }
        PQclear(r);
    }
    PQfinish(connection);
    return error;
}

std::string WithDatabase(const std::string& url, const std::string& database) {
    const std::size_t query = std::min(url.find('?'), url.size());
    const std::size_t slash = url.rfind('/', query);
    return url.substr(0, slash + 1) + database + url.substr(query);
}

void ArchiveTest::SetUp() {
    if (GetParam() == "sqlite") {
        m_location = (m_scratch.path() / "archive.db").string();
        return;
    }
    m_serverUrl = PgBaseUrl();
    if (m_serverUrl.empty()) GTEST_FAIL() << "SORVANE_TEST_PG_URL_FILE names no server";
    static std::atomic<int> counter{0};
    m_database = "archive_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    ASSERT_EQ(PgExec(m_serverUrl, "CREATE DATABASE " + m_database), "");
    m_location = WithDatabase(m_serverUrl, m_database);
}

void ArchiveTest::TearDown() {
    if (!m_database.empty()) PgExec(m_serverUrl, "DROP DATABASE " + m_database + " WITH (FORCE)");
}

std::unique_ptr<Archive> ArchiveTest::Open() {
    auto opened = OpenArchive(m_location, OpenMode::Write);
    if (const auto* error = std::get_if<ArchiveError>(&opened)) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Archive>>(opened));
}

WriteCounts ArchiveTest::Write(Archive& archive, const std::string& source,
                               const std::vector<ArchiveRecord>& records) {
    EXPECT_EQ(archive.Begin({SourceKind::File, source}), std::nullopt);
    for (const auto& record : records) {
        const auto error = archive.Add(record);
        EXPECT_FALSE(error.has_value()) << error->message;
    }
    auto committed = archive.Commit();
    if (const auto* error = std::get_if<ArchiveError>(&committed)) ADD_FAILURE() << error->message;
    return std::get_if<WriteCounts>(&committed) ? std::get<WriteCounts>(committed) : WriteCounts{};
}

ArchiveStats ArchiveTest::Stats(Archive& archive) {
    auto stats = archive.Stats();
    if (const auto* error = std::get_if<ArchiveError>(&stats)) ADD_FAILURE() << error->message;
    return std::get_if<ArchiveStats>(&stats) ? std::get<ArchiveStats>(stats) : ArchiveStats{};
}

std::vector<ArchiveRecord> ArchiveTest::Records(Archive& archive, const RecordQuery& query) {
    std::vector<ArchiveRecord> records;
    const auto error =
        archive.ForEachRecord(query, [&](const ArchiveRecord& r) { records.push_back(r); });
    EXPECT_FALSE(error.has_value()) << error->message;
    return records;
}

}  // namespace sorvane::archive
