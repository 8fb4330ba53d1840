// Test builders.
#include "test_support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ingest/kiss_reader.h"
#include "ingest/kiss_writer.h"

namespace sorvane::testing {

// The 51 bytes start as zeros and the type goes into indices 17 to 19. The fields are applied
// afterwards, so a field at position 18, 19 or 20 overrides the type there. Each field position is
// 1-based and must lie in 1 to 51.
Bytes HkFrame(std::uint8_t type, std::initializer_list<std::pair<int, std::uint8_t>> fields) {
    Bytes frame(51, 0);
    frame[17] = frame[18] = frame[19] = type;  // positions 18 to 20
    for (const auto& [position, value] : fields) frame[static_cast<std::size_t>(position - 1)] = value;
    return frame;
}

// The high byte goes to index position-1 and the low byte to index position, so the field covers
// positions `position` and `position`+1. For example, 0x1234 at position 29 gives frame[28]=0x12
// and frame[29]=0x34. `position` must lie in 1 to 50.
void SetU16(Bytes& frame, int position, std::uint16_t value) {
    frame[static_cast<std::size_t>(position - 1)] = static_cast<std::uint8_t>(value >> 8);
    frame[static_cast<std::size_t>(position)] = static_cast<std::uint8_t>(value & 0xFF);
}

Bytes TimestampFrame(std::string_view text) { return ingest::TextTimestampFrame(text); }

// This builds a chunk on its own, with no leading FEND, so it can be spliced into a hand-made
// capture with Join.
Bytes Chunk(const Bytes& frame, std::uint8_t trailing) {
    Bytes out;
    ingest::AppendCaptureChunk(out, frame, trailing);
    return out;
}

// The parts are appended in list order; an empty list gives an empty run.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The single leading FEND opens the first chunk; every frame after it is appended in order. An
// empty list gives just that FEND.
Bytes Capture(std::initializer_list<Bytes> frames) {
    Bytes out{ingest::kFend};
    for (const auto& frame : frames) ingest::AppendCaptureChunk(out, frame);
    return out;
}

// The pid keeps parallel test processes apart, and the process-wide atomic counter keeps several
// folders in one process apart, even across threads. Any folder left under the same name is
// cleared first. These overloads throw on failure, so a folder that cannot be made fails the test
// at construction.
ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("sorvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

// Only error_code overloads are used, so the destructor never throws, and a missing folder just
// ends the loop at once.
ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Folders made read-only by a test must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Permissions are added while the entry is current, before the iterator steps into it, so
        // a read-only folder can be opened and emptied.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    // The iterator never visits the root itself, so the root is made writable here.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path ScratchDir::Write(const std::string& name, const Bytes& content) const {
    const auto path = m_path / name;
    // This opens in truncating binary mode, so a file of the same name is replaced and the bytes
    // are kept exactly.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    return path;
}

std::filesystem::path ScratchDir::WriteText(const std::string& name, std::string_view content) const {
    return Write(name, Bytes(content.begin(), content.end()));
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Binary mode and rdbuf copy the bytes unchanged, NUL and CR included.
    text << in.rdbuf();
    return text.str();
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    // SIGXFSZ is ignored before the limit drops, so a write past the limit never kills the
    // process. The old handler is kept for the destructor.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes; the hard limit is left as it was.
    m_soft = limit.rlim_cur;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The limit is raised again before the old handler returns, so there is no moment with a low limit
// and the default action.
FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_soft;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_handler);
}

// umask returns the previous mask, which the destructor puts back.
ScopedUmask::ScopedUmask(unsigned mask) : m_old(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(m_old); }

// m_active is set only at the end, after the actual decimal point has been checked; every early
// return leaves it false.
CommaLocale::CommaLocale() {
    constexpr const char* kName = "de_DE.UTF-8";
    if (std::setlocale(LC_NUMERIC, kName) == nullptr) {
        // The folder name has no pid, so a locale made once is reused by later runs.
        const auto folder = std::filesystem::temp_directory_path() / "sorvane-test-locales";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (!std::filesystem::exists(folder / kName)) {
            // Made aside and renamed into place: tests run side by side, and
            // none may take a locale that is half made.
            const auto aside = folder / (std::string(kName) + "." + std::to_string(::getpid()));
            // The path is single-quoted for the shell, and localedef's output is discarded.
            const std::string make = "localedef -i de_DE -f UTF-8 '" + aside.string() +
                                     "' >/dev/null 2>&1";
            const bool made = std::system(make.c_str()) == 0;
            if (made) std::filesystem::rename(aside, folder / kName, ec);
            std::filesystem::remove_all(aside, ec);
            if (!std::filesystem::exists(folder / kName)) return;
        }
        ::setenv("LOCPATH", folder.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, kName) == nullptr) return;
    }
    // localeconv reports LC_NUMERIC, so this checks what the locale actually gives rather than
    // trusting its name.
    const std::lconv* conv = std::localeconv();
    m_active = conv != nullptr && std::string_view(conv->decimal_point) == ",";
}

// LC_NUMERIC is reset to "C", not to whatever was set before construction.
CommaLocale::~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }

unsigned PermissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the
    // file type: 0100644 gives 0644. stat follows links, and a mode of 0000 looks like a missing
    // file.
    return info.st_mode & 07777;
}

}  // namespace sorvane::testing
