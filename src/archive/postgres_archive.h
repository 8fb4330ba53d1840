// The PostgreSQL back end, for a station network or mission team sharing one
// archive. Named by a "postgresql://" URL or a libpq service; the password
// comes from libpq's own password or service file, never from the location.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archive/archive.h"

namespace sorvane::archive {

/// True for a location that names a PostgreSQL archive: a "postgresql://" or
/// "postgres://" URL, or a libpq connection string starting with "service=".
bool IsPostgresLocation(std::string_view location);

/// The location with any password taken out, for messages.
std::string LocationWithoutPassword(std::string_view location);

/// Connects to the PostgreSQL archive at `location` and creates its tables
/// when the database has none. Refuses a location that carries a password.
/// Every option of the location (sslmode and the others) goes to libpq as it is.
Result<std::unique_ptr<Archive>> OpenPostgresArchive(std::string_view location, OpenMode mode);

}  // namespace sorvane::archive
