// Reading the limits file and colouring values by it.
#include "view/channel_limits.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace sorvane::view {
namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool SameCaption(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::optional<int> FindChannel(std::string_view key) {
    int number = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
    if (error == std::errc() && end == key.data() + key.size()) {
        if (number >= 0 && number < decode::kChannelCount) return number;
        return std::nullopt;
    }
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        if (SameCaption(Trim(decode::Channel(channel).caption), key)) return channel;
    }
    return std::nullopt;
}

// One limit: a number, or "-" for none; false when it is neither.
bool ParseLimit(std::string_view text, std::optional<double>& limit) {
    text = Trim(text);
    if (text == "-") {
        limit.reset();
        return true;
    }
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size()) return false;
    limit = value;
    return true;
}

std::optional<std::string> ApplyLine(std::string_view line, ChannelLimits& limits) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return "no \"=\"";
    const std::string_view key = Trim(line.substr(0, equals));
    const auto channel = FindChannel(key);
    if (!channel) return "no channel \"" + std::string(key) + "\"";
    ChannelLimit parsed;
    const std::array<std::optional<double>*, 4> fields = {&parsed.redLow, &parsed.amberLow,
                                                          &parsed.amberHigh, &parsed.redHigh};
    std::string_view rest = line.substr(equals + 1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto comma = rest.find(',');
        const bool last = i + 1 == fields.size();
        if ((comma == std::string_view::npos) != last) return "four limits are needed";
        if (!ParseLimit(rest.substr(0, comma), *fields[i])) return "a limit is no number";
        if (!last) rest = rest.substr(comma + 1);
    }
    limits.channels[static_cast<std::size_t>(*channel)] = parsed;
    return std::nullopt;
}

}  // namespace

LimitColour ChannelLimit::Classify(double value) const {
    if (!Any()) return LimitColour::None;
    if ((redLow && value < *redLow) || (redHigh && value > *redHigh)) return LimitColour::Red;
    if ((amberLow && value < *amberLow) || (amberHigh && value > *amberHigh)) {
        return LimitColour::Amber;
    }
    return LimitColour::Green;
}

ChannelLimits ParseChannelLimits(std::string_view content) {
    ChannelLimits limits;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start <= content.size()) {
        const std::size_t end = std::min(content.find_first_of("\r\n", start), content.size());
        ++lineNumber;
        if (auto problem = ApplyLine(content.substr(start, end - start), limits)) {
            limits.problems.push_back("line " + std::to_string(lineNumber) + ": " + *problem);
        }
        if (end == content.size()) break;
        start = end + 1;
        if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
    }
    return limits;
}

}  // namespace sorvane::view
