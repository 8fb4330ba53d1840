// What is sent for a shared frame: the SiDS form (application/x-www-form-
// urlencoded) and the MQTT topic and JSON payload of its record.
#pragma once

#include <string>

#include "share/share_item.h"

namespace sorvane::share {

/// The form of one SiDS POST: noradID, source, timestamp, frame (upper-case
/// hex of the frame after its KISS command byte), locator=longLat, latitude,
/// longitude and version. Precondition: the item has a station and a
/// reception time.
std::string SidsForm(const ShareItem& item);

/// "PREFIX/hk/TYPE".
std::string MqttTopic(const std::string& prefix, int type);

/// The JSON of the item's record: type, received, hkTime, station, values
/// (caption with outer blanks trimmed: value; null where the frame gives
/// none) and units (caption: unit).
std::string MqttPayload(const ShareItem& item);

}  // namespace sorvane::share
