// Packing of outbox items: fixed-size fields in the machine's byte order (the
// outbox never leaves the machine), texts and values with their lengths.
#include "share/item_packing.h"

#include <cstring>

namespace sorvane::share {
namespace {

// Copies the value's bytes as they lie in memory, so the blob uses this machine's byte order and
// width: an std::int64_t always adds 8 bytes, a double 8, a std::uint8_t 1.
template <typename T>
void Put(std::vector<std::uint8_t>& blob, T value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    blob.insert(blob.end(), bytes, bytes + sizeof value);
}

// A text is a 16-bit length followed by that many bytes, with no terminator. Anything past 65535
// bytes is dropped, so the length always matches the bytes that follow.
void PutText(std::vector<std::uint8_t>& blob, const std::string& text) {
    Put<std::uint16_t>(blob,
                       static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF)));
    blob.insert(blob.end(), text.begin(),
                text.begin() + std::min<std::ptrdiff_t>(text.size(), 0xFFFF));
}

// Reads a blob front to back. Once a read runs past the end, every later read fails too, so a
// caller can make all its reads and check Failed once at the end.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> blob) : m_blob(blob) {}
    bool Failed() const { return m_failed; }
    template <typename T>
    T Get() {
        // A failed read yields the zero value of T, so the fields read after a failure are zeros
        // rather than stray bytes.
        T value{};
        if (Take(sizeof value))
            std::memcpy(&value, m_blob.data() + m_at - sizeof value, sizeof value);
        return value;
    }
    std::string Text() {
        // When the length itself cannot be read it comes back as 0, and Take(0) then fails at once
        // because the reader has already failed.
        const auto size = Get<std::uint16_t>();
        if (!Take(size)) return {};
        return std::string(reinterpret_cast<const char*>(m_blob.data() + m_at - size), size);
    }
    void Bytes(std::uint8_t* out, std::size_t size) {
        if (Take(size)) std::memcpy(out, m_blob.data() + m_at - size, size);
    }
    void Skip(std::size_t size) { Take(size); }
    std::size_t Position() const { return m_at; }

  private:
    bool Take(std::size_t size) {
        // Compares against the bytes left rather than computing m_at + size, so a large size
        // cannot wrap past the end; m_at never exceeds the blob's size.
        if (m_failed || m_blob.size() - m_at < size) {
            m_failed = true;
            return false;
        }
        m_at += size;
        return true;
    }
    std::span<const std::uint8_t> m_blob;
    std::size_t m_at = 0;
    bool m_failed = false;
};

}  // namespace

// Layout: id, key, destinations and station (8 bytes each), then type and a has-time flag (1 byte
// each), the reception time (8 bytes, 0 when absent), the frame's bytes, two texts, a 16-bit count
// and that many doubles.
void PackItem(const ShareItem& item, std::int64_t id, std::uint64_t destinations,
              std::int64_t stationId, std::vector<std::uint8_t>& blob) {
    Put(blob, id);
    Put(blob, item.key);
    Put(blob, destinations);
    Put(blob, stationId);
    Put<std::uint8_t>(blob, static_cast<std::uint8_t>(item.type));
    Put<std::uint8_t>(blob, item.receivedMs ? 1 : 0);
    Put<std::int64_t>(blob, item.receivedMs.value_or(0));
    blob.insert(blob.end(), item.frame.begin(), item.frame.end());
    PutText(blob, item.rxText);
    PutText(blob, item.hkTime);
    Put<std::uint16_t>(blob, static_cast<std::uint16_t>(item.values.size()));
    for (const double value : item.values) Put(blob, value);
}

std::optional<ItemHeader> PeekItem(std::span<const std::uint8_t> blob, std::size_t at) {
    if (at > blob.size()) return std::nullopt;
    // Positions the reader reports are relative to `at`, so `next` below adds `at` back.
    Reader reader(blob.subspan(at));
    ItemHeader header;
    header.id = reader.Get<std::int64_t>();
    header.key = reader.Get<std::int64_t>();
    header.destinations = reader.Get<std::uint64_t>();
    // Jumps over station (8), type and flag (2), reception time (8) and the frame; PeekItem reads
    // the frame as kHkFrameBytes long, so PackItem's frame must be that size for the two to agree.
    reader.Skip(sizeof(std::int64_t) + 2 + sizeof(std::int64_t) + ingest::kHkFrameBytes);
    reader.Skip(reader.Get<std::uint16_t>());  // reception time text
    reader.Skip(reader.Get<std::uint16_t>());  // on-board time text
    // Reads the count of values and skips 8 bytes per value. For example, 3 values skip 24 bytes.
    reader.Skip(reader.Get<std::uint16_t>() * sizeof(double));
    if (reader.Failed()) return std::nullopt;
    header.next = at + reader.Position();
    return header;
}

void SetItemHeader(std::span<std::uint8_t> item, std::int64_t id, std::uint64_t destinations,
                   std::int64_t stationId) {
    // The layout of PackItem: number, key, destinations, station.
    if (item.size() < 4 * sizeof(std::int64_t)) return;
    std::memcpy(item.data(), &id, sizeof id);
    std::memcpy(item.data() + 2 * sizeof(std::int64_t), &destinations, sizeof destinations);
    std::memcpy(item.data() + 3 * sizeof(std::int64_t), &stationId, sizeof stationId);
}

void SetItemId(std::span<std::uint8_t> item, std::int64_t id) {
    if (item.size() < sizeof id) return;
    std::memcpy(item.data(), &id, sizeof id);
}

std::optional<PackedItem> UnpackItem(std::span<const std::uint8_t> blob, std::size_t at) {
    if (at > blob.size()) return std::nullopt;
    Reader reader(blob.subspan(at));
    PackedItem packed;
    ShareItem& item = packed.item;
    item.id = reader.Get<std::int64_t>();
    item.key = reader.Get<std::int64_t>();
    packed.destinations = reader.Get<std::uint64_t>();
    packed.stationId = reader.Get<std::int64_t>();
    item.type = reader.Get<std::uint8_t>();
    const bool received = reader.Get<std::uint8_t>() != 0;
    const auto receivedMs = reader.Get<std::int64_t>();
    // Without the flag, receivedMs stays empty even though 8 bytes were read for it.
    if (received) item.receivedMs = receivedMs;
    reader.Bytes(item.frame.data(), item.frame.size());
    item.rxText = reader.Text();
    item.hkTime = reader.Text();
    item.values.resize(reader.Get<std::uint16_t>());
    for (double& value : item.values) value = reader.Get<double>();
    // One check covers every read above: any short field makes the whole item nothing.
    if (reader.Failed()) return std::nullopt;
    return packed;
}

}  // namespace sorvane::share
