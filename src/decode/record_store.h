// The record store: four tables of decoded HK records, one per frame type,
// each with its record count. Tables hold 1000 records at positions 1 to 1000
// and are never cleared; a new load overwrites them position by position.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "decode/channel_catalogue.h"

namespace sorvane::decode {

inline constexpr int kTableCapacity = 1000;  ///< records per table, positions 1 to 1000

/// One decoded HK frame.
struct HkRecord {
    std::string RxTime;  ///< reception timestamp in force at decoding, at most 19 Latin-1 chars
    std::array<double, kChannelCount> Values{};  ///< engineering values by channel index
    std::string HkTime;  ///< on-board time "yyyy/mm/dd hh:mm:ss"; type-1 records only
};

/// A table of exactly 1000 records. Every access outside 1 to 1000 is refused.
/// A position never written reads as an empty record (empty texts, values 0).
/// Records are made as positions are first written, in room kept for all
/// 1000, so a record stays where it is while the table fills and a table that
/// holds few records costs little to make and to copy.
class HkTable {
  public:
    HkTable() { m_records.reserve(kTableCapacity); }
    HkTable(const HkTable& other) : HkTable() { m_records = other.m_records; }
    HkTable& operator=(const HkTable& other) {
        if (this != &other) {
            m_records.reserve(kTableCapacity);
            m_records = other.m_records;
        }
        return *this;
    }
    HkTable(HkTable&&) noexcept = default;
    HkTable& operator=(HkTable&&) noexcept = default;
    ~HkTable() = default;

    /// The record at a position, or nullptr when the position lies outside 1 to 1000.
    HkRecord* At(std::int64_t position) {
        if (!InRange(position)) return nullptr;
        const auto index = static_cast<std::size_t>(position - 1);
        if (index >= m_records.size()) {
            m_records.reserve(kTableCapacity);
            m_records.resize(index + 1);
        }
        return &m_records[index];
    }
    const HkRecord* At(std::int64_t position) const {
        if (!InRange(position)) return nullptr;
        const auto index = static_cast<std::size_t>(position - 1);
        return index < m_records.size() ? &m_records[index] : &EmptyRecord();
    }
    static bool InRange(std::int64_t position) {
        return position >= 1 && position <= kTableCapacity;
    }

  private:
    static const HkRecord& EmptyRecord() {
        static const HkRecord empty;
        return empty;
    }

    std::vector<HkRecord> m_records;  ///< positions 1 to size(), room for 1000
};

/// The number of frames of one type decoded since the last open command. The
/// counts of tables 1 to 3 have no value until the first open command: as a
/// number they are 0, as text they are empty. Counting goes past the capacity.
class RecordCount {
  public:
    static RecordCount Unset() { return RecordCount(); }
    static RecordCount Zero() { return RecordCount(0); }

    /// The count as a number; 0 when it has no value.
    std::int64_t Number() const { return m_value.value_or(0); }
    /// The count in decimal digits; empty when it has no value.
    std::string Text() const { return m_value ? std::to_string(*m_value) : std::string(); }
    /// The count as a 16-bit integer, or nothing when it does not fit (above 32767).
    std::optional<std::int16_t> AsInt16() const;
    /// Number of records actually stored for this count: min(count, 1000).
    int Stored() const;

    void Reset() { m_value = 0; }
    /// Raises the count by one (saturating at the 32-bit maximum).
    void Raise() {
        const std::int32_t current = m_value.value_or(0);
        if (current < std::numeric_limits<std::int32_t>::max()) m_value = current + 1;
    }

  private:
    RecordCount() = default;
    explicit RecordCount(std::int32_t value) : m_value(value) {}
    std::optional<std::int32_t> m_value;
};

/// The four tables and their counts, indexed by frame type 1 to 4.
class RecordStore {
  public:
    HkTable& Table(int frameType) { return m_tables[Index(frameType)]; }
    const HkTable& Table(int frameType) const { return m_tables[Index(frameType)]; }
    RecordCount& Count(int frameType) { return m_counts[Index(frameType)]; }
    const RecordCount& Count(int frameType) const { return m_counts[Index(frameType)]; }

    /// Sets all four counts to 0; the stored records stay.
    void ResetCounts();

    /// Raises the count of a frame type and returns the record at the new
    /// count, or nullptr when that position lies beyond the capacity.
    HkRecord* Append(int frameType) {
        RecordCount& count = Count(frameType);
        count.Raise();
        return Table(frameType).At(count.Number());
    }

  private:
    static std::size_t Index(int frameType) {
        assert(frameType >= 1 && frameType <= kFrameTypeCount);
        return static_cast<std::size_t>(frameType - 1);
    }

    std::array<HkTable, kFrameTypeCount> m_tables;
    std::array<RecordCount, kFrameTypeCount> m_counts = {RecordCount::Unset(), RecordCount::Unset(),
                                                         RecordCount::Unset(), RecordCount::Zero()};
};

}  // namespace sorvane::decode
