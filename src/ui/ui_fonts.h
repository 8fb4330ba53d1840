// Fonts of the window. The layout was drawn for "MS Sans Serif" and "Courier
// New"; on Linux DejaVu Sans and DejaVu Sans Mono stand in for them, at point
// sizes chosen so that the captions fit the sizes of their controls.
#pragma once

#include <QFont>

namespace sorvane::ui {

/// The proportional font of captions and value boxes.
QFont SansFont(double pointSize, bool bold = false);

/// The font of the channel rows: the caption font narrowed, so that the
/// longest captions fit their selectors and eight characters a value box.
QFont RowFont();

/// The row font, made smaller where needed so that `text` fits `width`
/// pixels (a ten-digit time value in a value box): long values stay readable
/// whole instead of being cut.
QFont FittingFont(const QString& text, int width);
/// `font`, made smaller where needed so that `text` fits `width` pixels.
QFont FittingFont(QFont font, const QString& text, int width);

/// The monospaced font of the debug listing.
QFont MonoFont(double pointSize, bool bold = false);

inline constexpr int kTextBoxRoom = 6;  ///< pixels of a text box taken by its frame and cursor
inline constexpr double kCaptionPointSize = 7.5;  ///< channel captions, units, value boxes

}  // namespace sorvane::ui
