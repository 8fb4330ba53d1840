// MQTT publishing with libmosquitto, run on the sender's own thread.
#include "share/mqtt_transport.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "share/client_libraries.h"
#include "share/share_messages.h"

namespace sorvane::share {
namespace {

/// Seconds between keep-alive pings on a quiet connection.
constexpr int kKeepAliveSeconds = 30;
/// Messages on their way to the broker before libmosquitto holds further ones back.
constexpr unsigned kInflightMessages = 0;

}  // namespace

/// What the callbacks tell the sender: set on the sender's thread only,
/// since the loop runs there.
struct MqttTransport::State {
    // Set by the connect callback when the broker accepts (code 0). Cleared by the disconnect
    // callback and by Drop.
    bool connected = false;
    // Empty until the broker answers the connection. Connect keeps running the loop until it holds
    // a value.
    std::optional<int> connackCode;
    // Only the first reason is kept. A later disconnect during the same batch does not overwrite
    // it.
    std::string lostReason;
    // An acknowledgement whose id is not here is ignored, so ids left from an earlier batch cannot
    // mark items of this one.
    std::unordered_map<int, std::size_t> pending;  ///< message id -> index in the batch
    std::vector<bool> acked;
    // Counts distinct acknowledged items. It equals the number of true entries in `acked`.
    std::size_t ackCount = 0;
};

// No connection is made here. The first Deliver connects on the sender's thread.
MqttTransport::MqttTransport(MqttBroker broker, std::string password)
    : m_broker(std::move(broker)),
      m_password(std::move(password)),
      m_state(std::make_unique<State>()) {}

MqttTransport::~MqttTransport() { Drop(); }

// Disconnects only a connected client, then frees it, so the next Connect starts from nothing.
void MqttTransport::Drop() {
    if (!m_client) return;
    if (m_state->connected) mosquitto_disconnect(m_client);
    mosquitto_destroy(m_client);
    m_client = nullptr;
    m_state->connected = false;
}

std::optional<std::string> MqttTransport::Connect(const std::atomic<bool>& stop) {
    // An existing, still connected client is reused across batches. Any other state leads to a
    // fresh client.
    if (m_client && m_state->connected) return std::nullopt;
    // The library is loaded here, on the sender's thread, rather than when
    // a run starts.
    static std::once_flag once;
    // Initialized at most once per process. Cleanup is left to process exit because clients of
    // other transports may still be using the library.
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
    Drop();
    // A fresh State per client: the callbacks reach it through the pointer passed to
    // mosquitto_new, so it must live as long as m_client. Any reference to the old State is gone
    // after this line.
    m_state = std::make_unique<State>();
    m_client = mosquitto_new(nullptr, true, m_state.get());
    if (!m_client) {
        const std::string missing = Libmosquitto().Error();
        return missing.empty() ? std::string("libmosquitto could not be set up") : missing;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(m_client, kInflightMessages);
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    // Lambdas without captures convert to the plain function pointers libmosquitto takes. They
    // find their State only through `user`.
    mosquitto_connect_callback_set(m_client, [](mosquitto*, void* user, int rc) {
        auto* state = static_cast<State*>(user);
        state->connackCode = rc;
        state->connected = rc == 0;
    });
    mosquitto_disconnect_callback_set(m_client, [](mosquitto*, void* user, int rc) {
        auto* state = static_cast<State*>(user);
        state->connected = false;
        if (state->lostReason.empty())
            state->lostReason = rc == 0 ? "disconnected" : mosquitto_strerror(rc);
    });
    // Fires when the broker acknowledges a QoS 1 message.
    mosquitto_publish_callback_set(m_client, [](mosquitto*, void* user, int mid) {
        auto* state = static_cast<State*>(user);
        const auto found = state->pending.find(mid);
        if (found == state->pending.end()) return;
        if (!state->acked[found->second]) {
            state->acked[found->second] = true;
            ++state->ackCount;
        }
        state->pending.erase(found);
    });
    // A user with an empty password is sent with no password at all rather than an empty one.
    if (!m_broker.user.empty()) {
        mosquitto_username_pw_set(m_client, m_broker.user.c_str(),
                                  m_password.empty() ? nullptr : m_password.c_str());
    }
    if (m_broker.tls) {
        const char* bundle = std::getenv("SSL_CERT_FILE");
        int rc = MOSQ_ERR_SUCCESS;
        // A non-empty SSL_CERT_FILE is used as the CA file. Otherwise the system's CA store is
        // used.
        if (bundle && *bundle) {
            rc = mosquitto_tls_set(m_client, bundle, nullptr, nullptr, nullptr, nullptr);
        } else {
            rc = mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        }
        if (rc != MOSQ_ERR_SUCCESS)
            return std::string("TLS set-up failed: ") + mosquitto_strerror(rc);
    }
    // Without blocking, so that a stop ends a connection or TLS handshake
    // that the broker never completes.
    const int rc =
        mosquitto_connect_async(m_client, m_broker.host.c_str(), m_broker.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        const std::string reason =
            rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
        Drop();
        return "cannot connect: " + reason;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerTimeoutSeconds);
    // Each pass of the loop waits at most kStopLookMs and handles one packet, so a stop or the
    // deadline is noticed within about that much time.
    while (!m_state->connackCode && !stop.load() && std::chrono::steady_clock::now() < deadline) {
        const int loop = mosquitto_loop(m_client, kStopLookMs, 1);
        if (loop != MOSQ_ERR_SUCCESS) {
            std::string reason = loop == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                        : mosquitto_strerror(loop);
            if (loop == MOSQ_ERR_TLS) reason = "TLS failure";
            Drop();
            return "cannot connect: " + reason;
        }
    }
    // Reached on a stop as well as on the timeout. Deliver discards the reason when a stop was
    // asked.
    if (!m_state->connackCode) {
        Drop();
        return "the broker gave no answer within " + std::to_string(kAnswerTimeoutSeconds) + " s";
    }
    if (*m_state->connackCode != 0) {
        const std::string reason = mosquitto_connack_string(*m_state->connackCode);
        Drop();
        return "the broker refused the connection: " + reason;
    }
    return std::nullopt;
}

std::vector<Outcome> MqttTransport::Deliver(std::span<const ShareItem> items,
                                            const std::atomic<bool>& stop) {
    std::vector<Outcome> outcomes;
    if (items.empty()) return outcomes;
    // Connect is called before `state` is bound below, because it may replace m_state.
    if (auto error = Connect(stop)) {
        // When stopping, no Wait outcome is given, so the sender records no failure reason for a
        // stop.
        if (!stop.load()) outcomes.push_back({Outcome::Kind::Wait, *error});
        return outcomes;
    }
    State& state = *m_state;
    // Per-batch bookkeeping is reset, while the connection, and any acknowledgements still due
    // from an earlier batch, are kept. Those late acknowledgements find no id in `pending` and are
    // ignored.
    state.pending.clear();
    state.acked.assign(items.size(), false);
    state.ackCount = 0;
    state.lostReason.clear();
    std::string failure;
    for (std::size_t i = 0; i < items.size() && failure.empty(); ++i) {
        const std::string topic = MqttTopic(m_broker.prefix, items[i].type);
        const std::string payload = MqttPayload(items[i]);
        int mid = 0;
        const int rc =
            mosquitto_publish(m_client, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            failure =
                rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
            break;
        }
        state.pending.emplace(mid, i);
        // Read acknowledgements now and then, so the socket's buffers never fill up.
        if (i % 64 == 63) mosquitto_loop(m_client, 0, 64);
    }
    auto lastProgress = std::chrono::steady_clock::now();
    std::size_t lastCount = state.ackCount;
    // Waits until every message is acknowledged, the connection fails, a stop is asked, or a
    // failure is set. The timeout sets `failure`, which ends the loop on its next test.
    while (failure.empty() && state.ackCount < items.size() && !stop.load()) {
        const int rc = mosquitto_loop(m_client, kStopLookMs, 64);
        if (rc != MOSQ_ERR_SUCCESS || !state.connected) {
            failure = !state.lostReason.empty() ? state.lostReason
                      : rc == MOSQ_ERR_ERRNO    ? std::string(std::strerror(errno))
                                                : mosquitto_strerror(rc);
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // The timeout counts from the last new acknowledgement, not from the start. A slow broker
        // that keeps acknowledging is never cut off.
        if (state.ackCount != lastCount) {
            lastCount = state.ackCount;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::seconds(kAnswerTimeoutSeconds)) {
            failure = "the broker acknowledged nothing for " +
                      std::to_string(kAnswerTimeoutSeconds) + " s";
        }
    }
    // Only the unbroken acknowledged run from the first item counts. With acked = [true, true,
    // false, true], two items are Delivered and the fourth is sent again later.
    for (std::size_t i = 0; i < items.size() && state.acked[i]; ++i) outcomes.push_back({});
    if (outcomes.size() < items.size()) {
        // What the broker may not have is published again on a new connection.
        Drop();
        if (!stop.load())
            outcomes.push_back(
                {Outcome::Kind::Wait, failure.empty() ? "no acknowledgement" : failure});
    }
    return outcomes;
}

}  // namespace sorvane::share
