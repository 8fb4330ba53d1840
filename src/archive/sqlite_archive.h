// The SQLite back end: one file in WAL mode. Writers take the file's write
// lock for a whole transaction and wait for each other (busy time-out), so a
// window and a command-line import can write at once.
#pragma once

#include <filesystem>
#include <memory>

#include "archive/archive.h"

namespace sorvane::archive {

/// Opens the SQLite archive at `path`, for writing creating it when missing. A file that is no
/// SQLite database, is damaged or belongs to another program gives an error and is not changed.
Result<std::unique_ptr<Archive>> OpenSqliteArchive(const std::filesystem::path& path,
                                                   OpenMode mode);

}  // namespace sorvane::archive
