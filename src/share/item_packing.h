// How the outbox packs items: the items committed together are one blob, so
// that adding a frame costs about 120 bytes of memory rather than rows and
// index entries. Each item carries the set of destinations it waits for.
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

/// The number, key and destinations of the item that starts at byte `at` of
/// a blob, and where the next one starts; nothing when the blob is damaged there.
struct ItemHeader {
    std::int64_t id = 0;
    std::int64_t key = 0;
    std::uint64_t destinations = 0;
    std::size_t next = 0;
};
std::optional<ItemHeader> PeekItem(std::span<const std::uint8_t> blob, std::size_t at);

/// Sets the number, destinations and station of a packed item in place.
void SetItemHeader(std::span<std::uint8_t> item, std::int64_t id, std::uint64_t destinations,
                   std::int64_t stationId);

/// Sets the number of a packed item in place.
void SetItemId(std::span<std::uint8_t> item, std::int64_t id);

/// The item that starts at byte `at` of a blob; nothing when it is damaged.
std::optional<PackedItem> UnpackItem(std::span<const std::uint8_t> blob, std::size_t at);

}  // namespace sorvane::share
