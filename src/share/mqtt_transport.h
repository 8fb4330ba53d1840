// Records to an MQTT broker (libmosquitto): one QoS 1 message per record on
// PREFIX/hk/TYPE; a record is delivered once the broker acknowledged it.
#pragma once

#include <memory>
#include <string>

#include "share/destination.h"
#include "share/transport.h"

struct mosquitto;

namespace sorvane::share {

class MqttTransport final : public Transport {
  public:
    /// `password` may be empty. For mqtts:// the CA store is the system's;
    /// the environment variable SSL_CERT_FILE names another bundle.
    MqttTransport(MqttBroker broker, std::string password);
    ~MqttTransport() override;

    /// Publishes the batch and waits for the broker's acknowledgements: the
    /// acknowledged run from the first item is Delivered; when the broker
    /// cannot be reached, refuses the connection or goes away, or gives no
    /// acknowledgement for 10 s, the first unacknowledged item waits.
    std::vector<Outcome> Deliver(std::span<const ShareItem> items,
                                 const std::atomic<bool>& stop) override;

  private:
    std::optional<std::string> Connect(const std::atomic<bool>& stop);
    void Drop();

    MqttBroker m_broker;
    std::string m_password;
    mosquitto* m_client = nullptr;
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace sorvane::share
