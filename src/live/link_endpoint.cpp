// Parsing of link endpoints.
#include "live/link_endpoint.h"

#include <charconv>

namespace sorvane::live {
namespace {

// Only text that from_chars consumes entirely, with no overflow and within [minimum, maximum], is
// accepted: "8001" for 1..65535 gives 8001, "80x" fails because parsing stops before the end, and
// empty text fails.
bool ParseNumber(std::string_view text, long long minimum, long long maximum, long long& out) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && out >= minimum &&
           out <= maximum;
}

}  // namespace

std::string LinkEndpoint::Name() const {
    if (kind == Kind::Serial) return device + " at " + std::to_string(baud) + " baud";
    // Any colon in the host means IPv6, which gets its brackets back, so "[::1]:8001" is named as
    // it was given.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::variant<LinkEndpoint, std::string> ParseTcpEndpoint(std::string_view text) {
    // The last colon splits off the port, so "[::1]:8001" splits before 8001; brackets are
    // stripped only when both are present.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return "'" + std::string(text) + "' is not HOST:PORT";
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    long long port = 0;
    // The host is checked before the port, so ":8001" and "[]:8001" both report that no host is
    // named.
    if (host.empty()) return "'" + std::string(text) + "' names no host";
    if (!ParseNumber(text.substr(colon + 1), 1, 65535, port)) {
        return "'" + std::string(text.substr(colon + 1)) + "' is not a port from 1 to 65535";
    }
    LinkEndpoint endpoint;
    endpoint.host = std::string(host);
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

std::variant<LinkEndpoint, std::string> ParseSerialEndpoint(std::string_view text) {
    LinkEndpoint endpoint;
    endpoint.kind = LinkEndpoint::Kind::Serial;
    std::string_view device = text;
    // A colon means a baud suffix: "/dev/ttyUSB0:115200" gives that device at 115200; without a
    // colon the default of 9600 is kept.
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        long long baud = 0;
        if (!ParseNumber(text.substr(colon + 1), 50, 4000000, baud)) {
            return "'" + std::string(text.substr(colon + 1)) + "' is not a baud rate";
        }
        endpoint.baud = static_cast<int>(baud);
        device = text.substr(0, colon);
    }
    if (device.empty()) return std::string("no serial device given");
    endpoint.device = std::string(device);
    return endpoint;
}

}  // namespace sorvane::live
