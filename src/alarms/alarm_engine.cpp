// The alarm engine's checks.
#include "alarms/alarm_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ingest/frame_handler.h"

namespace sorvane::alarms {
namespace {

AlarmState FromLimitState(view::LimitState state) {
    switch (state) {
        case view::LimitState::AmberLow:
            return AlarmState::AmberLow;
        case view::LimitState::AmberHigh:
            return AlarmState::AmberHigh;
        case view::LimitState::RedLow:
            return AlarmState::RedLow;
        case view::LimitState::RedHigh:
            return AlarmState::RedHigh;
        case view::LimitState::Green:
            break;
    }
    return AlarmState::Green;
}

constexpr double kMillisecondsPerSecond = 1000.0;

}  // namespace

std::string_view AlarmStateText(AlarmState state) {
    switch (state) {
        case AlarmState::AmberLow:
            return view::LimitStateText(view::LimitState::AmberLow);
        case AlarmState::AmberHigh:
            return view::LimitStateText(view::LimitState::AmberHigh);
        case AlarmState::RedLow:
            return view::LimitStateText(view::LimitState::RedLow);
        case AlarmState::RedHigh:
            return view::LimitStateText(view::LimitState::RedHigh);
        case AlarmState::Stale:
            return "stale";
        case AlarmState::Fresh:
            return "fresh";
        case AlarmState::Green:
            break;
    }
    return view::LimitStateText(view::LimitState::Green);
}

bool IsAlarm(AlarmState state) { return state != AlarmState::Green && state != AlarmState::Fresh; }

bool IsRed(AlarmState state) { return state == AlarmState::RedLow || state == AlarmState::RedHigh; }

std::string TypeChannelName(int type) { return "type " + std::to_string(type); }

std::array<bool, decode::kChannelCount> WatchedChannels(const view::ChannelLimits& limits) {
    std::array<bool, decode::kChannelCount> watched{};
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        for (const decode::HkField& field : decode::HkFields(type)) {
            const auto channel = static_cast<std::size_t>(field.channel);
            watched[channel] = limits.channels[channel].Any();
        }
    }
    return watched;
}

AlarmEngine::AlarmEngine(const view::ChannelLimits& limits) {
    if (limits.staleAfterSeconds) {
        m_staleAfterMs = static_cast<std::int64_t>(
            std::ceil(*limits.staleAfterSeconds * kMillisecondsPerSecond));
    }
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        for (const decode::HkField& field : decode::HkFields(type)) {
            const view::ChannelLimit& limit =
                limits.channels[static_cast<std::size_t>(field.channel)];
            if (!limit.Any()) continue;
            Watch watch;
            watch.channel = field.channel;
            watch.limit = limit;
            // Green is neither below a low limit nor above a high one.
            constexpr double kInfinity = std::numeric_limits<double>::infinity();
            watch.greenLow =
                std::max(limit.redLow.value_or(-kInfinity), limit.amberLow.value_or(-kInfinity));
            watch.greenHigh =
                std::min(limit.redHigh.value_or(kInfinity), limit.amberHigh.value_or(kInfinity));
            watch.caption = std::string(view::TrimmedCaption(field.channel));
            ForType(type)->channels.push_back(std::move(watch));
        }
    }
}

AlarmEngine::TypeWatch* AlarmEngine::ForType(int type) {
    if (type < 1 || type > decode::kFrameTypeCount) return nullptr;
    return &m_types[static_cast<std::size_t>(type - 1)];
}

void AlarmEngine::Reset() {
    for (TypeWatch& type : m_types) {
        for (Watch& watch : type.channels) {
            watch.state = view::LimitState::Green;
            watch.pendingCount = 0;
        }
        type.lastArrivedMs.reset();
        type.stale = false;
    }
    m_watchStale = false;
}

void AlarmEngine::WatchForStale(bool on) {
    m_watchStale = on && m_staleAfterMs.has_value();
    for (TypeWatch& type : m_types) {
        type.lastArrivedMs.reset();
        type.stale = false;
    }
}

void AlarmEngine::Check(const decode::DecodedHk& record, std::string_view time,
                        std::optional<std::int64_t> arrivedMs, std::vector<AlarmEvent>& events) {
    TypeWatch* type = ForType(record.type);
    if (type == nullptr) return;
    if (m_watchStale && arrivedMs) {
        if (type->stale) {
            type->stale = false;
            events.push_back({std::string(time), TypeChannelName(record.type), -1, record.type,
                              AlarmState::Fresh, std::nullopt});
        }
        type->lastArrivedMs = *arrivedMs;
    }
    for (Watch& watch : type->channels) {
        const double value = record.values[static_cast<std::size_t>(watch.channel)];
        if (std::isnan(value)) continue;
        // Most values stay green: two comparisons, and no call.
        const bool green = value >= watch.greenLow && value <= watch.greenHigh;
        if (green && watch.state == view::LimitState::Green && watch.pendingCount == 0) continue;
        const view::LimitState state = green ? view::LimitState::Green : watch.limit.State(value);
        if (state == watch.state) {
            watch.pendingCount = 0;
            continue;
        }
        if (watch.pendingCount > 0 && state == watch.pending) {
            ++watch.pendingCount;
        } else {
            watch.pending = state;
            watch.pendingCount = 1;
        }
        if (watch.pendingCount < watch.limit.persistence) continue;
        watch.state = state;
        watch.pendingCount = 0;
        events.push_back({std::string(time), watch.caption, watch.channel, record.type,
                          FromLimitState(state), value});
    }
}

void AlarmEngine::Tick(std::int64_t nowMs, std::vector<AlarmEvent>& events) {
    if (!m_watchStale) return;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        TypeWatch& watch = *ForType(type);
        if (watch.stale || !watch.lastArrivedMs) continue;
        if (nowMs - *watch.lastArrivedMs < *m_staleAfterMs) continue;
        watch.stale = true;
        events.push_back({ingest::UtcTimestampText(nowMs), TypeChannelName(type), -1, type,
                          AlarmState::Stale, std::nullopt});
    }
}

const AlarmEngine::Watch* AlarmEngine::Find(int channel) const {
    const auto group = decode::ChannelGroup(channel);
    if (!group) return nullptr;
    for (const Watch& watch : m_types[static_cast<std::size_t>(*group - 1)].channels) {
        if (watch.channel == channel) return &watch;
    }
    return nullptr;
}

AlarmState AlarmEngine::State(int channel) const {
    const Watch* watch = Find(channel);
    return watch ? FromLimitState(watch->state) : AlarmState::Green;
}

bool AlarmEngine::Stale(int type) const {
    if (type < 1 || type > decode::kFrameTypeCount) return false;
    return m_types[static_cast<std::size_t>(type - 1)].stale;
}

bool AlarmEngine::Watched(int channel) const { return Find(channel) != nullptr; }

int AlarmEngine::WatchedCount() const {
    int count = 0;
    for (const TypeWatch& type : m_types) count += static_cast<int>(type.channels.size());
    return count;
}

}  // namespace sorvane::alarms
