// Opening an archive: the location decides the back end.
#include "archive/archive.h"
#include "archive/postgres_archive.h"
#include "archive/sqlite_archive.h"

namespace sorvane::archive {

Result<std::unique_ptr<Archive>> OpenArchive(std::string_view location, OpenMode mode) {
    if (location.empty()) return ArchiveError{"no archive named"};
    if (IsPostgresLocation(location)) return OpenPostgresArchive(location, mode);
    return OpenSqliteArchive(std::filesystem::path(location), mode);
}

}  // namespace sorvane::archive
