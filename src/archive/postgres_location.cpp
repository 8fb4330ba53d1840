// Locations of PostgreSQL archives and the password rule.
#include "archive/postgres_location.h"

#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace sorvane::archive {
namespace {

// Lets the unique_ptr below free libpq's parsed option array with PQconninfoFree on every return
// path.
struct OptionsFreer {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

}  // namespace

bool IsPostgresLocation(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://") ||
           location.starts_with("service=");
}

LocationSecret PostgresLocationSecret(std::string_view location) {
    // libpq's message about a location it cannot read may quote it: it is dropped.
    char* message = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsFreer> options(
        PQconninfoParse(std::string(location).c_str(), &message));
    // The parser's message is freed unread whether or not parsing failed, since it may quote the
    // location.
    PQfreemem(message);
    if (!options) return LocationSecret::Unreadable;
    // The array ends at the entry with a null keyword; any non-null password value counts, even an
    // empty one.
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr)
            return LocationSecret::Password;
    }
    return LocationSecret::None;
}

// Unreadable locations count as holding a password, so only LocationSecret::None gives false.
bool MayHoldPassword(std::string_view location) {
    return PostgresLocationSecret(location) != LocationSecret::None;
}

std::string ShownPostgresLocation(std::string_view location) {
    return ShownLocation(location, PostgresLocationSecret(location), kHiddenArchiveLocation);
}

}  // namespace sorvane::archive
