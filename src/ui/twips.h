// Layout units of the main window: places and sizes are kept in twips as the
// window's layout table gives them and turned into pixels here (15 twips make
// one pixel at 96 dots per inch).
#pragma once

#include <QRect>

namespace sorvane::ui {

inline constexpr int kTwipsPerPixel = 15;

/// Twips to whole pixels (truncating, as the layout table's values are multiples of 15).
constexpr int Px(int twips) { return twips / kTwipsPerPixel; }

/// A rectangle given in twips (left, top, width, height) in pixels.
inline QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

}  // namespace sorvane::ui
