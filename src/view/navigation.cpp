// The navigation through the records.
#include "view/navigation.h"

#include <algorithm>

#include "decode/channel_catalogue.h"
#include "view/batch_status.h"

namespace sorvane::view {

// The store is held by reference, so what is shown follows the store's current counts and tables.
Navigation::Navigation(const decode::RecordStore& store, char decimalSeparator)
    : m_store(store), m_decimalSeparator(decimalSeparator) {}

namespace {

// A channel without a group falls back to the frame type 1 table.
int GroupOf(int channel) { return decode::ChannelGroup(channel).value_or(1); }

}  // namespace

void Navigation::FollowCount() {
    // The bar's range is 16-bit: a longer table is reached as far as it goes.
    const auto maximum = m_store.Count(GroupOf(m_selectedChannel)).AsInt16();
    // When the count gives no 16-bit value, the bar's range ends at kScrollStartMaximum.
    m_maximum = maximum ? *maximum : kScrollStartMaximum;
    // An empty group gives maximum 0, and min makes the range 0 .. 0 instead of an inverted 1 ..
    // 0.
    m_minimum = std::min(1, m_maximum);
}

bool Navigation::SelectChannel(int channel) {
    m_selectedChannel = channel;
    bool moved = false;
    FollowCount();
    // Navigate runs only when the clamp moves the value; the position text it sets is then rebuilt
    // below.
    const int kept = std::clamp(m_value, m_minimum, m_maximum);
    if (kept != m_value) {
        m_value = kept;
        moved = true;
        Navigate();
    }
    const decode::RecordCount& count = m_store.Count(GroupOf(channel));
    // A count of 40000 has no 16-bit value, so the text reads "#v / " followed by the count's own
    // text instead of the bar's maximum.
    const std::string shownCount = count.AsInt16() ? std::to_string(m_maximum) : count.Text();
    m_positionText = "#" + std::to_string(m_value) + " / " + shownCount;
    return moved;
}

void Navigation::MoveTo(int value) {
    m_value = std::clamp(value, m_minimum, m_maximum);
    Navigate();
}

void Navigation::StartListening() {
    FollowCount();
    m_value = m_maximum;
    m_positionText = view::PositionText(m_value, m_store.Count(GroupOf(m_selectedChannel)));
}

void Navigation::RecordAdded() {
    // This must be checked before FollowCount, which moves m_maximum to the new count.
    const bool atLast = m_value == m_maximum;
    FollowCount();
    m_value = atLast ? m_maximum : std::clamp(m_value, m_minimum, m_maximum);
    Navigate();
}

bool Navigation::PastKeptRecords() const {
    // That is, positions from kTableCapacity + 1 up to the group's full count.
    return m_value > decode::kTableCapacity &&
           m_value <= m_store.Count(GroupOf(m_selectedChannel)).Number();
}

std::string Navigation::PositionNote() const {
    return PastKeptRecords() ? NotKeptText(m_value) : std::string();
}

void Navigation::RefreshAfterFile() {
    // SelectChannel navigates only when the value moved; this call shows the record in every case.
    SelectChannel(kChannelAfterFile);
    Navigate();
}

void Navigation::Navigate() {
    m_positionText = view::PositionText(m_value, m_store.Count(GroupOf(m_selectedChannel)));
    if (PastKeptRecords()) {
        m_view.ShowUnkept(m_store);
    } else {
        m_view.ShowRecord(m_store, m_value, m_decimalSeparator);
    }
}

}  // namespace sorvane::view
