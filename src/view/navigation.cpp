// The navigation through the records.
#include "view/navigation.h"

#include <algorithm>

#include "decode/channel_catalogue.h"

namespace sorvane::view {

Navigation::Navigation(const decode::RecordStore& store, char decimalSeparator)
    : m_store(store), m_decimalSeparator(decimalSeparator) {}

bool Navigation::FollowCount() {
    const int group = decode::ChannelGroup(m_selectedChannel).value_or(1);
    // A count that does not fit the bar's 16-bit range keeps the old one.
    const auto maximum = m_store.Count(group).AsInt16();
    if (!maximum) return false;
    m_maximum = *maximum;
    m_minimum = std::min(1, m_maximum);
    return true;
}

bool Navigation::SelectChannel(int channel) {
    m_selectedChannel = channel;
    bool moved = false;
    if (FollowCount()) {
        const int kept = std::clamp(m_value, m_minimum, m_maximum);
        if (kept != m_value) {
            m_value = kept;
            moved = true;
            Navigate();
        }
    }
    m_positionText = "#" + std::to_string(m_value) + " / " + std::to_string(m_maximum);
    return moved;
}

void Navigation::MoveTo(int value) {
    m_value = std::clamp(value, m_minimum, m_maximum);
    Navigate();
}

void Navigation::StartListening() {
    FollowCount();
    m_value = m_maximum;
    const int group = decode::ChannelGroup(m_selectedChannel).value_or(1);
    m_positionText = view::PositionText(m_value, m_store.Count(group));
}

void Navigation::RecordAdded() {
    const bool atLast = m_value == m_maximum;
    if (FollowCount()) m_value = atLast ? m_maximum : std::clamp(m_value, m_minimum, m_maximum);
    Navigate();
}

void Navigation::RefreshAfterFile() {
    SelectChannel(kChannelAfterFile);
    Navigate();
}

void Navigation::Navigate() {
    const int group = decode::ChannelGroup(m_selectedChannel).value_or(1);
    m_positionText = view::PositionText(m_value, m_store.Count(group));
    m_view.ShowRecord(m_store, m_value, m_decimalSeparator);
}

}  // namespace sorvane::view
