// Parsing of the SiDS and MQTT URLs.
#include "share/destination.h"

#include <charconv>

namespace sorvane::share {
namespace {

// scheme holds the text before "://" as written, and userInfo holds everything before the last "@"
// of the authority.
struct UrlParts {
    std::string scheme;
    std::string userInfo;
    std::string host;
    std::string port;  ///< empty when not given
    std::string path;  ///< from the first "/" after the authority, or empty
};

bool HasBlankOrControl(std::string_view text) {
    for (const char c : text) {
        // Every byte up to and including the space counts, and so does DEL; bytes above 127 pass.
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return true;
    }
    return false;
}

/// Splits scheme://[userinfo@]host[:port][/path]; a message when the form is wrong.
Result<UrlParts> SplitUrl(std::string_view url, std::string_view option) {
    const std::string shown = std::string(option) + " URL";
    UrlParts parts;
    const auto schemeEnd = url.find("://");
    // schemeEnd 0 means a URL that starts with "://".
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        return shown + " has no scheme (like http://HOST/...)";
    }
    parts.scheme = std::string(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    // A password may hold a "/" (user:pa/ss@host), which would end the host
    // part early: any ":" before the last "@" may start one. Such a URL is
    // refused before anything could repeat it.
    if (const auto at = rest.rfind('@');
        at != std::string_view::npos && rest.substr(0, at).find(':') != std::string_view::npos) {
        // This test comes before any message that repeats the URL, so a URL with a password is
        // never echoed.
        return shown + " carries a password; passwords never go into a URL";
    }
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (authorityEnd != std::string_view::npos) parts.path = std::string(rest.substr(authorityEnd));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    // The whole URL is checked here, path included.
    if (HasBlankOrControl(url))
        return shown + " '" + std::string(url) + "' has a blank or control character";
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return shown + " '" + std::string(url) + "' has an unclosed [";
        // For "[::1]:1883" the host becomes "::1", and ":1883" is left for the port.
        parts.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() != ':') {
            return shown + " '" + std::string(url) + "' has characters after the ]";
        }
    } else {
        // Without brackets the first ":" ends the host, so an unbracketed IPv6 address fails as a
        // bad port or an empty host.
        const auto colon = authority.find(':');
        parts.host = std::string(authority.substr(0, colon));
        authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
    }
    if (!authority.empty()) {  // ":PORT"
        parts.port = std::string(authority.substr(1));
        int port = 0;
        const auto [end, ec] =
            std::from_chars(parts.port.data(), parts.port.data() + parts.port.size(), port);
        // The whole text must be digits: "", "80x" and "+80" are refused, and so are 0 and
        // anything above 65535.
        if (parts.port.empty() || ec != std::errc() ||
            end != parts.port.data() + parts.port.size() || port < 1 || port > 65535) {
            return shown + " '" + std::string(url) + "' has no port from 1 to 65535";
        }
    }
    if (parts.host.empty()) return shown + " '" + std::string(url) + "' names no host";
    return parts;
}

}  // namespace

Result<std::string> ParseSidsUrl(std::string_view url, std::string_view option) {
    auto split = SplitUrl(url, option);
    if (const auto* error = ErrorOf(split)) return Failure{*error};
    const auto& parts = std::get<UrlParts>(split);
    if (parts.scheme != "http" && parts.scheme != "https") {
        return Failure{"unknown scheme '" + parts.scheme + "' in " + std::string(option) +
                       " URL '" + std::string(url) + "': use http:// or https://"};
    }
    // The URL is returned exactly as given, not rebuilt from its parts.
    return std::string(url);
}

Result<MqttBroker> ParseMqttUrl(std::string_view url, std::string_view option) {
    auto split = SplitUrl(url, option);
    if (const auto* error = ErrorOf(split)) return *error;
    const auto& parts = std::get<UrlParts>(split);
    MqttBroker broker;
    if (parts.scheme == "mqtts") {
        broker.tls = true;
        // The TLS default port applies only until a port given in the URL replaces it.
        broker.port = 8883;
    } else if (parts.scheme != "mqtt") {
        return "unknown scheme '" + parts.scheme + "' in " + std::string(option) + " URL '" +
               std::string(url) + "': use mqtt:// or mqtts://";
    }
    broker.user = parts.userInfo;
    broker.host = parts.host;
    // stoi cannot fail here because SplitUrl already checked the port.
    if (!parts.port.empty()) broker.port = std::stoi(parts.port);
    std::string_view prefix = parts.path;
    // The path starts at the first "/", "?" or "#" after the authority, so any query or fragment
    // shows up here.
    if (prefix.find_first_of("?#") != std::string_view::npos) {
        return std::string(option) + " URL '" + std::string(url) + "' takes no query or fragment";
    }
    while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    if (prefix.find_first_of("+#") != std::string_view::npos) {
        return std::string(option) + " URL '" + std::string(url) +
               "': the topic prefix cannot hold the wildcards + or #";
    }
    // A path of only slashes, or no path at all, keeps the default prefix.
    if (!prefix.empty()) broker.prefix = std::string(prefix);
    return broker;
}

std::string MqttBroker::Name() const {
    std::string name = tls ? "mqtts://" : "mqtt://";
    if (!user.empty()) name += user + '@';
    // A host holding ":" is an IPv6 address and gets its brackets back, so the port stays
    // separable.
    name += host.find(':') != std::string::npos ? '[' + host + ']' : host;
    return name + ':' + std::to_string(port) + '/' + prefix;
}

DestinationKind KindOfName(std::string_view name) {
    // Names starting with "mqtts" also start with "mqtt"; any other name is taken for a SiDS
    // server.
    return name.starts_with("mqtt") ? DestinationKind::Mqtt : DestinationKind::Sids;
}

}  // namespace sorvane::share
