// The SiDS form and the MQTT payload of a shared frame.
#include "share/share_messages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "decode/channel_catalogue.h"
#include "decode/hk_decoder.h"
#include "share/share_time.h"

namespace sorvane::share {
namespace {

// Encodes the value as application/x-www-form-urlencoded. Letters, digits and "-._~" pass as they
// are, a blank becomes '+', and every other byte becomes '%' and two upper-case hex digits: '&'
// (0x26) gives kHex[0x26 >> 4] = '2' and kHex[0x26 & 15] = '6', so "%26". It works byte by byte,
// so a multi-byte character gets one escape per byte.
void AppendFormValue(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
}

// Puts '&' only between fields, so the first field has no leading separator. Only the value is
// encoded; the name goes in as given.
void AppendField(std::string& out, std::string_view name, std::string_view value) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    AppendFormValue(out, value);
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else if (byte >= 0x80) {
            // Captions and units are Latin-1 (the degree and squared signs): as UTF-8.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        } else {
            out += c;
        }
    }
    out += '"';
}

// NaN and infinities become JSON null, which is how a channel the frame gives no value for
// appears. std::to_chars writes the shortest form that reads back to the same double, and that
// fits in 32 bytes.
void AppendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// Removes only blanks, not tabs or other white space.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string SidsForm(const ShareItem& item) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string frame;
    frame.reserve(2 * (item.frame.size() - 1));
    // Starts at index 1, so byte 0 of the frame is left out. This gives 2 * (size - 1) hex digits,
    // which is what the reserve above allows for.
    for (std::size_t i = 1; i < item.frame.size(); ++i) {
        frame += kHex[item.frame[i] >> 4];
        frame += kHex[item.frame[i] & 15];
    }
    // Both this and *item.receivedMs below are read without a check, so the caller must make sure
    // the item has a station and a reception time.
    const Station& station = *item.station;
    std::string form;
    form.reserve(256);
    AppendField(form, "noradID", std::to_string(station.noradId));
    AppendField(form, "source", station.callsign);
    AppendField(form, "timestamp", IsoUtcMillis(*item.receivedMs));
    AppendField(form, "frame", frame);
    AppendField(form, "locator", "longLat");
    AppendField(form, "longitude", SidsLongitude(station.longitude));
    AppendField(form, "latitude", SidsLatitude(station.latitude));
    AppendField(form, "version", item.version);
    return form;
}

std::string MqttTopic(const std::string& prefix, int type) {
    return prefix + "/hk/" + std::to_string(type);
}

std::string MqttPayload(const ShareItem& item) {
    // The outbox keeps the frame alone; the values and the on-board time come
    // from it here, unless the item carries them.
    std::optional<decode::DecodedHk> decoded;
    // Decodes only when the item carries no values of its own. If decoding fails, decoded is
    // reset: hkTime then falls back to the item's (empty) text, and every value is NaN, so it is
    // written as null.
    if (item.values.empty()) {
        std::array<std::uint8_t, decode::kFrameBufferSize> buffer{};
        // The frame is copied from index 1 of the decoder's buffer, so each byte keeps its frame
        // position there and index 0 stays zero.
        std::copy(item.frame.begin(), item.frame.end(), buffer.begin() + 1);
        decoded.emplace();
        if (!decode::DecodeHkFrameAlone(buffer, *decoded)) decoded.reset();
    }
    const std::string& hkTime = decoded ? decoded->hkTime : item.hkTime;
    std::string json;
    json.reserve(1024);
    json += "{\"type\":" + std::to_string(item.type) + ",\"received\":";
    if (item.receivedMs) {
        AppendJsonString(json, IsoUtcMillis(*item.receivedMs));
    } else {
        json += "null";
    }
    json += ",\"hkTime\":";
    if (hkTime.empty()) {
        json += "null";
    } else {
        AppendJsonString(json, hkTime);
    }
    json += ",\"station\":";
    if (item.station) {
        AppendJsonString(json, item.station->callsign);
    } else {
        json += "null";
    }
    const auto fields = decode::HkFields(item.type);
    std::string units;
    json += ",\"values\":{";
    // Builds the values and units objects side by side, with the same commas. A value is taken
    // from the decoded frame by channel number, or from the item's own values by field position.
    // Fields beyond the item's values stay NaN and come out as null.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const decode::ChannelInfo& info = decode::Channel(fields[i].channel);
        const std::string_view caption = Trimmed(info.caption);
        if (i > 0) {
            json += ',';
            units += ',';
        }
        AppendJsonString(json, caption);
        json += ':';
        double value = NAN;
        if (decoded) {
            value = decoded->values[static_cast<std::size_t>(fields[i].channel)];
        } else if (i < item.values.size()) {
            value = item.values[i];
        }
        AppendNumber(json, value);
        AppendJsonString(units, caption);
        units += ':';
        AppendJsonString(units, info.unit);
    }
    json += "},\"units\":{" + units + "}}";
    return json;
}

}  // namespace sorvane::share
