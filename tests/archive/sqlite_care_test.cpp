// SQLite archives handled with care: a damaged or foreign file is refused and
// left as it was to the byte, its -wal, -shm and journal too; names that are
// no file and symbolic links are refused; reading never writes a file; a new
// archive may be read by others but never written, whatever the umask.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "test_support.h"

namespace sorvane::archive {
namespace {

namespace fs = std::filesystem;

/// A hash of the bytes of a database file and of each file beside it;
/// "missing" for those that are not there.
std::string FileState(const fs::path& path) {
    std::string state;
    // Covers the database and the three files SQLite may keep beside it (write-ahead log, shared
    // memory, rollback journal); two calls give equal text only if no file appeared, vanished or
    // changed its hash.
    for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path file = path.string() + suffix;
        state += (suffix.empty() ? std::string("file") : suffix) + ": ";
        state += fs::exists(file)
                     ? std::to_string(std::hash<std::string>{}(testing::ReadFile(file)))
                     : "missing";
        state += '\n';
    }
    return state;
}

/// `count` records of all four frame types, one a second.
std::vector<ArchiveRecord> Records(int count) {
    std::vector<ArchiveRecord> records;
    for (int i = 0; i < count; ++i) {
        // The low byte of i goes to position 28, and for types 2 to 4 the next byte to position
        // 29; types cycle 1 to 4 a second apart, so i = 6 gives a type-3 frame tagged 6, six
        // seconds after the first.
        const auto tag = static_cast<std::uint8_t>(i);
        const std::string time = FormatUtc(1797069600 + i);
        const int type = 1 + i % 4;
        records.push_back(Record(
            type == 1
                ? Type1(tag)
                : testing::HkFrame(type, {{28, tag}, {29, static_cast<std::uint8_t>(i >> 8)}}),
            time));
    }
    return records;
}

std::unique_ptr<Archive> OpenOrFail(const fs::path& path, OpenMode mode) {
    // Adds a non-fatal failure and returns null, so callers stop with ASSERT_TRUE; on success the
    // archive is moved out of the variant.
    auto opened = OpenArchive(path.string(), mode);
    if (const auto* error = std::get_if<ArchiveError>(&opened)) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Archive>>(opened));
}

/// Writes records in one transaction; the failure, or empty.
std::string TryWrite(Archive& archive, const std::string& source,
                     const std::vector<ArchiveRecord>& records) {
    // Returns at the first step that fails; an empty result means Begin, every Add and Commit
    // succeeded.
    if (auto error = archive.Begin({SourceKind::File, source})) return error->message;
    for (const auto& record : records) {
        if (auto error = archive.Add(record)) return error->message;
    }
    auto committed = archive.Commit();
    if (const auto* error = std::get_if<ArchiveError>(&committed)) return error->message;
    return {};
}

/// Every record and the stats of the archive, or the failure.
std::string ReadAll(const fs::path& path) {
    auto opened = OpenArchive(path.string(), OpenMode::Read);
    if (const auto* error = std::get_if<ArchiveError>(&opened)) return error->message;
    Archive& archive = *std::get<std::unique_ptr<Archive>>(opened);
    const auto stats = archive.Stats();
    if (const auto* error = std::get_if<ArchiveError>(&stats)) return error->message;
    // All four types with no time bound on either side, so every stored record is visited; the
    // first error ends the walk.
    for (int type = 1; type <= 4; ++type) {
        if (auto error = archive.ForEachRecord({type, std::nullopt, std::nullopt},
                                               [](const ArchiveRecord&) {})) {
            return error->message;
        }
    }
    return {};
}

/// Runs SQL on a database with SQLite itself; the error, or empty.
std::string SqliteExec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    // No row callback, as only the outcome matters; SQLite allocates the message, which may be
    // null and is released with sqlite3_free.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    std::string error = rc == SQLITE_OK ? "" : (message ? message : "error");
    sqlite3_free(message);
    return error;
}

