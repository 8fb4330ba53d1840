// Reading the limits file and classifying values by it.
#include "view/channel_limits.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace sorvane::view {
namespace {

// Only spaces and tabs are trimmed, not CR or other whitespace; an all-blank text gives an empty
// view, and last - first + 1 keeps the last non-blank character.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Bytes are compared after tolower in the current C locale; the cast to unsigned char keeps bytes
// above 127 from reaching tolower as negative values, and texts of different length never match.
bool SameCaption(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A whole text as a number, with "." as its decimal point whatever the
// locale (a comma separates the limits); nothing when it is not one.
std::optional<double> ParseNumber(std::string_view text) {
    // The C numeric locale is made once and kept for the process, so strtod_l reads "6.6" the same
    // whether the user's locale writes 6,6 or not.
    static const locale_t cNumbers = ::newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    // The copy gives strtod_l a NUL-terminated text, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = ::strtod_l(copy.c_str(), &end, cNumbers);
    // The whole text must be used up: "6.6x" stops early and gives nothing, and an empty text is
    // refused even though strtod_l returns 0 for it.
    if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// One limit: a number, or "-" for none; false when it is neither.
bool ParseLimit(std::string_view text, std::optional<double>& limit) {
    text = Trim(text);
    if (text == "-") {
        limit.reset();
        return true;
    }
    const auto value = ParseNumber(text);
    // A NaN limit is refused because every < or > against it is false, so it could never mark a
    // value; infinities pass.
    if (!value || std::isnan(*value)) return false;
    limit = *value;
    return true;
}

// The limits that are set must run red low <= amber low <= amber high <= red high.
bool InOrder(const ChannelLimit& limit) {
    // Unset limits are skipped, so "-, -20, 60, 70" compares only -20, 60 and 70; equal neighbours
    // pass since only a strict drop fails.
    const std::optional<double> ordered[] = {limit.redLow, limit.amberLow, limit.amberHigh,
                                             limit.redHigh};
    std::optional<double> below;
    for (const auto& value : ordered) {
        if (!value) continue;
        if (below && *value < *below) return false;
        below = value;
    }
    return true;
}

// At least one field always comes back: "a,,b" gives "a", "", "b", and a trailing comma gives an
// empty last field, which ParseLimit then refuses.
std::vector<std::string_view> SplitAtCommas(std::string_view text) {
    std::vector<std::string_view> fields;
    while (true) {
        const auto comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        text = text.substr(comma + 1);
    }
}

constexpr std::size_t kLimitCount = 4;
constexpr std::string_view kStaleAfterKey = "stale after";

std::optional<std::string> ApplyStaleAfter(std::string_view value, ChannelLimits& limits) {
    const auto seconds = ParseNumber(Trim(value));
    // Zero, negative, infinite, NaN and non-numeric texts are all refused here; the message quotes
    // the trimmed text.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
        return "\"stale after\" needs a number of seconds above 0, not \"" +
               std::string(Trim(value)) + "\"";
    }
    limits.staleAfterSeconds = *seconds;
    return std::nullopt;
}

std::optional<std::string> ApplyLine(std::string_view line, ChannelLimits& limits) {
    line = Trim(line);
    // Only a line whose first non-blank character is '#' is a comment; a '#' later in the line
    // stays part of the value.
    if (line.empty() || line.front() == '#') return std::nullopt;
    // The line splits at the first '=' only; any later '=' stays in the value text and makes its
    // field fail to parse.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return "no \"=\"";
    const std::string_view key = Trim(line.substr(0, equals));
    // "stale after" is checked before the channels, so it wins over any channel caption spelled
    // the same way.
    if (SameCaption(key, kStaleAfterKey)) return ApplyStaleAfter(line.substr(equals + 1), limits);
    const auto channel = FindChannel(key);
    if (!channel) return "no channel \"" + std::string(key) + "\"";

    const std::vector<std::string_view> fields = SplitAtCommas(line.substr(equals + 1));
    // Three fields are too few and six too many; "1, 2, 3, 4, 5" gives five: the four limits and a
    // persistence.
    if (fields.size() < kLimitCount) return "four limits are needed";
    if (fields.size() > kLimitCount + 1) return "four limits and a persistence at most";
    ChannelLimit parsed;
    const std::array<std::optional<double>*, kLimitCount> limitFields = {
        &parsed.redLow, &parsed.amberLow, &parsed.amberHigh, &parsed.redHigh};
    for (std::size_t i = 0; i < kLimitCount; ++i) {
        // A failing field ends the line here; parsed is local, so `limits` keeps whatever an
        // earlier line set for the channel.
        if (!ParseLimit(fields[i], *limitFields[i])) return "a limit is no number";
    }
    if (fields.size() > kLimitCount) {
        const std::string_view text = Trim(fields[kLimitCount]);
        int persistence = 0;
        // The whole trimmed text must be an integer: from_chars takes no leading '+', so "+3",
        // "3.5" and "0" are all refused below.
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), persistence);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
            persistence < 1) {
            return "the persistence must be a whole number of 1 or more, not \"" +
                   std::string(text) + "\"";
        }
        parsed.persistence = persistence;
    }
    if (!InOrder(parsed)) {
        return "limits out of order: they must run red low <= amber low <= amber high <= red high";
    }
    // A later line for the same channel replaces the earlier one whole, persistence included,
    // which falls back to 1 when not given.
    limits.channels[static_cast<std::size_t>(*channel)] = parsed;
    return std::nullopt;
}

}  // namespace

