// Opening a PostgreSQL archive.
#include "archive/postgres_archive.h"

#include "archive/postgres_connection.h"
#include "archive/sql_archive.h"

namespace sorvane::archive {

Result<std::unique_ptr<Archive>> OpenPostgresArchive(std::string_view location, OpenMode mode) {
    const std::string name = LocationWithoutPassword(location);
    if (CarriesPassword(location) || name != location) {
        return ArchiveError{name +
                            ": a password in the archive's location is refused; keep it "
                            "in ~/.pgpass or the libpq service file"};
    }
    if (!IsValidConnectionString(location))
        return ArchiveError{name + ": is not a valid PostgreSQL URL or service"};
    auto connected = PostgresConnection::Connect(std::string(location));
    if (const auto* message = std::get_if<std::string>(&connected))
        return ArchiveError{name + ": cannot connect: " + *message};
    auto archive = std::make_unique<SqlArchive>(
        name, Dialect::Postgres,
        std::move(std::get<std::unique_ptr<PostgresConnection>>(connected)));
    // Only the creation of tables takes the write lock: a reader never waits for a writer.
    if (auto error = archive->Prepare(mode)) return *error;
    return std::unique_ptr<Archive>(std::move(archive));
}

}  // namespace sorvane::archive
