// Sharing: the outbox's sink and senders together.
#include "share/sharing.h"

#include "share/mqtt_transport.h"
#include "share/sids_transport.h"

namespace sorvane::share {
namespace {

/// "10 s", "0.3 s": a wait as the end of a run tells it.
std::string SecondsText(std::chrono::steady_clock::duration wait) {
    // Whole tenths, truncated: 10 s is 100 tenths and gives "10 s", 350 ms gives "0.3 s", and 49
    // ms gives "0 s".
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() / 100;
    std::string text = std::to_string(tenths / 10);
    // For example, 12345 ms is 123 tenths, which gives "12" and then ".3".
    if (tenths % 10 != 0) text += '.' + std::to_string(tenths % 10);
    return text + " s";
}

}  // namespace

Result<std::unique_ptr<Sharing>> Sharing::Start(Outbox& outbox, const ShareSetup& setup,
                                                const std::string& version) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<Sharing> sharing(new Sharing());
    std::vector<ShareTarget> targets;
    // Registers the name with the outbox and appends both a target and a sender. An error from the
    // outbox is returned and makes Start fail; the senders made so far are then stopped by
    // ~Sharing.
    auto add = [&](const std::string& name, DestinationKind kind,
                   std::unique_ptr<Transport> transport,
                   std::size_t batch) -> std::optional<std::string> {
        auto id = outbox.Destination(name);
        if (const auto* error = ErrorOf(id)) return *error;
        const int destination = std::get<int>(id);
        targets.push_back(
            {destination, kind, kind == DestinationKind::Mqtt || setup.sidsFromFiles});
        sharing->m_destinations.push_back(
            {name, kind, destination,
             std::make_unique<DestinationSender>(outbox, destination, name, std::move(transport),
                                                 batch)});
        return std::nullopt;
    };
    // SiDS destinations come before the MQTT one, and Kinds and States report them in that order.
    for (const std::string& url : setup.sidsUrls) {
        if (auto error =
                add(url, DestinationKind::Sids, std::make_unique<SidsTransport>(url), kSidsBatch)) {
            return *error;
        }
    }
    if (setup.mqtt) {
        if (auto error =
                add(setup.mqtt->Name(), DestinationKind::Mqtt,
                    std::make_unique<MqttTransport>(*setup.mqtt, setup.mqttPassword), kMqttBatch)) {
            return *error;
        }
    }
    // The sink's wake callback wakes every sender. m_sink is declared after m_destinations, so it
    // is destroyed first and never calls through self into destroyed senders.
    Sharing* self = sharing.get();
    sharing->m_sink =
        std::make_unique<ShareSink>(outbox, setup.station, version, std::move(targets), [self] {
            for (auto& destination : self->m_destinations) destination.sender->Wake();
        });
    return sharing;
}

Result<std::unique_ptr<Sharing>> Sharing::StartAll(Outbox& outbox,
                                                   const std::string& mqttPassword) {
    // The kind comes from the stored name alone, and an MQTT name is parsed again as a broker URL.
    // A single name that fails to parse fails the whole call.
    auto known = outbox.Destinations();
    if (const auto* error = ErrorOf(known)) return *error;
    std::unique_ptr<Sharing> sharing(new Sharing());
    for (const auto& [id, name] : std::get<std::vector<std::pair<int, std::string>>>(known)) {
        std::unique_ptr<Transport> transport;
        const DestinationKind kind = KindOfName(name);
        if (kind == DestinationKind::Mqtt) {
            auto broker = ParseMqttUrl(name);
            if (const auto* error = ErrorOf(broker)) return *error;
            transport = std::make_unique<MqttTransport>(std::get<MqttBroker>(broker), mqttPassword);
        } else {
            transport = std::make_unique<SidsTransport>(name);
        }
        const std::size_t batch = kind == DestinationKind::Mqtt ? kMqttBatch : kSidsBatch;
        sharing->m_destinations.push_back(
            {name, kind, id,
             std::make_unique<DestinationSender>(outbox, id, name, std::move(transport), batch)});
    }
    return sharing;
}

Sharing::~Sharing() { Stop(); }

void Sharing::Stop() {
    // Every sender is told first, so that they all wind down together.
    for (auto& destination : m_destinations) destination.sender->AskStop();
    for (auto& destination : m_destinations) destination.sender->Stop();
}

std::vector<SenderState> Sharing::Finish(std::chrono::steady_clock::duration wait) {
    // The commit comes first, so that what the sink added counts as waiting in both snapshots.
    if (m_sink) m_sink->Commit();
    // This snapshot is taken before the wait; comparing against it later shows whether a
    // destination answered during the wait.
    const std::vector<SenderState> before = States();
    WaitEmpty(wait);
    Stop();
    std::vector<SenderState> states = States();
    // states and before line up by index, because m_destinations does not change after Start.
    for (std::size_t i = 0; i < states.size(); ++i) {
        SenderState& state = states[i];
        // Only waits with no recorded explanation get a reason here.
        if (state.waiting == 0 || !state.waitReason.empty() || !state.outboxError.empty()) continue;
        // No try failed: the wait ended while a delivery was under way.
        const bool answered =
            state.delivered != before[i].delivered || state.rejected != before[i].rejected;
        // Example: delivered rose from 5 to 7 while 3 items still wait with wait = 10 s, giving
        // "not all sent within 10 s". With no change in the counts it gives "no answer within 10
        // s".
        state.waitReason = answered ? "not all sent within " : "no answer within ";
        state.waitReason += SecondsText(wait);
    }
    return states;
}

void Sharing::TryNow() {
    for (auto& destination : m_destinations) {
        destination.sender->TryNow();
    }
}

bool Sharing::WaitEmpty(std::chrono::steady_clock::duration timeout) {
    // One deadline is shared by all senders, so the whole call takes about `timeout`, not
    // `timeout` once per destination.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool empty = true;
    for (auto& destination : m_destinations) {
        // The sender's WaitEmpty is called before `&& empty`, so a destination that is not yet
        // empty does not stop the others from being waited on.
        empty = destination.sender->WaitEmpty(deadline) && empty;
    }
    return empty;
}

std::vector<DestinationKind> Sharing::Kinds() const {
    std::vector<DestinationKind> kinds;
    for (const auto& destination : m_destinations) kinds.push_back(destination.kind);
    return kinds;
}

std::vector<SenderState> Sharing::States() const {
    std::vector<SenderState> states;
    // States follow m_destinations, which is the same order Kinds uses.
    for (const auto& destination : m_destinations) states.push_back(destination.sender->State());
    return states;
}

}  // namespace sorvane::share
