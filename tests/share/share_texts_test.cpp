// The station's and URLs' checks, the reception times, and what is sent: the
// SiDS form and the MQTT payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "decode/hk_decoder.h"
#include "share/destination.h"
#include "share/share_messages.h"
#include "share/share_report.h"
#include "share/share_time.h"
#include "share/station.h"
#include "test_support.h"

namespace sorvane::share {
namespace {

TEST(Station, Fields) {
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case& c : {Case{"DL1ABC", true}, Case{"DL1ABC-15", true},
                          Case{"ABCDEFGHIJKLMNOP", true}, Case{"ABCDEFGHIJKLMNOPQ", false},
                          Case{"DL1 ABC", false}, Case{"", false}, Case{"DL1\tABC", false}}) {
        EXPECT_EQ(ParseCallsign(c.text).index() == 0, c.ok) << c.text;
    }
    for (const Case& c : {Case{"48.1375,-11.575", true}, Case{"-90,180", true},
                          Case{"90.0001,0", false}, Case{"0,-180.5", false}, Case{"48.1", false},
                          Case{"a,b", false}, Case{"1e2,3", false}, Case{"nan,0", false}}) {
        EXPECT_EQ(ParseLocation(c.text).index() == 0, c.ok) << c.text;
    }
    for (const Case& c : {Case{"43017", true}, Case{"0", false}, Case{"-5", false},
                          Case{"12a", false}, Case{"1.5", false}, Case{"", false}}) {
        EXPECT_EQ(ParseNoradId(c.text).index() == 0, c.ok) << c.text;
    }
    const auto location = std::get<std::pair<double, double>>(ParseLocation("48.1375,-11.575"));
    EXPECT_EQ(SidsLatitude(location.first), "48.13750N");
    EXPECT_EQ(SidsLongitude(location.second), "11.57500W");
    EXPECT_EQ(SidsLatitude(-0.000001), "0.00000N");
    EXPECT_EQ(SidsLongitude(179.999999), "180.00000E");
}

TEST(Station, CoordinatesKeepTheirDecimalPointOnADesktopThatWritesCommas) {
    testing::CommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma";
    EXPECT_EQ(SidsLatitude(48.1375), "48.13750N");
    EXPECT_EQ(SidsLongitude(-11.575), "11.57500W");
    EXPECT_EQ(SidsLatitude(-0.000001), "0.00000N");
}

TEST(Station, MissingPartsAreNamed) {
    StationParts parts;
    parts.callsign = "DL1ABC";
    const auto incomplete = CompleteStation(parts);
    const auto* error = ErrorOf(incomplete);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, "sharing needs the station: --location LAT,LON, --norad-id N missing");
    parts.location = std::pair(1.0, 2.0);
    parts.noradId = 43017;
    EXPECT_EQ(CompleteStation(parts).index(), 0U);
}

TEST(Destination, SidsUrls) {
    struct Case {
        const char* url;
        const char* error;  ///< a part of the message, or nullptr when accepted
    };
    for (const Case& c :
         {Case{"https://db.example.org/api/telemetry/", nullptr},
          Case{"http://127.0.0.1:8080/sids", nullptr}, Case{"http://[::1]:80/", nullptr},
          Case{"ftp://example.org/", "unknown scheme 'ftp'"}, Case{"example.org", "no scheme"},
          Case{"http://", "names no host"}, Case{"http://host:0/", "no port"},
          Case{"http://host:99999/", "no port"}, Case{"http://host:x/", "no port"},
          Case{"http://ho st/", "blank"}, Case{"http://[::1/", "unclosed"}}) {
        const auto result = ParseSidsUrl(c.url);
        const std::string* error = ErrorOf(result);
        if (!c.error) {
            EXPECT_EQ(error, nullptr) << c.url << ": " << *error;
            continue;
        }
        ASSERT_NE(error, nullptr) << c.url;
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    }
    // Refused without being repeated, also when the password holds a "/" or
    // a "?" that would otherwise end the host part before it.
    for (const char* url : {"https://me:s3cret@example.org/", "https://me:s3/cret@example.org/",
                            "https://me:1234/s3cret@example.org/", "http://me:s3?cret@h/"}) {
        const auto refused = ParseSidsUrl(url);
        const auto* secret = ErrorOf(refused);
        ASSERT_NE(secret, nullptr) << url;
        EXPECT_NE(secret->find("carries a password"), std::string::npos) << *secret;
        EXPECT_EQ(secret->find("cret"), std::string::npos) << *secret;
    }
}

