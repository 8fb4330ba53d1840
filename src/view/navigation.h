// The navigation through the records, shared by the window and the command
// line: the selected channel, the record scroll bar's range and value, the
// position text and the texts and colours on show. The window mirrors this
// state into its controls; it never keeps a copy of these rules.
#pragma once

#include <cstdint>
#include <string>

#include "decode/record_store.h"
#include "view/record_view.h"

namespace sorvane::view {

/// The scroll bar before the first selection: positions 1 to 32767, at 1.
inline constexpr int kScrollStartMaximum = 32767;
/// The channel selected after every completed capture file ("Battery Status").
inline constexpr int kChannelAfterFile = 5;

class Navigation {
  public:
    /// Reads records from `store`, which must outlive the navigation.
    Navigation(const decode::RecordStore& store, char decimalSeparator);

    int SelectedChannel() const { return m_selectedChannel; }
    int ScrollMinimum() const { return m_minimum; }
    int ScrollMaximum() const { return m_maximum; }
    int ScrollValue() const { return m_value; }
    /// The position text `Text2`.
    const std::string& PositionText() const { return m_positionText; }
    /// Value texts, lamps and time labels on show.
    const RecordView& Shown() const { return m_view; }
    char DecimalSeparator() const { return m_decimalSeparator; }

    /// The selection of a channel: it becomes the selected channel and the
    /// scroll range becomes 1 .. the record count of its group (0 .. 0 for an
    /// empty group; a count above 32767 gives 1 .. 32767, as far as the bar
    /// reaches). A value pushed into the new range runs the navigation, as
    /// the bar's own change does. Then the position text reads
    /// "#<value> / <maximum>", or "#<value> / <count>" when the count lies
    /// beyond the bar. Returns true when the value moved.
    bool SelectChannel(int channel);

    /// A move of the scroll bar: the value is kept within the range, the
    /// position text is set and the record at the value is shown.
    void MoveTo(int value);

    /// The refresh after a completed capture file: channel 5 is selected and
    /// the record at the scroll position is shown.
    void RefreshAfterFile();

    /// Shows the record at `position` without moving the scroll bar, also a
    /// position the bar cannot reach (the command line's report position).
    void ShowRecordAt(std::int64_t position) {
        m_view.ShowRecord(m_store, position, m_decimalSeparator);
    }

    /// The start of a live session, after the counts were reset: the scroll
    /// range follows the selected group's count and the bar stands at its
    /// end; nothing is shown yet.
    void StartListening();

    /// A record was added while listening: the scroll range follows the count
    /// of the selected channel's group; a bar that stood at the last record
    /// moves to the new last one, otherwise it stays where it was. The record
    /// at the bar is shown again, since other groups' boxes and the time
    /// labels may have changed.
    void RecordAdded();

    /// The open command's reset: the 69 value texts are emptied.
    void ClearValues() { m_view.ClearValues(); }

    /// True while the bar stands on a record that was counted but not kept:
    /// past the 1000 positions of the tables and within the selected
    /// group's count. Such a position shows no record (RecordView::ShowUnkept).
    bool PastKeptRecords() const;
    /// What the status line says while PastKeptRecords (NotKeptText); empty
    /// otherwise.
    std::string PositionNote() const;

  private:
    void Navigate();
    /// The range becomes 1 .. the selected group's count (0 .. 0 when empty),
    /// at most 1 .. 32767.
    void FollowCount();

    const decode::RecordStore& m_store;
    char m_decimalSeparator;
    int m_selectedChannel = 0;
    int m_minimum = 1;
    int m_maximum = kScrollStartMaximum;
    int m_value = 1;
    std::string m_positionText;
    RecordView m_view;
};

}  // namespace sorvane::view
