// Where frames and records are shared: SiDS telemetry servers (http:// or
// https:// URLs) and an MQTT broker (mqtt:// or mqtts:// URL). Each has a
// name, its URL without any secret, under which the outbox keeps what waits
// for it and what went there.
#pragma once

#include <string>
#include <string_view>

#include "share/share_result.h"

namespace sorvane::share {

/// MQTT topics start with this unless the URL gives a prefix of its own.
inline constexpr std::string_view kDefaultMqttPrefix = "sorvane-hk";

enum class DestinationKind { Sids, Mqtt };

/// A SiDS server URL as given: http:// or https://, a host, an optional
/// port and path, no blanks and no password. `option` names the option in
/// messages ("--share"); a URL that carries a password is refused without
/// being echoed.
Result<std::string> ParseSidsUrl(std::string_view url, std::string_view option = "--share");

struct MqttBroker {
    bool tls = false;  ///< mqtts://
    std::string user;  ///< empty: no user name
    std::string host;  ///< a name, an IPv4 address or an IPv6 address without brackets
    int port = 1883;   ///< 1883 for mqtt://, 8883 for mqtts:// unless given
    std::string prefix = std::string(kDefaultMqttPrefix);  ///< topics are PREFIX/hk/TYPE

    /// The broker's URL in full form, never with a password:
    /// "mqtt://user@host:1883/sorvane-hk".
    std::string Name() const;
};

/// `mqtt://[user@]HOST[:PORT][/PREFIX]` or `mqtts://...`. A URL that carries
/// a password is refused without being echoed.
Result<MqttBroker> ParseMqttUrl(std::string_view url, std::string_view option = "--mqtt");

/// The kind of destination a name of the outbox stands for.
DestinationKind KindOfName(std::string_view name);

}  // namespace sorvane::share