TEST(Destination, MqttUrls) {
    const auto plain = std::get<MqttBroker>(ParseMqttUrl("mqtt://localhost"));
    EXPECT_FALSE(plain.tls);
    EXPECT_EQ(plain.port, 1883);
    EXPECT_EQ(plain.prefix, "sorvane-hk");
    EXPECT_EQ(plain.Name(), "mqtt://localhost:1883/sorvane-hk");
    const auto full = std::get<MqttBroker>(ParseMqttUrl("mqtts://station@[::1]:9000/ground/hk/"));
    EXPECT_TRUE(full.tls);
    EXPECT_EQ(full.user, "station");
    EXPECT_EQ(full.host, "::1");
    EXPECT_EQ(full.port, 9000);
    EXPECT_EQ(full.prefix, "ground/hk");
    EXPECT_EQ(full.Name(), "mqtts://station@[::1]:9000/ground/hk");
    EXPECT_EQ(std::get<MqttBroker>(ParseMqttUrl("mqtts://h")).port, 8883);
    EXPECT_EQ(KindOfName(full.Name()), DestinationKind::Mqtt);
    EXPECT_EQ(KindOfName("https://x/"), DestinationKind::Sids);
    for (const char* bad :
         {"http://h/", "mqtt://h/a/+/b", "mqtt://h/#", "mqtt://:1883", "mqtt://h?x=1"}) {
        EXPECT_NE(ParseMqttUrl(bad).index(), 0U) << bad;
    }
    const auto refused = ParseMqttUrl("mqtt://user:hunter2@h/");
    const auto* secret = ErrorOf(refused);
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->find("hunter2"), std::string::npos) << *secret;
}

TEST(ShareTime, IsoAndReception) {
    EXPECT_EQ(IsoUtcMillis(1'797'135'693'560), "2026-12-13T04:21:33.560Z");
    EXPECT_EQ(IsoUtcMillis(0), "1970-01-01T00:00:00.000Z");
    ingest::HkReception reception;
    reception.rxTimestamp = "2026-12-13 04:21:33";
    EXPECT_EQ(ReceptionMs(reception), 1'797'135'693'000);
    reception.arrivedMs = 1'797'135'693'560;
    EXPECT_EQ(ReceptionMs(reception), 1'797'135'693'560);
    reception.arrivedMs.reset();
    for (const char* text : {"", "2026-12-13", "garbage", "2026-13-13 04:21:33"}) {
        reception.rxTimestamp = text;
        EXPECT_EQ(ReceptionMs(reception), std::nullopt) << text;
    }
    // The key follows the frame and the time text, not the live arrival.
    reception.rxTimestamp = "2026-12-13 04:21:33";
    const std::int64_t key = ReceptionKey(reception);
    reception.arrivedMs = 5;
    EXPECT_EQ(ReceptionKey(reception), key);
    reception.frame[30] = 1;
    EXPECT_NE(ReceptionKey(reception), key);
}

ShareItem SampleItem() {
    ShareItem item;
    item.type = 1;
    for (std::size_t i = 0; i < item.frame.size(); ++i)
        item.frame[i] = static_cast<std::uint8_t>(i * 5 + 10);
    item.receivedMs = 1'797'135'693'560;
    item.station = Station{"DL1ABC/P", 48.1375, -11.575, 43017};
    item.version = "0.2";
    item.hkTime = "2019/01/22 08:05:09";
    for (const decode::HkField& field : decode::HkFields(1))
        item.values.push_back(field.channel * 0.5);
    item.values[1] = NAN;
    return item;
}

TEST(ShareMessages, SidsForm) {
    const std::string form = SidsForm(SampleItem());
    std::string frame;
    char hex[3];
    for (int i = 1; i < 51; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", (i * 5 + 10) & 0xFF);
        frame += hex;
    }
    EXPECT_EQ(form,
              "noradID=43017&source=DL1ABC%2FP&timestamp=2026-12-13T04%3A21%3A33.560Z&frame=" +
                  frame + "&locator=longLat&longitude=11.57500W&latitude=48.13750N&version=0.2");
}

