// The rule for naming, in messages, a location that may hold a secret (an
// archive's PostgreSQL URL or service string; the sharing URLs follow it as
// well): its text is shown only where the parser that reads it found no
// password in it. A location that holds one, or that its parser cannot read
// at all and so might, is named by its role alone; no part of its text is
// ever repeated, not even the parser's words about it.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::archive {

/// What a location's own parser found in it.
enum class LocationSecret {
    None,        ///< read, and no password in it
    Password,    ///< read, and a password in it
    Unreadable,  ///< the parser cannot read it: it might hold a password
};

/// How messages name the location: its text for LocationSecret::None,
/// otherwise `role` ("the archive location").
inline std::string ShownLocation(std::string_view location, LocationSecret secret,
                                 std::string_view role) {
    return std::string(secret == LocationSecret::None ? location : role);
}

}  // namespace sorvane::archive
