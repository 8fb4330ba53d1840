// The client libraries of sharing, loaded on first use (see
// engine/on_demand_library.h): libcurl for SiDS servers, libmosquitto for
// MQTT brokers.
#pragma once

#include "engine/on_demand_library.h"

namespace sorvane::share {

/// libcurl as loaded on first use; its Error() says why it could not be.
engine::OnDemandLibrary& Libcurl();
/// libmosquitto as loaded on first use.
engine::OnDemandLibrary& Libmosquitto();

}  // namespace sorvane::share