TEST(ShareMessages, MqttPayload) {
    ShareItem item = SampleItem();
    EXPECT_EQ(MqttTopic("sorvane-hk", 3), "sorvane-hk/hk/3");
    const std::string json = MqttPayload(item);
    EXPECT_TRUE(json.starts_with(
        "{\"type\":1,\"received\":\"2026-12-13T04:21:33.560Z\","
        "\"hkTime\":\"2019/01/22 08:05:09\",\"station\":\"DL1ABC/P\",\"values\":{"))
        << json;
    const auto fields = decode::HkFields(1);
    std::string first(decode::Channel(fields[0].channel).caption);
    while (first.back() == ' ') first.pop_back();
    EXPECT_NE(json.find("\"" + first + "\":" + std::to_string(fields[0].channel / 2)),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(":null"), std::string::npos) << "the value without a number is null";
    EXPECT_NE(json.find("\"units\":{\"" + first + "\":"), std::string::npos);
    item.receivedMs.reset();
    item.station.reset();
    item.hkTime.clear();
    EXPECT_NE(MqttPayload(item).find("\"received\":null,\"hkTime\":null,\"station\":null"),
              std::string::npos);
}

TEST(ShareMessages, MqttPayloadOfAFrameAloneHasTheValuesOfItsRecord) {
    // The outbox keeps frames without values: the payload makes them from the
    // frame, the same as those of the record the decoder made.
    for (int type = 1; type <= 4; ++type) {
        std::array<std::uint8_t, decode::kFrameBufferSize> buffer{};
        for (std::size_t p = 1; p <= ingest::kHkFrameBytes; ++p)
            buffer[p] = static_cast<std::uint8_t>(p * 29 + type);
        for (std::size_t p : {18, 19, 20}) buffer[p] = static_cast<std::uint8_t>(type);
        decode::RecordStore store;
        store.ResetCounts();
        const auto record = decode::DecodeHkFrame(buffer, "2026-12-13 04:21:33", store);
        ASSERT_TRUE(record.has_value());

        ShareItem alone = SampleItem();
        alone.type = type;
        std::copy(buffer.begin() + 1, buffer.begin() + 1 + ingest::kHkFrameBytes,
                  alone.frame.begin());
        alone.hkTime.clear();
        alone.values.clear();
        ShareItem carried = alone;
        carried.hkTime = record->hkTime;
        for (const decode::HkField& field : decode::HkFields(type))
            carried.values.push_back(record->values[static_cast<std::size_t>(field.channel)]);
        EXPECT_EQ(MqttPayload(alone), MqttPayload(carried)) << type;
        EXPECT_EQ(MqttPayload(alone).find("\"hkTime\":null") == std::string::npos, type == 1);
    }
}

TEST(ShareReport, Texts) {
    EXPECT_EQ(ShareBatchQuestion(412, 2), "Share the 412 frames of this batch with 2 servers?");
    EXPECT_EQ(ShareBatchQuestion(1, 1), "Share the 1 frame of this batch with 1 server?");
    SenderState a{"http://a/", 37, 0, 3, "", "", ""};
    SenderState b{"http://b/", 30, 0, 0, "", "", ""};
    EXPECT_EQ(ShareStatusText({a, b}, {DestinationKind::Sids, DestinationKind::Sids}),
              "shared 37 frames with 2 servers \u00b7 3 waiting");
    a.waitReason = "HTTP 503";
    EXPECT_EQ(ShareStatusText({a}, {DestinationKind::Sids}),
              "shared 37 frames with 1 server \u00b7 3 waiting (http://a/: HTTP 503)");
    SenderState refused = b;
    refused.rejected = 2;
    refused.lastRejection = "HTTP 400: bad frame";
    EXPECT_EQ(ShareStatusText({a, refused}, {DestinationKind::Sids, DestinationKind::Sids}),
              "shared 37 frames with 2 servers \u00b7 3 waiting (http://a/: HTTP 503) \u00b7 2 "
              "rejected (http://b/: HTTP 400: bad frame)");
    TargetCounts counts{40, 266, 0};
    const auto lines = RunReport(a, DestinationKind::Sids, counts);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "http://a/: 37 frames shared, 266 already shared");
    EXPECT_EQ(lines[1],
              "3 frames wait in the outbox for http://a/: HTTP 503; 'sorvane-hk-cli outbox --send' "
              "sends them");
    EXPECT_EQ(UntimedReport(2), "2 frames without a readable reception time were not shared");
    EXPECT_EQ(UntimedReport(0), "");
}

}  // namespace
}  // namespace sorvane::share
