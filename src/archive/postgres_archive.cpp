// Opening a PostgreSQL archive.
#include "archive/postgres_archive.h"

#include "archive/postgres_connection.h"
#include "archive/sql_archive.h"

namespace sorvane::archive {

Result<std::unique_ptr<Archive>> OpenPostgresArchive(std::string_view location, OpenMode mode) {
    // Messages before the secret check name kHiddenArchiveLocation instead of the location, so a
    // password in it is never repeated.
    const std::string hidden(kHiddenArchiveLocation);
    switch (PostgresLocationSecret(location)) {
        case LocationSecret::Password:
            return ArchiveError{hidden +
                                " holds a password, which is refused: keep the password in "
                                "~/.pgpass or a libpq service file (~/.pg_service.conf), never in "
                                "the location"};
        case LocationSecret::Unreadable:
            return ArchiveError{hidden +
                                " is no PostgreSQL URL or service=NAME that libpq can read (it "
                                "is not repeated here, since it may hold a password)"};
        case LocationSecret::None:
            break;
    }
    // The location is named in messages only after it is known to hold no password.
    const std::string name(location);
    auto connected = PostgresConnection::Connect(name);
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
