// Channel catalogue data.
#include "decode/channel_catalogue.h"

#include <cassert>

namespace sorvane::decode {
namespace {

constexpr std::string_view kVolt = "V";
constexpr std::string_view kMilliampere = "mA";
constexpr std::string_view kCelsius = "C";
constexpr std::string_view kAcceleration = "m/s\xB2";  // superscript two, Latin-1 0xB2
constexpr std::string_view kRate = "deg/s";
// Used by every entry that has no unit.
constexpr std::string_view kNone = "";

// Entry i is channel i. Groups run 1 for channels 0 to 15, 2 for 16 to 37, 3 for 38 to 54 and 4
// for 55 to 68. The array's size is fixed at kChannelCount, so a list one entry short still
// compiles and leaves channel 68 with an empty caption and group 0. Count the entries when
// editing.
constexpr std::array<ChannelInfo, kChannelCount> kCatalogue = {{
    {"Last Exec ID", kNone, 1},
    {"OBC Cmd Status", kNone, 1},
    {"HK Data Time ", kNone, 1},
    {"Battery Volt", kVolt, 1},
    {"Battery Curr", kMilliampere, 1},
    {"Battery Status", kNone, 1},
    {"EPS Switch Status", kNone, 1},
    {"EPS Bus Status", kNone, 1},
    {"Stellate Mode", kNone, 1},
    {"SAP Voltage", kVolt, 1},
    {"SAP Current", kMilliampere, 1},
    {"Solar +X Pwr", kNone, 1},
    {"Solar -X Pwr", kNone, 1},
    {"Solar +Y Pwr", kNone, 1},
    {"Solar -Y Pwr", kNone, 1},
    {"Solar -Z Pwr", kNone, 1},
    {"Solar +X Curr", kMilliampere, 2},
    {"Solar -X Curr", kMilliampere, 2},
    {"Solar +Y Curr", kMilliampere, 2},
    {"Solar -Y Curr", kMilliampere, 2},
    {"EPS Temp", kCelsius, 2},
    {"OBC Temp #1", kCelsius, 2},
    {"OBC Temp #2", kCelsius, 2},
    {"5.8G PA Temp", kCelsius, 2},
    {"5.8G Plate Temp", kCelsius, 2},
    {"TX Temp", kCelsius, 2},
    {"RX Temp", kCelsius, 2},
    {"Batt MB Temp", kCelsius, 2},
    {"CI Board Temp", kCelsius, 2},
    {"Panel +Y Temp", kCelsius, 2},
    {"Panel +X Temp", kCelsius, 2},
    {"Panel -X Temp", kCelsius, 2},
    {"OBC GPU Temp", kCelsius, 2},
    {"Panel -Y Temp", kCelsius, 2},
    {"Acceleration X", kAcceleration, 2},
    {"Acceleration Y", kAcceleration, 2},
    {"Acceleration Z", kAcceleration, 2},
    {"Ang Velocity X", kRate, 2},
    {"Ang Velocity Y", kRate, 3},
    {"Ang Velocity Z", kRate, 3},
    {"PasPi latest Cmd", kNone, 3},
    {"RasPi Mode", kNone, 3},
    {"Motor Volt", kVolt, 3},
    {"Motor Curr", kMilliampere, 3},
    {"12V Power Volt", kVolt, 3},
    {"12V Power Curr", kMilliampere, 3},
    {"Power Ext CAM Volt", kVolt, 3},
    {"Power Ext CAM Curr", kMilliampere, 3},
    {"Power LED Volt", kVolt, 3},
    {"Power LED Curr", kMilliampere, 3},
    {"Power 5.8GHZ Volt", kVolt, 3},
    {"Power 5.8GHZ Curr", kMilliampere, 3},
    {"Power MDC Volt", kVolt, 3},
    {"Power MDC Curr", kMilliampere, 3},
    {"Cutter Membrane Volt", kVolt, 3},
    {"Cutter Membrane Curr", kMilliampere, 4},
    {"Cutter Antenna Volt", kVolt, 4},
    {"Cutter Antenna Curr", kMilliampere, 4},
    {"EPS 3V3 Volt", kVolt, 4},
    {"EPS 3V3 Curr", kMilliampere, 4},
    {"EPS 5V Volt", kVolt, 4},
    {"EPS 5V Curr", kMilliampere, 4},
    {"EPS 12V Volt", kVolt, 4},
    {"EPS 12V Curr", kMilliampere, 4},
    {"BCR 1 Volt", kVolt, 4},
    {"BCR 2 Volt", kVolt, 4},
    {"BCR 3 Volt", kVolt, 4},
    {"SAP 5 Curr", kMilliampere, 4},
    {"5.8G 12V Volt", kVolt, 4},
}};

// Entry j is light j. The window order comes from kStatusCaptionOrder. As with the channels, a
// short list compiles and fills the end with empty captions.
constexpr std::array<std::string_view, kStatusLightCount> kLightCaptions = {
    "LED 1",  "LED 2",        "LED 3",   "LED 4", "3V3 Bus",
    "Motor",  "12V Power",    "Ext. CAM", "LED",   "5.8GHz",
    "MDC",    "Cutter deployable Membrane", "Cutter VHF/UHF Antenna", "5V Bus",
    "12V Bus"};

}  // namespace

const ChannelInfo& Channel(int channel) {
    // The bound is checked only by assert, so in builds with NDEBUG the caller must keep the
    // precondition.
    assert(channel >= 0 && channel < kChannelCount);
    return kCatalogue[static_cast<std::size_t>(channel)];
}

// Checks the range itself: ChannelGroup(69) and ChannelGroup(-1) give nothing, and
// ChannelGroup(16) gives 2.
std::optional<int> ChannelGroup(int channel) {
    if (channel < 0 || channel >= kChannelCount) return std::nullopt;
    return kCatalogue[static_cast<std::size_t>(channel)].group;
}

std::string_view StatusLightCaption(int light) {
    // Like Channel, the bound is enforced only by assert.
    assert(light >= 0 && light < kStatusLightCount);
    return kLightCaptions[static_cast<std::size_t>(light)];
}

}  // namespace sorvane::decode