// A fully numeric key is only a channel number: "12" gives 12, while an out-of-range number gives
// nothing without trying captions; "12a" goes on to the captions.
std::optional<int> FindChannel(std::string_view key) {
    key = Trim(key);
    int number = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
    if (error == std::errc() && end == key.data() + key.size()) {
        if (number >= 0 && number < decode::kChannelCount) return number;
        return std::nullopt;
    }
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        // The first channel whose trimmed caption matches wins.
        if (SameCaption(TrimmedCaption(channel), key)) return channel;
    }
    return std::nullopt;
}

std::string_view TrimmedCaption(int channel) { return Trim(decode::Channel(channel).caption); }

std::string_view LimitStateText(LimitState state) {
    switch (state) {
        case LimitState::RedLow:
            return "red low";
        case LimitState::RedHigh:
            return "red high";
        case LimitState::AmberLow:
            return "amber low";
        case LimitState::AmberHigh:
            return "amber high";
        case LimitState::Green:
            break;
    }
    return "green";
}

LimitColour StateColour(LimitState state) {
    switch (state) {
        case LimitState::RedLow:
        case LimitState::RedHigh:
            return LimitColour::Red;
        case LimitState::AmberLow:
        case LimitState::AmberHigh:
            return LimitColour::Amber;
        case LimitState::Green:
            break;
    }
    return LimitColour::Green;
}

LimitState ChannelLimit::State(double value) const {
    // Red is tested before amber and every test is strict; with 6.0, 6.6, 8.2, 8.4, the value 5.9
    // is RedLow, 6.3 is AmberLow, and 8.4 is Green.
    if (redLow && value < *redLow) return LimitState::RedLow;
    if (redHigh && value > *redHigh) return LimitState::RedHigh;
    if (amberLow && value < *amberLow) return LimitState::AmberLow;
    if (amberHigh && value > *amberHigh) return LimitState::AmberHigh;
    return LimitState::Green;
}

LimitColour ChannelLimit::Classify(double value) const {
    // None, not Green, tells a channel without limits apart from one whose value lies inside them.
    if (!Any()) return LimitColour::None;
    return StateColour(State(value));
}

bool ChannelLimits::AnyChannel() const {
    for (const ChannelLimit& limit : channels) {
        if (limit.Any()) return true;
    }
    return false;
}

