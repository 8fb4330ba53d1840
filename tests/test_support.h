// Builders of KISS captures and HK frames for the tests, and a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/read_types.h"

namespace sorvane::testing {

using Bytes = std::vector<std::uint8_t>;

/// A 51-byte HK frame: command byte 0, 16 header bytes, the type three times
/// at positions 18 to 20, then zeros. `fields` sets bytes by frame position (1-based).
Bytes HkFrame(std::uint8_t type,
              std::initializer_list<std::pair<int, std::uint8_t>> fields = {});

/// Sets a big-endian 16-bit field whose most significant byte is at `position`.
void SetU16(Bytes& frame, int position, std::uint16_t value);

/// A timestamp frame: command byte 9 followed by the text's bytes.
Bytes TimestampFrame(std::string_view text);

/// The frame escaped, followed by one trailing byte (not part of the frame) and FEND.
Bytes Chunk(const Bytes& frame, std::uint8_t trailing = 0x00);

/// Concatenation of byte runs.
Bytes Join(std::initializer_list<Bytes> parts);

/// A capture starting with FEND, then the chunks of `frames`.
Bytes Capture(std::initializer_list<Bytes> frames);

/// A debug sink that keeps the formatted lines.
struct DebugLines : ingest::DebugSink {
    std::vector<std::string> lines;
    void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) override {
        ingest::FormatDebugLine(frameLength, payload, lines.emplace_back());
    }
};

/// A payload sink that keeps the bytes (the side file in memory).
struct PayloadBytes : ingest::PayloadSink {
    Bytes bytes;
    std::optional<std::string> Write(std::span<const std::uint8_t> b) override {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return std::nullopt;
    }
};

/// A folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path Write(const std::string& name, const Bytes& content) const;
    std::filesystem::path WriteText(const std::string& name, std::string_view content) const;

private:
    std::filesystem::path m_path;
};

/// While it lives, files this process writes can grow to `bytes` at most, and
/// a write past that fails with EFBIG (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    std::uint64_t m_soft;
    void (*m_handler)(int);
};

/// While it lives, the process's umask is `mask`.
class ScopedUmask {
  public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    unsigned m_old;
};

/// While it lives, the C library's numbers (LC_NUMERIC) follow a locale
/// whose decimal point is a comma, as on a German desktop. Where the system
/// has none, one is made with localedef in a temporary folder. Active() is
/// false when neither works; the test then has nothing to check.
class CommaLocale {
  public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool Active() const { return m_active; }

  private:
    bool m_active = false;
};

/// The permission bits of a file (0644 …); 0 when it is missing.
unsigned PermissionsOf(const std::filesystem::path& path);

/// Whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace sorvane::testing
