// What the window shows for one record position: the 69 value texts, the 15
// status-lamp colours, the time labels and the position text. Pure functions
// over the record store; the window copies the results into its controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "decode/channel_catalogue.h"
#include "decode/record_store.h"

namespace sorvane::view {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kLampGreen{0, 255, 0};
inline constexpr Rgb kLampRed{255, 0, 0};
inline constexpr Rgb kLampGrey{224, 224, 224};        ///< lamps before the first record is shown
/// The background of the window and of most of its controls; the screenshot
/// converter makes it transparent.
inline constexpr Rgb kWindowBackground{240, 240, 240};
inline constexpr Rgb kWhite{255, 255, 255};

enum class ValueFormat { Hex, Whole, Fixed2, YesNo };

/// How channel i's value is turned into text.
ValueFormat ChannelValueFormat(int channel);

/// A value of channel i as its value box shows it.
std::string ChannelValueText(int channel, double value, char decimalSeparator);

/// Text of channel i for record position p, or nothing when the record cannot
/// be read (p outside 1 to 1000): the box then keeps its text. The yes/no
/// channels 11 to 15 show "YES" in that case, as their test cannot be made.
std::optional<std::string> ValueText(const decode::RecordStore& store, int channel,
                                     std::int64_t position, char decimalSeparator);

/// Colour of status light j for record position p. A test that cannot be made
/// counts as a set bit.
Rgb LampColour(const decode::RecordStore& store, int light, std::int64_t position);

/// "time span: <RxTime of record 1> -> <RxTime of record N>" of table 1, N its
/// count; nothing when record N cannot be read (RecordView says what is
/// shown then).
std::optional<std::string> TimeSpanText(const decode::RecordStore& store);
/// "RX Timestamp: <RxTime of record p of table 1>"; nothing when p is outside 1 to 1000.
std::optional<std::string> RxTimestampText(const decode::RecordStore& store,
                                           std::int64_t position);
/// "HK Data Time: <HkTime of record N of table 1>"; nothing when record N cannot be read.
std::optional<std::string> HkDataTimeText(const decode::RecordStore& store);

/// "#<position> / <count text>" of the navigation; the count of a table that
/// has no value yet gives nothing after " / ".
std::string PositionText(std::int64_t position, const decode::RecordCount& count);

/// The order in which ShowRecord sets the lamps.
inline constexpr std::array<int, decode::kStatusLightCount> kLampOrder = {
    0, 1, 2, 3, 14, 13, 4, 5, 6, 7, 8, 9, 10, 11, 12};

/// The texts and colours on show. Starts as the window starts: empty texts,
/// grey lamps.
struct RecordView {
    std::array<std::string, decode::kChannelCount> valueTexts;
    std::array<Rgb, decode::kStatusLightCount> lamps;
    std::string timeSpanText;     ///< `Label3`: time span of the type-1 records
    std::string rxTimestampText;  ///< `Label10`: reception time of the record shown
    std::string hkDataTimeText;   ///< `Label6`: on-board time of the latest type-1 record

    RecordView() { lamps.fill(kLampGrey); }

    /// Empties the 69 value texts (the open command's reset).
    void ClearValues();
    /// Shows position p: every text or lamp whose record can be read is
    /// replaced; the others keep what they held. When table 1 counted more
    /// records than it keeps, its latest record is not there: the time span
    /// and the on-board time are emptied rather than keep an earlier batch's.
    void ShowRecord(const decode::RecordStore& store, std::int64_t position, char decimalSeparator);

    /// Shows a position whose record was counted but not kept (past the
    /// 1000 of the tables): there is no record to show, so the value texts
    /// and the reception time are emptied and the lamps go grey, as before
    /// the first record. The time span and the on-board time follow the
    /// store as in ShowRecord.
    void ShowUnkept(const decode::RecordStore& store);

  private:
    void ShowBatchTimes(const decode::RecordStore& store);
};

}  // namespace sorvane::view
