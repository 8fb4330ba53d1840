// The 69 channel rows of the main window: selector `Option1_i`, value box
// `Text1_i` and unit label `Label2_i` of every channel, placed on the grids of
// `Frame2` and `Frame4` and, for channels 16 and 38, in the client area out of
// sight.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <array>
#include <optional>
#include <string>

#include "decode/channel_catalogue.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace sorvane::ui {

class ChannelRows : public QObject {
    Q_OBJECT

  public:
    /// Creates the rows in their containers: `frame2` (tab "OBC / Temp"),
    /// `frame4` (tab "SAP / EPS") and `clientArea` (channels 16 and 38).
    ChannelRows(QWidget* frame2, QWidget* frame4, QWidget* clientArea, QObject* parent = nullptr);

    /// Puts the catalogue captions on the selectors and the units on the unit labels.
    void SetCaptions();

    /// Caption of the selector and of the unit label of channel i as shown.
    QString Caption(int channel) const;
    QString Unit(int channel) const;

    /// Copies the 8-bit value texts into the 69 value boxes.
    void SetValueTexts(const std::array<std::string, decode::kChannelCount>& texts);

    /// Turns every value box but channel i's white; the box of i keeps its colour.
    void WhitenAllBut(int channel);

    /// Shows the alarm state of a watched channel on its value box: the
    /// background `colour` (amber, red, grey when stale) while it is set;
    /// none gives the box its own background back. Nothing else calls it,
    /// so without a limits file the boxes look as they always did.
    void SetAlarmColour(int channel, std::optional<QColor> colour);

    /// Switches the selector of channel i on (the others go off).
    void Check(int channel);

    QRadioButton* Selector(int channel) const { return m_selectors[Index(channel)]; }
    QLineEdit* ValueBox(int channel) const { return m_values[Index(channel)]; }
    QLabel* UnitLabel(int channel) const { return m_units[Index(channel)]; }

  signals:
    /// The user clicked the selector of a channel.
    void channelClicked(int channel);

  private:
    static std::size_t Index(int channel) { return static_cast<std::size_t>(channel); }
    void CreateRow(int channel, QWidget* container, int left, int top);
    /// The box's own background, or its alarm colour while it has one.
    void PaintBox(int channel);

    QButtonGroup* m_group;
    std::array<QRadioButton*, decode::kChannelCount> m_selectors{};
    std::array<QLineEdit*, decode::kChannelCount> m_values{};
    std::array<int, decode::kChannelCount>
        m_fittedWidths{};  ///< width each text was fitted to; 0 before
    std::array<QLabel*, decode::kChannelCount> m_units{};
    std::array<QColor, decode::kChannelCount> m_boxColours{};  ///< each box's own background
    std::array<std::optional<QColor>, decode::kChannelCount> m_alarmColours{};
};

}  // namespace sorvane::ui
