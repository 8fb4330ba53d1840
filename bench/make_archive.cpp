// make_archive: fills an archive with generated passes, for the trend window
// and its benchmark. Every pass is one transaction, as a capture file is.
//
//   make_archive [--days D] [--passes-per-day P] [--pass-minutes M]
//                [--interval S] [--end UTC_SECONDS] ARCHIVE
//
// Passes are spread evenly over the D days that end at --end (default: now,
// rounded down to the minute). Within a pass a type-1 and a type-2 frame
// arrive every S seconds, types 3 and 4 every tenth time. Values follow
// slow trends: the battery voltage sags over the month and dips below its
// limits now and then, the temperatures swing with the orbit.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "archive/archive_feed.h"

namespace {

using sorvane::archive::ArchiveFeed;
constexpr double kPi = 3.14159265358979;
constexpr double kOrbitSeconds = 5580;  // about 93 minutes

struct Options {
    int days = 30;
    int passesPerDay = 6;
    int passMinutes = 10;
    int interval = 2;
    long long end = 0;
    std::string archive;
};

/// The frame buffer of one HK frame (positions 1 to 51).
class Frame {
  public:
    explicit Frame(int type) {
        m_bytes.fill(0);
        m_bytes[1] = 0x00;
        for (int p = 18; p <= 20; ++p)
            m_bytes[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(type);
    }
    void U8(int p, double value) { m_bytes[static_cast<std::size_t>(p)] = Clamp(value, 255); }
    void U16(int p, double value) {
        const unsigned v = Clamp(value, 65535);
        m_bytes[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(v >> 8);
        m_bytes[static_cast<std::size_t>(p) + 1] = static_cast<std::uint8_t>(v);
    }
    const std::array<std::uint8_t, sorvane::decode::kFrameBufferSize>& Bytes() const {
        return m_bytes;
    }

  private:
    static unsigned Clamp(double value, unsigned top) {
        if (value < 0) return 0;
        return value > top ? top : static_cast<unsigned>(std::lround(value));
    }
    std::array<std::uint8_t, sorvane::decode::kFrameBufferSize> m_bytes{};
};

std::string TimeText(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// A small deterministic noise in -1..1.
double Noise(long long n) {
    unsigned long long z = static_cast<unsigned long long>(n) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 31;
    return static_cast<double>(z % 20001) / 10000.0 - 1.0;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> long long { return i + 1 < argc ? std::atoll(argv[++i]) : 0; };
        if (arg == "--days") {
            options.days = static_cast<int>(value());
        } else if (arg == "--passes-per-day") {
            options.passesPerDay = static_cast<int>(value());
        } else if (arg == "--pass-minutes") {
            options.passMinutes = static_cast<int>(value());
        } else if (arg == "--interval") {
            options.interval = static_cast<int>(value());
        } else if (arg == "--end") {
            options.end = value();
        } else if (!arg.empty() && arg[0] != '-' && options.archive.empty()) {
            options.archive = arg;
        } else {
            return false;
        }
    }
    return !options.archive.empty() && options.days > 0 && options.passesPerDay > 0 &&
           options.passMinutes > 0 && options.interval > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: make_archive [--days D] [--passes-per-day P] [--pass-minutes M] "
                     "[--interval S] [--end UTC_SECONDS] ARCHIVE\n");
        return 2;
    }
    if (options.end == 0) options.end = static_cast<long long>(std::time(nullptr)) / 60 * 60;
    auto opened = ArchiveFeed::Open(options.archive);
    if (auto* error = std::get_if<sorvane::archive::ArchiveError>(&opened)) {
        std::fprintf(stderr, "make_archive: %s\n", error->message.c_str());
        return 1;
    }
    ArchiveFeed& feed = *std::get<std::unique_ptr<ArchiveFeed>>(opened);
    const long long span = static_cast<long long>(options.days) * 86400;
    const long long start = options.end - span;
    const int passes = options.days * options.passesPerDay;
    const long long passLength = options.passMinutes * 60LL;
    long long tick = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const long long passStart =
            start + span * pass / passes + static_cast<long long>(Noise(pass) * 900);
        feed.BeginFile("generated/pass-" + std::to_string(pass) + ".kss");
        for (long long t = passStart; t < passStart + passLength && t <= options.end;
             t += options.interval, ++tick) {
            const double month = static_cast<double>(t - start) / static_cast<double>(span);
            const double orbit = std::sin(2 * kPi * static_cast<double>(t) / kOrbitSeconds);
            const std::string when = TimeText(t);
            // Type 1: battery voltage sagging over the month, with dips in some passes.
            Frame type1(1);
            const bool dip = pass % 37 == 5 || pass % 53 == 11;
            const double volts =
                8.0 - 0.9 * month + 0.15 * orbit + 0.03 * Noise(tick) - (dip ? 1.2 : 0);
            type1.U16(29, volts / 0.009971);
            type1.U16(31, (320 + 180 * orbit + 20 * Noise(tick + 7)) / 5.237);
            type1.U8(33, 1);
            // The on-board time, so that no two type-1 frames are alike.
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm{};
            gmtime_r(&tt, &tm);
            const int clock[] = {tm.tm_year - 100, tm.tm_mon + 1, tm.tm_mday,
                                 tm.tm_hour,       tm.tm_min,     tm.tm_sec};
            for (int i = 0; i < 6; ++i) type1.U8(23 + i, clock[i]);
            type1.U16(38, (16 + 1.5 * orbit) / 0.008993157);
            feed.AddFrame(type1.Bytes(), when);
            // Type 2: temperatures swinging with the orbit.
            Frame type2(2);
            type2.U16(28, (273.15 + 20 + 12 * orbit + 6 * month + Noise(tick + 3)) / 0.372434);
            for (int p = 32; p <= 43; ++p) {
                if (p == 36 || p == 37) continue;
                type2.U8(p,
                         85 + 40 * std::sin(2 * kPi * static_cast<double>(t) / kOrbitSeconds + p) +
                             3 * Noise(tick + p));
            }
            type2.U16(36, 420 + 150 * orbit);
            feed.AddFrame(type2.Bytes(), when);
            if (tick % 10 == 0) {
                Frame type3(3);
                for (int p = 26; p <= 50; p += 2)
                    type3.U16(p, 600 + 200 * orbit + 50 * Noise(tick + p));
                feed.AddFrame(type3.Bytes(), when);
                Frame type4(4);
                for (int p = 22; p <= 46; p += 2)
                    type4.U16(p, 1200 + 300 * orbit + 80 * Noise(tick + p));
                feed.AddFrame(type4.Bytes(), when);
            }
        }
        feed.EndFile();
        if (feed.Error()) break;
    }
    if (const auto& error = feed.Error()) {
        std::fprintf(stderr, "make_archive: %s\n", error->c_str());
        return 1;
    }
    std::printf("%s: %lld records added, %lld already archived\n", feed.Name().c_str(),
                static_cast<long long>(feed.Counts().added),
                static_cast<long long>(feed.Counts().duplicates));
    return 0;
}