// Damages each page of one archive in turn and requires either a refusal with a one-line message
// and every file left as it was, or an archive that takes more records and reads back without
// error.
TEST(SqliteArchiveCare, DamagedPageIsRefusedUnchangedOrLeavesTheArchiveReadable) {
    testing::ScratchDir scratch;
    const fs::path base = scratch.path() / "base.db";
    {
        auto archive = OpenOrFail(base, OpenMode::Write);
        ASSERT_TRUE(archive);
        ASSERT_EQ(TryWrite(*archive, "/cap/a.kss", Records(160)), "");
    }
    const auto more = Records(200);
    const auto size = fs::file_size(base);
    constexpr std::uintmax_t kPage = 4096;  // SQLite's default page size
    // More than ten whole pages, so the damage reaches well past the first page.
    ASSERT_GT(size / kPage, 10u);
    int refused = 0;
    for (std::uintmax_t page = 0; page < size / kPage; ++page) {
        const fs::path damaged = scratch.path() / "damaged.db";
        // A fresh copy for each page, so damage never adds up from one page to the next.
        fs::copy_file(base, damaged, fs::copy_options::overwrite_existing);
        {
            // 200 bytes in the middle of the page.
            std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
            // Page 3, for example, has bytes 13788 to 13987 overwritten; the stream closes at the
            // end of this block, before the state is taken.
            file.seekp(static_cast<std::streamoff>(page * kPage + 1500));
            const std::string junk(200, '\xA5');
            file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        const std::string before = FileState(damaged);
        auto opened = OpenArchive(damaged.string(), OpenMode::Write);
        if (const auto* error = std::get_if<ArchiveError>(&opened)) {
            ++refused;
            EXPECT_NE(error->message.find("left unchanged"), std::string::npos) << error->message;
            EXPECT_EQ(error->message.find('\n'), std::string::npos) << error->message;
            EXPECT_EQ(FileState(damaged), before) << "page " << page;
            continue;
        }
        // An archive that passed the check takes records and stays readable.
        Archive& archive = *std::get<std::unique_ptr<Archive>>(opened);
        // Records 160 to 199 of the larger run are new to the archive.
        EXPECT_EQ(TryWrite(archive, "/cap/b.kss", {more.begin() + 160, more.end()}), "")
            << "page " << page;
        // Closes the writer before ReadAll opens the file again.
        std::get<std::unique_ptr<Archive>>(opened).reset();
        EXPECT_EQ(ReadAll(damaged), "") << "page " << page;
    }
    // At least one damaged page must be caught, or the refusal branch would never have run.
    EXPECT_GT(refused, 0);
}

TEST(SqliteArchiveCare, ForeignDatabaseWithAnUncheckpointedLogIsLeftAsItWas) {
    testing::ScratchDir scratch;
    const fs::path path = scratch.path() / "foreign.db";
    // A program that stopped with its records still in the write-ahead log.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // PERSIST_WAL keeps the -wal file when the connection closes and NO_CKPT_ON_CLOSE stops the
    // close from copying the log into the main file; with autocheckpoint off below, the inserted
    // row lives only in the log.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(SqliteExec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                         "CREATE TABLE notes (a, b); INSERT INTO notes VALUES (1, 2)"),
              "");
    sqlite3_close(db);
    ASSERT_TRUE(fs::exists(path.string() + "-wal"));
    ASSERT_TRUE(fs::exists(path.string() + "-shm"));
    // Taken once; each refused open, Write first and then Read, must leave every file unchanged,
    // so nothing may replay or checkpoint the log.
    const std::string before = FileState(path);
    for (const OpenMode mode : {OpenMode::Write, OpenMode::Read}) {
        auto opened = OpenArchive(path.string(), mode);
        ASSERT_TRUE(std::holds_alternative<ArchiveError>(opened));
        EXPECT_NE(std::get<ArchiveError>(opened).message.find("another program"), std::string::npos)
            << std::get<ArchiveError>(opened).message;
        EXPECT_EQ(FileState(path), before);
    }
}

TEST(SqliteArchiveCare, NamesThatAreNoFileAreRefused) {
    testing::ScratchDir scratch;
    const fs::path before = fs::current_path();
    // With the scratch folder as working directory, any file these names created relative to it
    // would make the folder non-empty below.
    fs::current_path(scratch.path());
    for (const char* name :
         {":memory:", "file::memory:", "file:x.db?mode=memory", "file:x.db", "FILE:x.db", ""}) {
        for (const OpenMode mode : {OpenMode::Write, OpenMode::Read}) {
            auto opened = OpenArchive(name, mode);
            ASSERT_TRUE(std::holds_alternative<ArchiveError>(opened)) << name;
        }
    }
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    fs::current_path(before);
}

