// Archive records: decoding for the archive, time texts, the reception rule.
#include "archive/archive_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "decode/hk_decoder.h"

namespace sorvane::archive {
namespace {

// Hashed from kPayloadStart onward by PayloadHash, the same bytes SameReception compares, so two
// receptions of one payload hash alike.
constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ULL;  // FNV-1a 64-bit offset basis
constexpr std::uint64_t kFnvPrime = 0x100000001B3ULL;        // FNV-1a 64-bit prime
constexpr std::int64_t kSecondsPerDay = 86400;

std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = kFnvOffset;
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= kFnvPrime;
    }
    return hash;
}

/// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that a leap day ends the year. Check with 1970-01-01: y becomes
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Expects month 1 to 12; ParseUtc tests the month first and only then calls this.
unsigned DaysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

/// Reads `count` decimal digits at `pos`; false when any is missing.
bool Digits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
    // The bounds test comes first, so later indexing within pos .. pos + count is in range.
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

}  // namespace

ArchiveRecord RecordOf(const ingest::HkReception& reception) {
    ArchiveRecord record;
    record.frameType = reception.record.type;
    record.frame = reception.frame;
    record.rxTime = reception.rxTimestamp;
    record.rxUtc = ParseUtc(record.rxTime);
    record.hkTime = reception.record.hkTime;
    record.values = reception.record.values;
    return record;
}

std::optional<ArchiveRecord> RecordDecoder::Decode(decode::FrameBytes frame,
                                                   std::string_view rxTimestamp) {
    m_scratch.ResetCounts();
    std::optional<decode::DecodedHk> made = decode::DecodeHkFrame(frame, rxTimestamp, m_scratch);
    if (!made) return std::nullopt;
    ingest::HkReception reception;
    reception.record = std::move(*made);
    std::copy_n(&frame[1], kFrameLength, reception.frame.begin());
    reception.rxTimestamp = rxTimestamp;
    return RecordOf(reception);
}

std::optional<std::int64_t> ParseUtc(std::string_view text) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Reading digits at 8 and 9 proves the text holds at least 10 bytes, so indexes 4 and 7 below
    // are in range.
    if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    const auto isDateSeparator = [&](std::size_t pos) {
        return text[pos] == '-' || text[pos] == '/';
    };
    // Both separators must be the same, either '-' or '/'; "2024-01/05" is refused.
    if (!isDateSeparator(4) || text[7] != text[4]) return std::nullopt;
    // Exactly 10 bytes is a date alone and reads as midnight. Otherwise exactly 19 bytes, with ' '
    // or 'T' before the clock.
    if (text.size() != 10) {
        if (text.size() != 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
            text[16] != ':' || !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) ||
            !Digits(text, 17, 2, second)) {
            return std::nullopt;
        }
    }
    // Second 60 is let through and counts as second 0 of the next minute. Years before 1970 are
    // refused, so results are never negative. Example: "1970-01-02 00:00:01" gives 86401.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::string FormatUtc(std::int64_t seconds) {
    // Division truncates toward zero, so negative seconds are floored by hand. For -1, days is -1
    // and rest is 86399, giving "1969-12-31 23:59:59".
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const std::int64_t z = days + 719468;
    // Shifts the day count to start at 0000-03-01 and splits it into 400-year eras, so every leap
    // rule repeats inside an era. This inverts DaysFromCivil.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                  static_cast<long long>(year), month, day, static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
}

std::int64_t PayloadHash(const ArchiveRecord& record) {
    // The 64-bit hash is stored as signed, so it may be negative.
    return static_cast<std::int64_t>(Fnv1a(std::span(record.frame).subspan(kPayloadStart - 1)));
}

std::int64_t DedupBucket(const ArchiveRecord& record) {
    if (record.rxUtc) {
        const std::int64_t t = *record.rxUtc;
        // Receptions whose times differ by less than a bucket fall in the same bucket or in
        // neighbouring ones.
        return t / kSameReceptionSeconds;  // never negative: times start at 1970
    }
    const auto* text = reinterpret_cast<const std::uint8_t*>(record.rxTime.data());
    // Texts that do not parse get negative buckets keyed by a hash of the text. The shift keeps
    // the result at or above -2^62, so it never overflows and never meets the buckets of parsed
    // times.
    return -1 - static_cast<std::int64_t>(Fnv1a({text, record.rxTime.size()}) >> 2);
}

bool SameReception(const ReceptionKey& archived, const ArchiveRecord& incoming) {
    const auto payload = std::span(incoming.frame).subspan(kPayloadStart - 1);
    // An archived frame of the wrong length never matches. Bytes before kPayloadStart are not
    // compared.
    if (archived.frame.size() != static_cast<std::size_t>(kFrameLength) ||
        !std::equal(payload.begin(), payload.end(), archived.frame.begin() + (kPayloadStart - 1))) {
        return false;
    }
    if (archived.rxUtc && incoming.rxUtc) {
        return std::llabs(*archived.rxUtc - *incoming.rxUtc) <= kSameReceptionSeconds;
    }
    // A parsed time never matches an unparsed one. Two unparsed times match only when their texts
    // are equal.
    return !archived.rxUtc && !incoming.rxUtc && archived.rxTime == incoming.rxTime;
}

}  // namespace sorvane::archive
