// Settings file parser.
#include "settings/conf_ini.h"

namespace sorvane::settings {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    // A key or value made only of blanks, or of nothing, becomes empty.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// `upper` must already be in upper case; only the ASCII letters a to z of `text` are folded, so
// every other byte must match exactly.
bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

void ApplyLine(std::string_view line, Settings& settings) {
    // This is tested before trimming, so a line that starts with a blank and then "#" is no
    // comment, though its key still matches none of the three.
    if (line.empty() || line.front() == '#') return;
    // The line splits at the first "=", so a value may itself hold "="; keys other than the three
    // below are ignored, and a key given twice keeps its last value.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    const std::string_view value = TrimBlanks(line.substr(equals + 1));
    if (EqualsIgnoringCase(key, "IMAGE_PATH")) {
        // The value names a folder: screenshot names go inside it, never
        // glued to its last name.
        settings.ImagePath = std::string(value);
        if (!settings.ImagePath.empty() && settings.ImagePath.back() != '/') {
            settings.ImagePath += '/';
        }
    } else if (EqualsIgnoringCase(key, "SCREENSHOT")) {
        settings.screenshotButtonVisible = EqualsIgnoringCase(value, "YES");
    } else if (EqualsIgnoringCase(key, "ARCHIVE")) {
        settings.archiveLocation = std::string(value);
    }
}

}  // namespace

Settings ParseConfIni(std::string_view content, Settings settings) {
    std::size_t start = 0;
    while (start < content.size()) {
        const auto lineEnd = content.find_first_of("\r\n", start);
        const std::size_t end = lineEnd == std::string_view::npos ? content.size() : lineEnd;
        ApplyLine(content.substr(start, end - start), settings);
        if (lineEnd == std::string_view::npos) break;
        start = lineEnd + 1;
        // A CR directly followed by LF counts as one line end: for "a\r\nb" the lines are "a" and
        // "b", with no empty line between them.
        if (content[lineEnd] == '\r' && start < content.size() && content[start] == '\n') ++start;
    }
    return settings;
}

}  // namespace sorvane::settings