TEST(SqliteArchiveCare, SymbolicLinkIsRefusedAndItsTargetNotMade) {
    testing::ScratchDir scratch;
    fs::create_directory(scratch.path() / "victims");
    fs::create_directory(scratch.path() / "work");
    const fs::path link = scratch.path() / "work" / "ar.db";
    // The link dangles, so an open that followed it in Write mode would create the target.
    fs::create_symlink("../victims/newdb", link);
    for (const OpenMode mode : {OpenMode::Write, OpenMode::Read}) {
        auto opened = OpenArchive(link.string(), mode);
        ASSERT_TRUE(std::holds_alternative<ArchiveError>(opened));
        EXPECT_NE(std::get<ArchiveError>(opened).message.find("symbolic link"), std::string::npos);
    }
    // Neither mode created the target through the link.
    EXPECT_TRUE(fs::is_empty(scratch.path() / "victims"));
    // A link to a real archive is refused as well.
    {
        // A real archive at the target, so the last check refuses the link itself rather than a
        // missing file.
        auto archive = OpenOrFail(scratch.path() / "victims" / "newdb", OpenMode::Write);
        ASSERT_TRUE(archive);
    }
    EXPECT_TRUE(std::holds_alternative<ArchiveError>(OpenArchive(link.string(), OpenMode::Write)));
}

TEST(SqliteArchiveCare, NewArchiveIsWritableByItsOwnerOnlyWhateverTheUmask) {
    testing::ScratchDir scratch;
    // Umask 0 lets every permission bit the archive code asks for through, so the bits checked
    // below come from that code; the old mask is restored right after the open.
    const mode_t old = ::umask(0);
    auto archive = OpenOrFail(scratch.path() / "new.db", OpenMode::Write);
    ::umask(old);
    ASSERT_TRUE(archive);
    // A committed transaction leaves the -wal and -shm files beside the open archive, and they
    // must carry the same bits.
    ASSERT_EQ(TryWrite(*archive, "/cap/a.kss", Records(4)), "");
    for (const char* name : {"new.db", "new.db-wal", "new.db-shm"}) {
        struct stat info {};
        ASSERT_EQ(::stat((scratch.path() / name).c_str(), &info), 0) << name;
        // Owner read and write, group and others read only; masking with 0777 drops the file-type
        // bits.
        EXPECT_EQ(info.st_mode & 0777, 0644u) << name;
    }
}

TEST(SqliteArchiveCare, ReadingMakesNoFileAndSeesWhatAWriterCommitsMeanwhile) {
    testing::ScratchDir scratch;
    const fs::path path = scratch.path() / "archive.db";
    const auto records = Records(20);
    {
        auto writer = OpenOrFail(path, OpenMode::Write);
        ASSERT_TRUE(writer);
        ASSERT_EQ(TryWrite(*writer, "/cap/a.kss", {records.begin(), records.begin() + 10}), "");
    }
    // Taken after the first writer closed, so opening for reading must leave every file as it is.
    const std::string before = FileState(path);
    auto reader = OpenOrFail(path, OpenMode::Read);
    ASSERT_TRUE(reader);
    // Sums the records of all types through the one reader kept open; -1 marks a failed Stats.
    const auto count = [&] {
        auto stats = reader->Stats();
        if (const auto* error = std::get_if<ArchiveError>(&stats)) {
            ADD_FAILURE() << error->message;
            return std::int64_t{-1};
        }
        std::int64_t total = 0;
        for (const auto& type : std::get<ArchiveStats>(stats).types) total += type.records;
        return total;
    };
    EXPECT_EQ(count(), 10);
    EXPECT_EQ(FileState(path), before);  // no -wal or -shm made

    {
        // A second writer on the same file while the reader stays open; the reader's next Stats
        // must see its commit.
        auto writer = OpenOrFail(path, OpenMode::Write);
        ASSERT_TRUE(writer);
        ASSERT_EQ(TryWrite(*writer, "/cap/b.kss", {records.begin() + 10, records.end()}), "");
        EXPECT_EQ(count(), 20);  // beside the writer
    }
    EXPECT_EQ(count(), 20);  // after it
    // The reader closes first, then a full read goes through a new connection.
    reader.reset();
    EXPECT_EQ(ReadAll(path), "");
}

}  // namespace
}  // namespace sorvane::archive
