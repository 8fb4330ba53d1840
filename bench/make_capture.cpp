// make_capture: writes synthetic KISS captures for the benchmarks and the
// fuzzer's seed corpus. The content is a deterministic function of the seed and
// the size (the generator has its own PRNG), so every machine gets the same bytes.
//
//   make_capture --size BYTES [--seed N] [--standard] OUT.kss
//   make_capture --files N --size BYTES --dir DIR [--seed N] [--standard]
//
// A capture holds timestamp frames (command 9, "yyyy-mm-dd hh:mm:ss"), HK
// frames of all four types with plausible field values, and other received
// frames of 20 to 300 bytes, encoded by the KISS writer: data bytes 0xC0 and
// 0xDB are escaped, and every frame carries one trailing byte before its FEND.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/kiss_reader.h"
#include "ingest/kiss_writer.h"

namespace {

using sorvane::ingest::kFend;
constexpr std::uint8_t kDataCommand = 0x00;    // KISS command byte of a received frame
constexpr std::size_t kHkFrameLength = 51;     // bytes of an HK frame, command byte included
constexpr std::size_t kOtherMinLength = 20;    // shortest other received frame
constexpr std::size_t kOtherMaxLength = 300;   // longest other received frame
constexpr std::size_t kFillerMaxLength = 200;  // padding frames at the end of a capture
constexpr std::size_t kWriteBlock = 1 << 20;

/// splitmix64: small, fast and the same on every platform.
class Prng {
  public:
    explicit Prng(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    /// Uniform in lo..hi, both included.
    std::uint32_t Range(std::uint32_t lo, std::uint32_t hi) {
        return lo + static_cast<std::uint32_t>(Next() % (static_cast<std::uint64_t>(hi) - lo + 1));
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }

  private:
    std::uint64_t m_state;
};

/// AX.25 header of the satellite's downlink: destination and source address
/// (six shifted callsign letters and an SSID byte each), control and PID.
constexpr std::uint8_t kHeader[16] = {'C' << 1, 'Q' << 1, ' ' << 1, ' ' << 1, ' ' << 1, ' ' << 1,
                                      0x60,     'S' << 1, 'O' << 1, 'R' << 1, 'V' << 1, 'N' << 1,
                                      '1' << 1, 0x61,     0x03,     0xF0};

/// Builds the frames of one capture into an escaped byte stream.
class CaptureBuilder {
  public:
    CaptureBuilder(std::uint64_t seed, sorvane::ingest::KissForm form) : m_prng(seed), m_form(form) {}

    /// Appends the next frame (of a realistic mix) to `out`.
    void AppendNextFrame(std::vector<std::uint8_t>& out) {
        if (m_framesUntilTimestamp == 0) {
            m_framesUntilTimestamp = m_prng.Range(20, 60);
            AppendTimestampFrame(out);
            return;
        }
        --m_framesUntilTimestamp;
        if (m_prng.Range(0, 1) == 0) {
            AppendHkFrame(out, static_cast<int>(m_prng.Range(1, 4)));
        } else {
            AppendOtherFrame(out, m_prng.Range(kOtherMinLength, kOtherMaxLength));
        }
    }

    /// Appends a frame whose escaped chunk and FEND take exactly `bytes` bytes (1 or more).
    void AppendFiller(std::vector<std::uint8_t>& out, std::size_t bytes) {
        if (bytes > 1) {
            out.push_back(kDataCommand);
            out.insert(out.end(), bytes - 2, 0x55);
        }
        out.push_back(kFend);
    }

  private:
    void AppendTimestampFrame(std::vector<std::uint8_t>& out) {
        m_clock += m_prng.Range(1, 30);
        const std::uint32_t day = 12 + static_cast<std::uint32_t>(m_clock / 86400) % 17;
        const std::uint32_t secondOfDay = static_cast<std::uint32_t>(m_clock % 86400);
        char text[32];
        std::snprintf(text, sizeof text, "2026-12-%02u %02u:%02u:%02u", day, secondOfDay / 3600,
                      secondOfDay / 60 % 60, secondOfDay % 60);
        m_frame = sorvane::ingest::TextTimestampFrame(text);
        AppendChunk(out);
    }

