// Reception times and keys of shared frames.
#include "share/share_time.h"

#include <chrono>
#include <cstdio>

#include "archive/archive_record.h"

namespace sorvane::share {

std::string IsoUtcMillis(std::int64_t ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(ms)};
    // floor<days> rounds toward earlier times, so for instants before 1970 the day is the previous
    // midnight and time - day stays within 0 to 24 h; for example, ms = -1 gives
    // 1969-12-31T23:59:59.999Z.
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(time - day);
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::optional<std::int64_t> ReceptionMs(const ingest::HkReception& reception) {
    if (reception.arrivedMs) return reception.arrivedMs;
    // A date alone ("yyyy-mm-dd") is no reception time.
    if (reception.rxTimestamp.size() < 19) return std::nullopt;
    // ParseUtc yields whole seconds, so a time taken from the text always has a millisecond part
    // of 000.
    if (const auto seconds = archive::ParseUtc(reception.rxTimestamp)) return *seconds * 1000;
    return std::nullopt;
}

std::int64_t ReceptionKey(const ingest::HkReception& reception) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a 64-bit offset basis
    auto add = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ULL;  // FNV-1a 64-bit prime
    };
    for (const std::uint8_t byte : reception.frame) add(byte);
    // The zero byte separates the frame from the text: frame "AB" with text "C" hashes "AB\0C",
    // while frame "A" with text "BC" hashes "A\0BC", so their keys differ.
    add(0);
    for (const char c : reception.rxTimestamp) add(static_cast<std::uint8_t>(c));
    // The unsigned hash is reinterpreted, so hashes with the top bit set give negative keys.
    return static_cast<std::int64_t>(hash);
}

}  // namespace sorvane::share
