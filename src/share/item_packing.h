// How the outbox packs items: the items committed together are one blob, so
// that adding a frame costs a few hundred bytes of memory rather than rows
// and index entries. Each item carries the set of destinations it waits for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "share/share_item.h"

namespace sorvane::share {

/// Appends `item` to `blob` as item `id`: its key, the destinations (bit d
/// for destination number d), the station's number in the outbox and the rest.
void PackItem(const ShareItem& item, std::int64_t id, std::uint64_t destinations,
              std::int64_t stationId, std::vector<std::uint8_t>& blob);

/// One item read back from a blob; the station is given as its number.
struct PackedItem {
    ShareItem item;
    std::uint64_t destinations = 0;
    std::int64_t stationId = 0;
};

/// Reads the items of a blob in order; nothing when the blob is damaged.
std::optional<std::vector<PackedItem>> UnpackItems(std::span<const std::uint8_t> blob);

}  // namespace sorvane::share
