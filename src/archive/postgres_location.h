// Locations of PostgreSQL archives: a "postgresql://" URL or a libpq
// connection string naming a service. The password never comes from them:
// libpq reads it from ~/.pgpass or the service file.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::archive {

/// True for a location that names a PostgreSQL archive: a "postgresql://" or
/// "postgres://" URL, or a libpq connection string starting with "service=".
bool IsPostgresLocation(std::string_view location);

/// The location with any password taken out, for messages.
std::string LocationWithoutPassword(std::string_view location);

/// True when libpq reads a password out of the location.
bool CarriesPassword(std::string_view location);

/// True when libpq can read the location at all.
bool IsValidConnectionString(std::string_view location);

}  // namespace sorvane::archive
