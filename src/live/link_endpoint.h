// Where a live link connects to: a KISS TCP server ("HOST:PORT") or a serial
// device ("DEVICE[:BAUD]"), parsed from the text the user gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace sorvane::live {

inline constexpr std::uint16_t kDefaultKissPort = 8001;  ///< Dire Wolf's KISS TCP port
inline constexpr int kDefaultBaud = 9600;                ///< common for hardware TNCs

struct LinkEndpoint {
    enum class Kind { Tcp, Serial };
    Kind kind = Kind::Tcp;
    std::string host = "127.0.0.1";  ///< TCP: name or address
    std::uint16_t port = kDefaultKissPort;
    std::string device;  ///< serial: the device path
    int baud = kDefaultBaud;

    /// "127.0.0.1:8001" or "/dev/ttyUSB0 at 9600 baud", as the status line names it.
    std::string Name() const;
};

/// "HOST:PORT"; an IPv6 address stands in brackets ("[::1]:8001").
std::variant<LinkEndpoint, std::string> ParseTcpEndpoint(std::string_view text);

/// "DEVICE" or "DEVICE:BAUD".
std::variant<LinkEndpoint, std::string> ParseSerialEndpoint(std::string_view text);

}  // namespace sorvane::live
