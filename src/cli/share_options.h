// The command line's sharing options: the station (--station, --location,
// --norad-id), the SiDS servers (--share, repeated), the MQTT broker (--mqtt,
// --mqtt-password-file) and the outbox (--outbox).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "share/destination.h"
#include "share/station.h"

namespace sorvane::cli {

struct ShareOptions {
    share::StationParts station;
    std::vector<std::string> sidsUrls;  ///< --share, each checked
    std::optional<share::MqttBroker> mqtt;
    std::optional<std::filesystem::path> mqttPasswordFile;
    std::optional<std::filesystem::path> outbox;  ///< default: share::DefaultOutboxPath()

    /// True when the run shares anything.
    bool Any() const { return !sidsUrls.empty() || mqtt.has_value(); }
};

/// Takes one sharing option `name` (its value from `takeValue`). Returns
/// false when `name` is no sharing option; sets `error` for a bad value.
bool ParseShareOption(const std::string& name,
                      const std::function<std::optional<std::string>()>& takeValue,
                      ShareOptions& options, std::optional<std::string>& error);

/// The checks of the sharing options together: --share needs the whole
/// station; --mqtt-password-file needs --mqtt.
std::optional<std::string> CheckShareOptions(const ShareOptions& options);

/// The --help lines of the sharing options.
std::string ShareHelpText();

}  // namespace sorvane::cli
