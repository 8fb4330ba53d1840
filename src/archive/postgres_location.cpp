// Locations of PostgreSQL archives and the password rule.
#include "archive/postgres_location.h"

#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace sorvane::archive {
namespace {

struct OptionsFreer {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsUrl(std::string_view location) {
    return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
}

}  // namespace

bool CarriesPassword(std::string_view location) {
    char* message = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFreer> options(
        PQconninfoParse(std::string(location).c_str(), &message));
    PQfreemem(message);
    if (!options) return false;
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) return true;
    }
    return false;
}

bool IsPostgresLocation(std::string_view location) {
    return IsUrl(location) || StartsWith(location, "service=");
}

std::string LocationWithoutPassword(std::string_view location) {
    std::string text(location);
    if (IsUrl(text)) {
        const std::size_t start = text.find("://") + 3;
        const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
        const std::size_t at = text.rfind('@', end);
        if (at != std::string::npos && at >= start) {
            const std::size_t colon = text.find(':', start);
            if (colon < at) text.erase(colon, at - colon);
        }
        const std::size_t query = text.find('?');
        if (query == std::string::npos) return text;
        std::string kept;
        std::size_t pos = query + 1;
        while (pos <= text.size()) {
            const std::size_t next = std::min(text.find('&', pos), text.size());
            const std::string_view item = std::string_view(text).substr(pos, next - pos);
            if (!StartsWith(item, "password=") && !item.empty()) {
                kept += kept.empty() ? "" : "&";
                kept += item;
            }
            pos = next + 1;
        }
        return text.substr(0, query) + (kept.empty() ? "" : "?" + kept);
    }
    // A connection string: keyword=value pairs, values possibly in quotes.
    std::string kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos >= text.size()) break;
        std::size_t end = pos;
        bool quoted = false;
        while (end < text.size() && (quoted || text[end] != ' ')) {
            if (text[end] == '\\' && end + 1 < text.size()) {
                end += 2;
                continue;
            }
            if (text[end] == '\'') quoted = !quoted;
            ++end;
        }
        const std::string_view item = std::string_view(text).substr(pos, end - pos);
        const std::size_t equals = item.find('=');
        std::string_view keyword = item.substr(0, equals);
        while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
        if (keyword != "password") {
            kept += kept.empty() ? "" : " ";
            kept += item;
        }
        pos = end;
    }
    return kept;
}

bool IsValidConnectionString(std::string_view location) {
    char* message = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFreer> options(
        PQconninfoParse(std::string(location).c_str(), &message));
    PQfreemem(message);
    return options != nullptr;
}

}  // namespace sorvane::archive
