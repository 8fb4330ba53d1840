// Parsing of the command line's sharing options.
#include "cli/share_options.h"

namespace sorvane::cli {

bool ParseShareOption(const std::string& name,
                      const std::function<std::optional<std::string>()>& takeValue,
                      ShareOptions& options, std::optional<std::string>& error) {
    // Sets error when the value is absent or empty. It returns nullopt whenever error is set,
    // including an error set before this call.
    auto value = [&](const char* what) -> std::optional<std::string> {
        auto taken = takeValue();
        if (!taken || taken->empty()) error = name + " needs " + what;
        return error ? std::nullopt : taken;
    };
    // On success, the first alternative of the result is stored into the target. On failure, the
    // message is prefixed with the option name unless it already contains it; for example, "bad
    // port" for --mqtt becomes "--mqtt: bad port".
    auto keep = [&](const auto& result, auto& into) {
        if (const auto* message = share::ErrorOf(result)) {
            // URL messages name their option themselves.
            error = message->find(name) != std::string::npos ? *message : name + ": " + *message;
        } else {
            into = std::get<0>(result);
        }
    };
    if (name == "--station") {
        if (auto text = value("a callsign"))
            keep(share::ParseCallsign(*text), options.station.callsign);
    } else if (name == "--location") {
        if (auto text = value("LAT,LON"))
            keep(share::ParseLocation(*text), options.station.location);
    } else if (name == "--norad-id") {
        if (auto text = value("a NORAD catalogue number"))
            keep(share::ParseNoradId(*text), options.station.noradId);
    } else if (name == "--share") {
        // --share may be repeated. Each accepted URL is appended; a rejected one leaves url empty,
        // so nothing is added.
        if (auto text = value("a SiDS server URL")) {
            std::optional<std::string> url;
            keep(share::ParseSidsUrl(*text), url);
            if (url) options.sidsUrls.push_back(*url);
        }
    } else if (name == "--mqtt") {
        if (auto text = value("a broker URL")) keep(share::ParseMqttUrl(*text), options.mqtt);
    } else if (name == "--mqtt-password-file") {
        // The file and the outbox path are only taken here; whether they exist is not checked.
        if (auto text = value("a file")) options.mqttPasswordFile = *text;
    } else if (name == "--outbox") {
        if (auto text = value("a path")) options.outbox = *text;
    } else {
        // Unknown names return false with error untouched, so the caller can try its other
        // options.
        return false;
    }
    return true;
}

std::optional<std::string> CheckShareOptions(const ShareOptions& options) {
    // The whole station is required only when a SiDS server was given; --mqtt alone needs no
    // station.
    if (!options.sidsUrls.empty()) {
        const auto station = share::CompleteStation(options.station);
        if (const auto* error = share::ErrorOf(station)) return *error;
    }
    // Only a pairing problem is reported here; the file itself is not read.
    if (options.mqttPasswordFile && !options.mqtt)
        return std::string("--mqtt-password-file needs --mqtt");
    return std::nullopt;
}

// The outbox default named in this text is not taken from share::DefaultOutboxPath, so changing
// one does not change the other.
std::string ShareHelpText() {
    return "Sharing with SiDS telemetry servers and an MQTT broker (files only with\n"
           "--share or --mqtt; never by default):\n"
           "  --station CALLSIGN     the station's callsign (up to 16 characters)\n"
           "  --location LAT,LON     its position in decimal degrees, north and east positive\n"
           "  --norad-id N           the satellite's NORAD catalogue number\n"
           "  --share URL            post every HK frame with a reception time to this\n"
           "                         SiDS server (http:// or https://); may be repeated;\n"
           "                         needs --station, --location and --norad-id\n"
           "  --mqtt URL             publish every HK record to an MQTT broker:\n"
           "                         mqtt://[user@]HOST[:PORT][/PREFIX] or mqtts://...\n"
           "                         (prefix sorvane-hk; topics PREFIX/hk/TYPE)\n"
           "  --mqtt-password-file FILE  the broker's password (never in the URL)\n"
           "  --outbox PATH          the outbox of what waits (default\n"
           "                         ~/.local/share/sorvane-hk/outbox.sqlite)\n"
           "  What cannot be delivered waits in the outbox and is sent first by the\n"
           "  next run; 'sorvane-hk-cli outbox [--send]' shows and sends it.\n";
}

}  // namespace sorvane::cli
