// Sharing as the front ends use it: the sink that fills the outbox and a
// sender thread per destination that empties it. Both the command line and
// the window build one of these for a run; `outbox --send` builds one for
// every destination the outbox knows.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share/destination.h"
#include "share/destination_sender.h"
#include "share/outbox.h"
#include "share/share_sink.h"
#include "share/station.h"

namespace sorvane::share {

/// Frames a SiDS sender takes from the outbox at a time.
inline constexpr std::size_t kSidsBatch = 64;
/// Records an MQTT sender publishes before it waits for their acknowledgements:
/// enough that the last acknowledgement's round trip and the outbox's commit
/// after each batch cost little against the publishing.
inline constexpr std::size_t kMqttBatch = 8192;

/// What a run shares, and where.
struct ShareSetup {
    std::optional<Station> station;     ///< needed for SiDS servers
    std::vector<std::string> sidsUrls;  ///< as ParseSidsUrl accepted them
    std::optional<MqttBroker> mqtt;
    std::string mqttPassword;  ///< never logged or shown
    /// SiDS servers take the frames of files (a run that names --share, or
    /// "Share Batch…"); otherwise only live frames.
    bool sidsFromFiles = true;
};

/// One destination of a run: its name, kind and sender.
struct ShareDestination {
    std::string name;
    DestinationKind kind = DestinationKind::Sids;
    int id = 0;  ///< the outbox's number of the destination
    std::unique_ptr<DestinationSender> sender;
};

class Sharing {
  public:
    /// Notes the destinations in the outbox and starts their senders, which
    /// first send what waited for them. `outbox` must outlive the result.
    static Result<std::unique_ptr<Sharing>> Start(Outbox& outbox, const ShareSetup& setup,
                                                  const std::string& version);
    /// Senders for every destination the outbox knows, without a sink.
    /// MQTT destinations get `mqttPassword`.
    static Result<std::unique_ptr<Sharing>> StartAll(Outbox& outbox,
                                                     const std::string& mqttPassword);
    /// Stops the senders; what has not gone waits in the outbox.
    ~Sharing();

    /// The sink to add to the pipeline (absent for StartAll).
    ShareSink* Sink() { return m_sink.get(); }
    /// Every sender tries now, whatever its retry delay.
    void TryNow();
    /// Waits until nothing waits for any destination, at most `timeout`;
    /// true when nothing waits.
    bool WaitEmpty(std::chrono::steady_clock::duration timeout);
    const std::vector<ShareDestination>& Destinations() const { return m_destinations; }
    /// The destinations' kinds, in their order.
    std::vector<DestinationKind> Kinds() const;
    /// The senders' states; after Stop, their last states.
    std::vector<SenderState> States() const;
    /// Stops the senders within about kStopLookMs, whatever the destinations
    /// do: deliveries under way are cut off and what has not gone waits in
    /// the outbox. The sink and the destinations' names and kinds stay.
    void Stop();
    /// The end of a run: commits what the sink added, waits up to `wait` for
    /// the deliveries, then stops the senders as Stop does, so it returns
    /// within `wait` and about kStopLookMs. Returns each destination's last
    /// state, whose `waiting` is what the outbox holds for it then and whose
    /// `waitReason` says why whenever something waits ("no answer within
    /// 10 s" when the destination answered nothing during the wait).
    std::vector<SenderState> Finish(std::chrono::steady_clock::duration wait);

  private:
    Sharing() = default;
    std::vector<ShareDestination> m_destinations;
    std::unique_ptr<ShareSink> m_sink;
};

}  // namespace sorvane::share
