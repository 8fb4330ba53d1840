// Stopping sharing against destinations that never answer: a SiDS server that
// takes the connection and says nothing, a TLS handshake that never ends and
// a broker that never acknowledges the connection. The end of a live session
// must come within its short wait whatever they do, and every frame that did
// not go must still wait in the outbox, in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "share/outbox.h"
#include "share/sharing.h"
#include "test_support.h"

namespace sorvane::share {
namespace {

/// A TCP port on 127.0.0.1 that takes connections (the kernel completes
/// them) but never reads or answers.
class SilentServer {
  public:
    SilentServer() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_socket, 16) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no silent server on 127.0.0.1";
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (m_socket >= 0) close(m_socket);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string Url(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + "/sids";
    }

  private:
    int m_socket = -1;
    int m_port = 0;
};

ingest::HkReception Reception(int n) {
    ingest::HkReception reception;
    reception.record.type = 1 + n % 4;
    reception.frame.fill(static_cast<std::uint8_t>(n));
    reception.frame[17] = reception.frame[18] = reception.frame[19] =
        static_cast<std::uint8_t>(reception.record.type);
    reception.rxTimestamp = "2026-12-13 04:21:33";
    reception.arrivedMs = 1'797'135'693'000 + n;
    return reception;
}

TEST(SharingStop, EndsWithinItsWaitAgainstSilentDestinationsAndKeepsEverything) {
    testing::ScratchDir dir;
    SilentServer server;
    auto opened = Outbox::Open(dir.path() / "outbox.sqlite");
    ASSERT_EQ(ErrorOf(opened), nullptr);
    Outbox& outbox = *std::get<std::unique_ptr<Outbox>>(opened);

    ShareSetup setup;
    setup.station = Station{"DL1ABC", 48.1375, -11.575, 43017};
    setup.sidsUrls = {server.Url("http"), server.Url("https")};
    setup.mqtt = std::get<MqttBroker>(ParseMqttUrl(server.Url("mqtts")));
    setup.sidsFromFiles = false;
    auto started = Sharing::Start(outbox, setup, "0.0-test");
    ASSERT_EQ(ErrorOf(started), nullptr);
    Sharing& sharing = *std::get<std::unique_ptr<Sharing>>(started);

    constexpr int kFrames = 20;
    ShareSink& sink = *sharing.Sink();
    sink.BeginRun();
    sink.BeginSource({engine::Source::Kind::Live, "kiss-tcp"});
    for (int n = 0; n < kFrames; ++n) sink.OnRecord(Reception(n));
    sink.EndBlock();
    // Every sender is now inside a delivery the server never completes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto begun = std::chrono::steady_clock::now();
    const std::vector<SenderState> states = sharing.Finish(std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(took, std::chrono::seconds(2)) << "a silent destination held the stop up";

    ASSERT_EQ(states.size(), 3U);
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(states[i].name);
        EXPECT_EQ(states[i].delivered, 0);
        EXPECT_EQ(states[i].waiting, kFrames);
        EXPECT_EQ(states[i].waitReason, "no answer within 0.3 s");
        const int destination = sharing.Destinations()[i].id;
        EXPECT_EQ(outbox.WaitingCount(destination), kFrames);
        const auto waiting = outbox.Waiting(destination, 100);
        ASSERT_EQ(ErrorOf(waiting), nullptr);
        const auto& items = std::get<std::vector<ShareItem>>(waiting);
        ASSERT_EQ(items.size(), static_cast<std::size_t>(kFrames));
        for (int n = 0; n < kFrames; ++n) EXPECT_EQ(items[n].frame[0], n) << "item " << n;
    }
}

}  // namespace
}  // namespace sorvane::share
