// The PostgreSQL client library, loaded on first use (see on_demand_library.h).
#pragma once

#include "engine/on_demand_library.h"

namespace sorvane::archive {

/// libpq as loaded on first use; its Error() says why it could not be.
engine::OnDemandLibrary& Libpq();

}  // namespace sorvane::archive
