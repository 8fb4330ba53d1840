// How items reach one destination: a SiDS server over HTTP(S), or an MQTT
// broker. A transport is used by one sender thread only.
#pragma once

#include <atomic>
#include <span>
#include <vector>

#include "share/outbox.h"
#include "share/share_item.h"

namespace sorvane::share {

/// A destination gives no answer within this long: the item waits.
inline constexpr int kAnswerTimeoutSeconds = 10;
/// A transport looks at its stop flag at least this often while it waits on
/// a destination, so that a stop is never held up by a server.
inline constexpr int kStopLookMs = 50;

class Transport {
  public:
    virtual ~Transport() = default;
    /// Delivers `items` in order and returns the outcome of each item it got
    /// to, in order. When the destination cannot take an item now, that
    /// item's outcome is Wait and is the last one returned: it and the items
    /// after it wait. Returns early (fewer outcomes) within about
    /// kStopLookMs when `stop` is set, whatever the destination does; the
    /// item under way then has no outcome.
    virtual std::vector<Outcome> Deliver(std::span<const ShareItem> items,
                                         const std::atomic<bool>& stop) = 0;
};

}  // namespace sorvane::share
