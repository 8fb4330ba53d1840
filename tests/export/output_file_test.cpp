// The output file: written aside and renamed, streamed or whole, and never
// written through a symbolic link at its path.
#include "export/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "export/csv_writer.h"
#include "export/report_writer.h"
#include "test_support.h"

namespace sorvane::exports {
namespace {

using sorvane::testing::FileSizeLimit;
using sorvane::testing::PermissionsOf;
using sorvane::testing::ReadFile;
using sorvane::testing::ScopedUmask;
using sorvane::testing::ScratchDir;

/// A text of `size` bytes that shows where a piece went missing or repeated.
std::string Counting(std::size_t size) {
    // Numbers and blanks are appended up to size and the text is then cut to exactly size bytes. A
    // lost or doubled piece then shows as a break in the count.
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + ' ';
    text.resize(size);
    return text;
}

/// Writes `text` in pieces of `piece` bytes; `inPlace` fills each piece into
/// room asked for with a few bytes to spare, which are then not written.
std::optional<std::string> Streamed(const std::filesystem::path& path, const std::string& text,
                                    std::size_t piece, bool inPlace = false) {
    OutputFile file(path);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string_view part = std::string_view(text).substr(at, piece);
        if (inPlace) {
            // Five spare bytes are asked for and filled with "#", but only the part's size is
            // passed to Wrote. If any "#" reaches the file, the comparison with text fails.
            char* room = file.Room(part.size() + 5);
            std::memset(room, '#', part.size() + 5);
            std::memcpy(room, part.data(), part.size());
            file.Wrote(part.size());
        } else {
            file.Write(part);
        }
    }
    // Commit gives no value on success and an error text otherwise.
    return file.Commit();
}

// The text spans three buffers plus 12345 bytes. The pieces cross buffer edges below, just under
// and above a buffer's size, and in place.
TEST(OutputFile, StreamedPiecesArriveWholeAndInOrder) {
    const std::string text = Counting(3 * OutputFile::kBufferSize + 12345);
    const struct {
        const char* name;
        std::size_t piece;
        bool inPlace;
    } cases[] = {
        {"lines", 97, false},
        {"just under a buffer", OutputFile::kBufferSize - 1, false},
        {"larger than a buffer", OutputFile::kBufferSize + 7, false},
        {"lines filled in place", 97, true},
        {"long lines filled in place", 40000, true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        EXPECT_FALSE(Streamed(dir.path() / "out.txt", text, c.piece, c.inPlace)) << c.name;
        EXPECT_EQ(ReadFile(dir.path() / "out.txt"), text) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
            << c.name << ": no temporary file is left behind";
    }
}

// The file is dropped without Commit, so the old content must stay and nothing may be left beside
// it.
TEST(OutputFile, WithoutCommitNothingChanges) {
    ScratchDir dir;
    const auto path = dir.WriteText("out.txt", "old");
    {
        OutputFile file(path);
        file.Write("new");
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A link to victim.dat is planted under the name path + ".tmp" + process id. The write must still
// succeed and leave victim.dat unchanged.
TEST(OutputFile, LeftoverTemporaryIsNeitherUsedNorFollowed) {
    ScratchDir dir;
    const auto path = dir.path() / "out.txt";
    dir.WriteText("victim.dat", "keep me");
    const std::string leftover = path.string() + ".tmp" + std::to_string(::getpid());
    std::filesystem::create_symlink(dir.path() / "victim.dat", leftover);
    EXPECT_FALSE(WriteFileAtomically(path, "new"));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ReadFile(dir.path() / "victim.dat"), "keep me");
}

/// Every writer of whole files, given the path a link was planted at.
struct Writer {
    const char* name;
    const char* file;  ///< the name written beside the capture "pass.kss"
    std::function<std::optional<std::string>(const std::filesystem::path& capture)> write;
};

// Each writer meets a link at its output path that points either to an existing file or to a name
// that does not exist. It must replace the link with a regular file, leave victim.dat unchanged
// and never create nothing.dat.
TEST(OutputFile, LinkAtThePathIsReplacedNotWrittenThrough) {
    decode::RecordStore store;
    store.ResetCounts();
    store.Append(1);
    const std::array<std::string, decode::kChannelCount> texts{};
    const Writer writers[] = {
        {"csv", "pass.csv",
         [&](const auto& capture) { return WriteCsvFile(store, capture, '.').error; }},
        {"report", "pass.tlm",
         [&](const auto& capture) { return WriteReportFile(texts, capture).error; }},
        {"whole text", "pass.txt",
         [](const auto& capture) {
             return WriteFileAtomically(capture.parent_path() / "pass.txt", "new");
         }},
        {"streamed", "pass.txt",
         [](const auto& capture) {
             return Streamed(capture.parent_path() / "pass.txt", "new", 1);
         }},
    };
    const std::string expected[] = {CsvText(store, '.'), ReportText(texts), "new", "new"};
    for (const char* target : {"victim.dat", "nothing.dat"}) {
        for (std::size_t i = 0; i < std::size(writers); ++i) {
            const auto& w = writers[i];
            SCOPED_TRACE(std::string(w.name) + " linked to " + target);
            ScratchDir dir;
            dir.WriteText("victim.dat", "keep me");
            const auto path = dir.path() / w.file;
            std::filesystem::create_symlink(target, path);
            EXPECT_FALSE(w.write(dir.path() / "pass.kss"));
            EXPECT_FALSE(std::filesystem::is_symlink(path));
            EXPECT_EQ(ReadFile(path), expected[i]);
            EXPECT_EQ(ReadFile(dir.path() / "victim.dat"), "keep me");
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "nothing.dat"));
        }
    }
}

// A pipe at the path makes the write refuse with kNotRegularFileText. The pipe stays in place.
TEST(OutputFile, APipeAtThePathIsKeptAndNothingIsWritten) {
    ScratchDir dir;
    const auto path = dir.path() / "pass.csv";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(WriteFileAtomically(path, "new"), std::string(kNotRegularFileText));
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(path)));
    // Nothing left beside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Output is limited to 64 << 10 = 65536 bytes inside the inner block only, so later checks run
// without the limit. The write fails with "File too large", and the old "old" text and a single
// folder entry must remain.
TEST(OutputFile, PastTheFileSizeLimitTheOldFileStays) {
    ScratchDir dir;
    const auto path = dir.WriteText("out.txt", "old");
    std::optional<std::string> error;
    for (const bool inPlace : {false, true}) {
        {
            const FileSizeLimit limit(64 << 10);
            error = Streamed(path, Counting(3 * OutputFile::kBufferSize), 4096, inPlace);
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "File too large");
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
            << "no temporary file is left behind";
    }
}

// The umask still removes bits, but the file is never given more than 0644. So umask 0000 and 0022
// give 0644, and 0077 gives 0600.
TEST(OutputFile, CreatedReadableByAllWritableByTheOwnerWhateverTheUmask) {
    const struct {
        unsigned umask;
        unsigned mode;
    } cases[] = {{0000, 0644}, {0022, 0644}, {0077, 0600}};
    for (const auto& c : cases) {
        ScratchDir dir;
        const ScopedUmask mask(c.umask);
        ASSERT_FALSE(WriteFileAtomically(dir.path() / "out.txt", "new"));
        EXPECT_EQ(PermissionsOf(dir.path() / "out.txt"), c.mode) << std::oct << c.umask;
    }
}

}  // namespace
}  // namespace sorvane::exports
