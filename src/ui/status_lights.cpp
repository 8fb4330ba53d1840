// The status lights of the main window.
#include "ui/status_lights.h"

#include <QLabel>
#include <QPainter>

#include "ui/latin1.h"
#include "ui/qt_colour.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"

namespace sorvane::ui {
namespace {

// Places inside `Frame3` (twips): lamp left and top, caption width. The
// caption starts 480 right of the lamp's left, at the lamp's top.
struct LightPlace {
    // This is the light's number, used as the index into the lamp and caption arrays. Its place in
    // the table only fixes the position on screen.
    int light;
    int left;
    int top;
    int captionWidth;
};
// The table is laid out as three rows of five, at tops 240, 480 and 720. Each light number from 0
// to 14 appears once, so every array slot gets a lamp and a caption.
constexpr LightPlace kPlaces[decode::kStatusLightCount] = {
    {0, 120, 240, 975},    {1, 1920, 240, 975},   {2, 3600, 240, 975}, {3, 5400, 240, 975},
    {12, 7080, 240, 2415}, {6, 120, 480, 1215},   {7, 1920, 480, 975}, {8, 3600, 480, 975},
    {9, 5400, 480, 975},   {11, 7080, 480, 2415}, {5, 120, 720, 855},  {10, 1920, 720, 975},
    {4, 3600, 720, 855},   {13, 5400, 720, 855},  {14, 7080, 720, 855}};

// Sizes are in twips, which TwipsRect turns into pixels. With a lamp 375 wide and the caption at
// 480, there is a 105-twip gap. Light 12, for example, has its caption from 7560, 2415 wide.
constexpr int kLampWidth = 375;
constexpr int kLampHeight = 135;
constexpr int kCaptionOffset = 480;
constexpr int kCaptionHeight = 255;

}  // namespace

// Every lamp shows grey until SetColours gives it a colour.
Lamp::Lamp(QWidget* parent) : QWidget(parent), m_fill(ToQColor(view::kLampGrey)) {}

// An unchanged colour causes no repaint, so setting all 15 lamps on each update costs little.
void Lamp::SetFillColor(const QColor& colour) {
    if (colour == m_fill) return;
    m_fill = colour;
    update();
}

// The rectangle is shrunk by one pixel so that the one-pixel border's right and bottom edges fall
// inside the widget.
void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Lamps and labels are children of frame3, and Qt deletes them with it. This object keeps only
// plain pointers to them.
StatusLights::StatusLights(QWidget* frame3, QObject* parent) : QObject(parent) {
    for (const LightPlace& place : kPlaces) {
        auto* lamp = new Lamp(frame3);
        lamp->setObjectName(QStringLiteral("Shape1_%1").arg(place.light));
        lamp->setGeometry(TwipsRect(place.left, place.top, kLampWidth, kLampHeight));

        auto* label = new QLabel(frame3);
        label->setObjectName(QStringLiteral("Label5_%1").arg(place.light));
        label->setGeometry(
            TwipsRect(place.left + kCaptionOffset, place.top, place.captionWidth, kCaptionHeight));
        label->setFont(SansFont(kCaptionPointSize));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        m_lamps[static_cast<std::size_t>(place.light)] = lamp;
        m_captions[static_cast<std::size_t>(place.light)] = label;
    }
}

void StatusLights::SetCaptions() {
    for (const int light : decode::kStatusCaptionOrder) {
        CaptionLabel(light)->setText(FromLatin1(decode::StatusLightCaption(light)));
    }
}

// The colours are indexed by light number, not by order on screen.
void StatusLights::SetColours(const std::array<view::Rgb, decode::kStatusLightCount>& colours) {
    for (const int light : view::kLampOrder) {
        LampAt(light)->SetFillColor(ToQColor(colours[static_cast<std::size_t>(light)]));
    }
}

}  // namespace sorvane::ui
