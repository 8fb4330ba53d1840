// The channel rows of the main window.
#include "ui/channel_rows.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>

#include "ui/latin1.h"
#include "ui/qt_colour.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"

namespace sorvane::ui {
namespace {

// Grid of the channel frames (twips): row r at top 240 + 240 r, column k with
// the selector at 120 + 3480 k; value box and unit label follow to its right.
constexpr int kGridTop = 240;
constexpr int kRowPitch = 240;
constexpr int kGridLeft = 120;
constexpr int kColumnPitch = 3480;
constexpr int kValueOffset = 2040;  // value box left, from the selector's left
constexpr int kUnitOffset = 2880;   // unit label left, from the selector's left

constexpr int kSelectorWidth = 1935;
constexpr int kSelectorHeight = 255;
constexpr int kValueWidth = 735;
constexpr int kValueHeight = 285;
constexpr int kUnitWidth = 375;
constexpr int kWideUnitWidth = 495;  // channels 37, 38 and 39
constexpr int kUnitHeight = 255;

constexpr int kNoChannel = -1;

// Channels of `Frame2` by grid cell: 13 rows of three columns. Channels 9 to
// 15 and 39 stand out of the plain order; cell (4, 2) is empty.
constexpr int kFrame2Rows = 13;
constexpr int kFrame2Grid[kFrame2Rows][3] = {
    {0, 1, 2},    {3, 4, 5},    {6, 7, 8},    {10, 11, 12}, {14, 15, kNoChannel},
    {9, 13, 17},  {18, 19, 20}, {21, 22, 23}, {24, 25, 26}, {27, 28, 29},
    {30, 31, 32}, {33, 34, 35}, {36, 37, 39}};

// `Frame4` holds channels 40 to 68 three to a row: channel 40 + 3 r + k.
constexpr int kFrame4FirstChannel = 40;
constexpr int kFrame4LastChannel = 68;

// The two rows in the client area, right of its visible width (twips).
struct HiddenRow {
    int channel;
    int top;
};
constexpr HiddenRow kHiddenRows[] = {{16, 6000}, {38, 5760}};
constexpr int kHiddenSelectorLeft = 11880;
const QColor kHiddenValueText(192, 192, 192);

const QColor kBoxStartColour = ToQColor(view::kWindowBackground);
const QColor kBoxWhite(255, 255, 255);

QString IndexedName(const char* name, int index) {
    return QStringLiteral("%1_%2").arg(QString::fromLatin1(name)).arg(index);
}

void SetBoxBackground(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}

}  // namespace

ChannelRows::ChannelRows(QWidget* frame2, QWidget* frame4, QWidget* clientArea, QObject* parent)
    : QObject(parent), m_group(new QButtonGroup(this)) {
    m_group->setExclusive(true);
    for (int r = 0; r < kFrame2Rows; ++r) {
        for (int k = 0; k < 3; ++k) {
            const int channel = kFrame2Grid[r][k];
            if (channel == kNoChannel) continue;
            CreateRow(channel, frame2, kGridLeft + kColumnPitch * k, kGridTop + kRowPitch * r);
        }
    }
    for (int channel = kFrame4FirstChannel; channel <= kFrame4LastChannel; ++channel) {
        const int cell = channel - kFrame4FirstChannel;
        CreateRow(channel, frame4, kGridLeft + kColumnPitch * (cell % 3),
                  kGridTop + kRowPitch * (cell / 3));
    }
    for (const HiddenRow& row : kHiddenRows) {
        CreateRow(row.channel, clientArea, kHiddenSelectorLeft, row.top);
        QPalette palette = ValueBox(row.channel)->palette();
        palette.setColor(QPalette::Text, kHiddenValueText);
        ValueBox(row.channel)->setPalette(palette);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &ChannelRows::channelClicked);
}

void ChannelRows::CreateRow(int channel, QWidget* container, int left, int top) {
    const QFont font = RowFont();

    auto* selector = new QRadioButton(container);
    selector->setObjectName(IndexedName("Option1", channel));
    selector->setGeometry(TwipsRect(left, top, kSelectorWidth, kSelectorHeight));
    selector->setFont(font);
    m_group->addButton(selector, channel);

    auto* value = new QLineEdit(container);
    value->setObjectName(IndexedName("Text1", channel));
    value->setGeometry(TwipsRect(left + kValueOffset, top, kValueWidth, kValueHeight));
    value->setReadOnly(true);
    value->setFont(font);
    value->setTextMargins(0, 0, 0, 0);
    SetBoxBackground(value, kBoxStartColour);
    m_boxColours[Index(channel)] = kBoxStartColour;

    const bool wide = channel == 37 || channel == 38 || channel == 39;
    auto* unit = new QLabel(container);
    unit->setObjectName(IndexedName("Label2", channel));
    unit->setGeometry(
        TwipsRect(left + kUnitOffset, top, wide ? kWideUnitWidth : kUnitWidth, kUnitHeight));
    unit->setFont(font);

    m_selectors[Index(channel)] = selector;
    m_values[Index(channel)] = value;
    m_units[Index(channel)] = unit;
}

void ChannelRows::SetCaptions() {
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        const auto& info = decode::Channel(channel);
        Selector(channel)->setText(FromLatin1(info.caption));
        UnitLabel(channel)->setText(FromLatin1(info.unit));
    }
}

QString ChannelRows::Caption(int channel) const { return Selector(channel)->text(); }

QString ChannelRows::Unit(int channel) const { return UnitLabel(channel)->text(); }

void ChannelRows::SetValueTexts(const std::array<std::string, decode::kChannelCount>& texts) {
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        QLineEdit* box = ValueBox(channel);
        const QString text = FromLatin1(texts[Index(channel)]);
        // A box that shows this text already, fitted to its width, is left
        // as it is: fitting the font and laying out the text again for all
        // 69 boxes is most of what a live record costs the window.
        const int width = box->contentsRect().width() - kTextBoxRoom;
        int& fittedWidth = m_fittedWidths[Index(channel)];
        if (box->text() == text && fittedWidth == width) continue;
        fittedWidth = width;
        box->setFont(FittingFont(text, width));
        box->setText(text);
        box->setCursorPosition(0);
    }
}

void ChannelRows::WhitenAllBut(int channel) {
    for (int other = 0; other < decode::kChannelCount; ++other) {
        if (other == channel) continue;
        m_boxColours[Index(other)] = kBoxWhite;
        PaintBox(other);
    }
}

void ChannelRows::SetAlarmColour(int channel, std::optional<QColor> colour) {
    if (m_alarmColours[Index(channel)] == colour) return;
    m_alarmColours[Index(channel)] = colour;
    PaintBox(channel);
}

void ChannelRows::PaintBox(int channel) {
    SetBoxBackground(ValueBox(channel),
                     m_alarmColours[Index(channel)].value_or(m_boxColours[Index(channel)]));
}

void ChannelRows::Check(int channel) { Selector(channel)->setChecked(true); }

}  // namespace sorvane::ui
