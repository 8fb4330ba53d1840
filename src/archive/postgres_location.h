// Locations of PostgreSQL archives: a "postgresql://" URL or a libpq
// connection string naming a service. The password never comes from them:
// libpq reads it from ~/.pgpass or the service file. Whether a location holds
// one is judged from what libpq's own parser reads in it, the way libpq
// would read it to connect.
#pragma once

#include <string>
#include <string_view>

#include "archive/shown_location.h"

namespace sorvane::archive {

/// How messages name a PostgreSQL location that holds a password or that
/// libpq cannot read.
inline constexpr std::string_view kHiddenArchiveLocation = "the archive location";

/// True for a location that names a PostgreSQL archive: a "postgresql://" or
/// "postgres://" URL, or a libpq connection string starting with "service=".
bool IsPostgresLocation(std::string_view location);

/// What libpq's parser (PQconninfoParse, which takes URLs as well) reads in
/// the location: a password under any spelling libpq accepts (a URL's user
/// information, "?password=", "password = x", quoted, after a tab …).
LocationSecret PostgresLocationSecret(std::string_view location);

/// True unless libpq reads the location and finds no password in it: such a
/// location is never kept, used or shown.
bool MayHoldPassword(std::string_view location);

/// The location as messages name it: as the user wrote it when it is free
/// of passwords, otherwise kHiddenArchiveLocation.
std::string ShownPostgresLocation(std::string_view location);

}  // namespace sorvane::archive
