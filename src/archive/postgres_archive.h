// The PostgreSQL back end, for a station network or mission team sharing one
// archive. Named by a "postgresql://" URL or a libpq service; the password
// comes from libpq's own password or service file, never from the location.
#pragma once

#include <memory>
#include <string_view>

#include "archive/archive.h"
#include "archive/postgres_location.h"

namespace sorvane::archive {

/// Connects to the PostgreSQL archive at `location` and creates its tables
/// when the database has none. Refuses a location that carries a password.
/// Every option of the location (sslmode and the others) goes to libpq as it is.
Result<std::unique_ptr<Archive>> OpenPostgresArchive(std::string_view location, OpenMode mode);

}  // namespace sorvane::archive