ChannelLimits ParseChannelLimits(std::string_view content) {
    ChannelLimits limits;
    std::size_t start = 0;
    int lineNumber = 0;
    int lastTold = 0;
    std::size_t untold = 0;
    // The test is <=, not <, so empty content is parsed as one empty line and a last line without
    // a line break is still read.
    while (start <= content.size()) {
        // find_first_of returns npos when no break follows; min turns that into the end of the
        // content.
        const std::size_t end = std::min(content.find_first_of("\r\n", start), content.size());
        ++lineNumber;
        if (auto problem = ApplyLine(content.substr(start, end - start), limits)) {
            // Once kMaxToldLimitsProblems are told, later problems are only counted; lastTold
            // keeps the line of the last one told.
            if (limits.problems.size() < kMaxToldLimitsProblems) {
                limits.problems.push_back("line " + std::to_string(lineNumber) + ": " + *problem);
                lastTold = lineNumber;
            } else {
                ++untold;
            }
        }
        if (end == content.size()) break;
        start = end + 1;
        // CR LF counts as one break, while a lone CR or LF each end a line, so "a\r\rb" has three
        // lines and "a\r\nb" two.
        if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
    }
    // A file that is no limits file (a capture named by mistake) would
    // otherwise be told line by line.
    if (untold > 0) {
        // With 25 bad lines, 20 are told and this adds "after line N: 5 more ...", so problems
        // hold at most 21 entries.
        limits.problems.push_back("after line " + std::to_string(lastTold) + ": " +
                                  std::to_string(untold) + " more lines not understood or refused");
    }
    return limits;
}

std::string LimitsProblemText(const std::filesystem::path& path, std::string_view problem) {
    return path.string() + ' ' + std::string(problem);
}

std::variant<ChannelLimits, std::string> ReadChannelLimitsFile(const std::filesystem::path& path) {
    std::error_code ec;
    std::ifstream file;
    // A directory is never opened and so takes the "cannot read" path; an error from is_directory
    // leaves the open to decide.
    if (!std::filesystem::is_directory(path, ec)) file.open(path, std::ios::binary);
    if (!file.is_open()) return "cannot read the limits file " + path.string();
    // Read with a bound: a device or a pipe named by mistake may never end.
    // A piece at a time: a buffer of the bound's size, zeroed and touched
    // page by page, costs more than reading the few kilobytes a file holds.
    constexpr std::size_t kPiece = 16 * 1024;
    std::string content;
    // Reading stops once the text passes the bound or the stream fails; the text can reach
    // kMaxLimitsFileBytes + kPiece bytes, enough to tell it is too large.
    while (content.size() <= kMaxLimitsFileBytes && file) {
        const std::size_t had = content.size();
        content.resize(had + kPiece);
        file.read(content.data() + had, static_cast<std::streamsize>(kPiece));
        // The text is cut back to what read delivered; a short read at the end sets eof and fail,
        // which ends the loop.
        content.resize(had + static_cast<std::size_t>(file.gcount()));
    }
    // Only bad() is an error here: the eof and fail bits of the last short read are the normal end
    // of the file.
    if (file.bad()) return "cannot read the limits file " + path.string();
    if (content.size() > kMaxLimitsFileBytes) {
        // The shift turns bytes into MiB: 1 << 20 bytes prints as 1.
        return "the limits file " + path.string() + " is larger than " +
               std::to_string(kMaxLimitsFileBytes >> 20) + " MiB; it is not used";
    }
    return ParseChannelLimits(content);
}

std::optional<std::variant<ChannelLimits, std::string>> ReadFoundLimitsFile(
    const std::filesystem::path& path) {
    std::error_code ec;
    // With an error code, a status that cannot be found out has no type, and exists() treats it as
    // no file.
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return std::nullopt;
    // Anything not regular is refused before it is opened, so a pipe or device here is never read.
    if (!std::filesystem::is_regular_file(status)) {
        return "the limits file " + path.string() + " is not a regular file; it is not used";
    }
    return ReadChannelLimitsFile(path);
}

}  // namespace sorvane::view
