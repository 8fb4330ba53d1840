// make_fixtures: writes the capture fixtures of this folder with the KISS
// writer, so each fixture is made by code that sits beside it.
//
//   make_fixtures DIR     writes DIR/sample.kss, DIR/long_frame.kss, DIR/sample.kiss
//                         and DIR/sample_gr.kss (making DIR)
//
// The tests "fixture_*_is_current" compare its output with the committed files
// byte for byte.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ingest/kiss_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sorvane::ingest::KissForm;
using sorvane::ingest::KissWriter;

constexpr int kHkFrameLength = 51;
constexpr int kLongFrameLength = 601;  // too long for the 512-byte frame buffer
constexpr const char* kReceptionTime = "2019-01-22 08:05:10";
constexpr std::int64_t kReceptionTimeMs = 1'548'144'310'000;  // the same time as milliseconds since 1970

/// A 51-byte HK frame: command byte 0, header bytes 0, the type at positions
/// 18 to 20, and the given bytes by frame position (1-based); zeros elsewhere.
Bytes HkFrame(std::uint8_t type, std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
    Bytes frame(kHkFrameLength, 0);
    for (int p = 18; p <= 20; ++p) frame[static_cast<std::size_t>(p - 1)] = type;
    for (const auto& [position, value] : bytes)
        frame[static_cast<std::size_t>(position - 1)] = value;
    return frame;
}

/// Type 1: last exec ID 7, on-board time 2019/01/22 08:05:09 (positions 23 to
/// 28), battery voltage reading 0x0190, and 0xC0 at 33 and 0xDB at 37 so that
/// the frame needs both escapes.
Bytes Type1() {
    return HkFrame(1, {{21, 7},
                       {23, 19},
                       {24, 1},
                       {25, 22},
                       {26, 8},
                       {27, 5},
                       {28, 9},
                       {29, 0x01},
                       {30, 0x90},
                       {33, 0xC0},
                       {37, 0xDB}});
}

enum class Stamp { Text, Binary };

/// Writes the timestamp, then the frames, in `form` (the capture form: opening
/// FEND, extra byte 0x00 after each frame; standard KISS: FEND, frame, FEND).
bool WriteCapture(const std::filesystem::path& path, const std::vector<Bytes>& frames,
                  KissForm form = KissForm::Capture, Stamp stamp = Stamp::Text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    KissWriter writer(file, form);
    bool ok = !(stamp == Stamp::Text ? writer.WriteTextTimestamp(kReceptionTime)
                                     : writer.WriteBinaryTimestamp(kReceptionTimeMs))
                   .has_value();
    for (const Bytes& frame : frames) ok = ok && !writer.WriteFrame(frame).has_value();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_fixtures DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    // sample.kss: one HK frame of each type. Type 2: EPS Temp 0xFFFE at 28,
    // OBC Temp #1 200 at 30, 5.8G PA Temp 59 at 32, Acceleration X 0x8000 at
    // 44. Type 3: RasPi Mode 5 at 25. Type 4: 5.8G 12V Volt 0xFFFF at 46.
    const std::vector<Bytes> sample = {
        Type1(),
        HkFrame(2, {{28, 0xFF}, {29, 0xFE}, {30, 200}, {32, 59}, {44, 0x80}}),
        HkFrame(3, {{25, 5}}),
        HkFrame(4, {{46, 0xFF}, {47, 0xFF}}),
    };
    // long_frame.kss: the type-1 frame, a received frame of 601 zero bytes
    // that ends the reading, and the type-1 frame again, never reached.
    const std::vector<Bytes> longFrame = {Type1(), Bytes(kLongFrameLength, 0), Type1()};
    // sample.kiss: the sample's frames as a standard KISS stream (as Dire
    // Wolf's KISS port gives them); sample_gr.kss: the same in gr-satellites'
    // form, whose timestamp is binary.
    if (!WriteCapture(dir / "sample.kss", sample) ||
        !WriteCapture(dir / "long_frame.kss", longFrame) ||
        !WriteCapture(dir / "sample.kiss", sample, KissForm::Standard) ||
        !WriteCapture(dir / "sample_gr.kss", sample, KissForm::Standard, Stamp::Binary)) {
        std::fprintf(stderr, "make_fixtures: %s could not be written\n", dir.c_str());
        return 1;
    }
    return 0;
}