    void PutU16(std::size_t position, std::uint32_t value) {
        m_frame[position - 1] = static_cast<std::uint8_t>(value >> 8);
        m_frame[position] = static_cast<std::uint8_t>(value);
    }
    void PutS16(std::size_t position, std::int32_t value) {
        PutU16(position, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
    }
    void PutU8(std::size_t position, std::uint32_t value) {
        m_frame[position - 1] = static_cast<std::uint8_t>(value);
    }
    std::int32_t Around(std::int32_t centre, std::int32_t spread) {
        return centre - spread + static_cast<std::int32_t>(m_prng.Range(0, 2 * spread));
    }

    /// An HK frame: positions 1 to 51, the command byte at 1, the header at 2
    /// to 17, the type at 18 to 20 and the fields of the type at 21 to 51.
    void AppendHkFrame(std::vector<std::uint8_t>& out, int type) {
        m_frame.assign(kHkFrameLength, 0);
        m_frame[0] = kDataCommand;
        std::memcpy(&m_frame[1], kHeader, sizeof kHeader);
        for (std::size_t p = 18; p <= 20; ++p) PutU8(p, static_cast<std::uint32_t>(type));
        for (std::size_t p = 21; p <= kHkFrameLength; ++p) PutU8(p, m_prng.Byte());
        switch (type) {
            case 1: {
                const std::uint32_t second = static_cast<std::uint32_t>(m_clock % 86400);
                PutU8(22, m_prng.Range(0, 1));
                PutU8(23, 26);  // year 2026
                PutU8(24, 12);
                PutU8(25, 12 + static_cast<std::uint32_t>(m_clock / 86400) % 17);
                PutU8(26, second / 3600);
                PutU8(27, second / 60 % 60);
                PutU8(28, second % 60);
                PutU16(29, static_cast<std::uint32_t>(Around(800, 40)));  // about 8 V
                PutU16(31, static_cast<std::uint32_t>(Around(60, 40)));   // about 300 mA
                PutU8(33, m_prng.Range(0, 3));
                PutU16(34, m_prng.Range(0, 0xFFFF));  // switch bits
                PutU8(36, m_prng.Range(0, 0x3F));
                PutU8(37, m_prng.Range(0, 4));
                PutU16(38, static_cast<std::uint32_t>(Around(1800, 300)));  // about 16 V
                PutU16(40, static_cast<std::uint32_t>(Around(30, 20)));
                for (std::size_t p = 42; p <= 50; p += 2) PutU16(p, m_prng.Range(0, 1200));
                break;
            }
            case 2:
                for (std::size_t p = 22; p <= 26; p += 2) PutU16(p, m_prng.Range(0, 600));
                PutS16(28, Around(787, 30));        // about 20 C
                PutU8(30, m_prng.Range(185, 230));  // about 0 to 22 C
                PutU8(31, m_prng.Range(185, 230));
                for (std::size_t p = 32; p <= 35; ++p) PutU8(p, m_prng.Range(30, 140));
                PutU16(36, m_prng.Range(150, 700));
                for (std::size_t p = 38; p <= 43; ++p) PutU8(p, m_prng.Range(30, 140));
                for (std::size_t p = 44; p <= 48; p += 2) PutS16(p, Around(0, 3000));
                PutS16(50, Around(0, 400));
                break;
            case 3:
                PutS16(22, Around(0, 400));
                PutU8(24, m_prng.Range(0, 40));
                PutU8(25, m_prng.Range(0, 5));
                for (std::size_t p = 26; p <= 50; p += 2) {
                    PutU16(p, (p / 2) % 2 == 1 ? m_prng.Range(300, 1000) : m_prng.Range(0, 800));
                }
                break;
            default:
                for (std::size_t p = 22; p <= 46; p += 2) PutU16(p, m_prng.Range(0, 2500));
                break;
        }
        AppendChunk(out);
    }

    /// A received frame of `length` bytes that is no HK frame: header and random payload.
    void AppendOtherFrame(std::vector<std::uint8_t>& out, std::size_t length) {
        if (length == kHkFrameLength) ++length;
        m_frame.resize(length);
        m_frame[0] = kDataCommand;
        std::memcpy(&m_frame[1], kHeader, sizeof kHeader);
        for (std::size_t i = 1 + sizeof kHeader; i < length; ++i) m_frame[i] = m_prng.Byte();
        AppendChunk(out);
    }

    /// The current frame plus one random trailing byte, escaped, then FEND.
    void AppendChunk(std::vector<std::uint8_t>& out) {
        // The extra byte is drawn in both forms, so both get the same frames.
        const std::uint8_t extra = m_prng.Byte();
        if (m_form == sorvane::ingest::KissForm::Standard) {
            sorvane::ingest::AppendKissFrame(out, m_frame);
        } else {
            sorvane::ingest::AppendCaptureChunk(out, m_frame, extra);
        }
    }

    Prng m_prng;
    sorvane::ingest::KissForm m_form;
    std::vector<std::uint8_t> m_frame;
    std::uint64_t m_clock = 10 * 3600 + 15 * 60 + 42;  // seconds since 2026-12-12 00:00:00
    std::uint32_t m_framesUntilTimestamp = 0;          // the capture opens with a timestamp
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Writes a capture of exactly `size` bytes; returns the reason on failure.
std::optional<std::string> WriteCapture(const std::filesystem::path& path, std::uint64_t size,
                                        std::uint64_t seed, sorvane::ingest::KissForm form) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return path.string() + ": " + std::strerror(errno);

    CaptureBuilder builder(seed, form);
    std::vector<std::uint8_t> block;
    block.reserve(kWriteBlock + 4096);
    std::uint64_t written = 0;
    const auto flush = [&]() -> bool {
        const bool ok = std::fwrite(block.data(), 1, block.size(), file.get()) == block.size();
        written += block.size();
        block.clear();
        return ok;
    };
    std::vector<std::uint8_t> frame;
    for (;;) {
        frame.clear();
        builder.AppendNextFrame(frame);
        if (written + block.size() + frame.size() > size) break;
        block.insert(block.end(), frame.begin(), frame.end());
        if (block.size() >= kWriteBlock && !flush()) return path.string() + ": write failed";
    }
    // Pad the rest with plain frames so that the capture has exactly `size` bytes.
    for (std::uint64_t rest = size - written - block.size(); rest > 0;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(rest, kFillerMaxLength));
        builder.AppendFiller(block, piece);
        rest -= piece;
    }
    if (!flush()) return path.string() + ": write failed";
    if (std::fclose(file.release()) != 0) return path.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr const char* kUsage =
    "usage: make_capture --size BYTES [--seed N] [--standard] OUT.kss\n"
    "       make_capture --files N --size BYTES --dir DIR [--seed N] [--standard]\n"
    "--standard writes the same frames as a standard KISS stream (no extra byte).\n";

int Usage(const std::string& message) {
    std::fprintf(stderr, "make_capture: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> files;
    std::uint64_t seed = 1;
    std::optional<std::filesystem::path> dir;
    std::optional<std::filesystem::path> out;
    auto form = sorvane::ingest::KissForm::Capture;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" || arg == "--seed" || arg == "--files") {
            if (!hasValue) return Usage(std::string(arg) + " needs a number");
            const auto value = ParseNumber(argv[++i]);
            if (!value) return Usage(std::string(arg) + " needs a number");
            if (arg == "--size") {
                size = value;
            } else if (arg == "--files") {
                files = value;
            } else {
                seed = *value;
            }
        } else if (arg == "--standard") {
            form = sorvane::ingest::KissForm::Standard;
        } else if (arg == "--dir") {
            if (!hasValue) return Usage("--dir needs a folder");
            dir = argv[++i];
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option " + std::string(arg));
        } else if (out) {
            return Usage("only one output file");
        } else {
            out = std::filesystem::path(arg);
        }
    }
    if (!size) return Usage("--size is missing");

    if (files) {
        if (!dir || out) return Usage("--files needs --dir and no output file");
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        const int width = std::max<int>(4, static_cast<int>(std::to_string(*files).size()));
        for (std::uint64_t n = 1; n <= *files; ++n) {
            std::string number = std::to_string(n);
            if (number.size() < static_cast<std::size_t>(width)) {
                number.insert(0, static_cast<std::size_t>(width) - number.size(), '0');
            }
            if (auto error = WriteCapture(*dir / ("capture_" + number + ".kss"), *size, seed + n, form)) {
                std::fprintf(stderr, "make_capture: %s\n", error->c_str());
                return 1;
            }
        }
        return 0;
    }
    if (!out || dir) return Usage("one output file is needed");
    if (auto error = WriteCapture(*out, *size, seed, form)) {
        std::fprintf(stderr, "make_capture: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
