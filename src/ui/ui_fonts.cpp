// Fonts of the window.
#include "ui/ui_fonts.h"

#include <QFontMetrics>

#include <algorithm>

namespace sorvane::ui {
namespace {

// The style hint lets Qt fall back to a font of the same kind when the named family is not
// installed.
QFont MakeFont(const char* family, QFont::StyleHint hint, double pointSize, bool bold) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(hint);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont SansFont(double pointSize, bool bold) {
    return MakeFont("DejaVu Sans", QFont::SansSerif, pointSize, bold);
}

QFont RowFont() {
    QFont font = SansFont(kCaptionPointSize);
    font.setStretch(QFont::SemiCondensed);
    return font;
}

QFont FittingFont(const QString& text, int width) { return FittingFont(RowFont(), text, width); }

// Scales the point size by width over the needed advance. For example, at 7.5 pt a text needing
// 120 px in 100 px becomes 7.5 × 100 / 120 = 6.25 pt. The 5 pt floor means the text can still
// overflow. A zero advance (empty text) returns early, which avoids a division by zero.
QFont FittingFont(QFont font, const QString& text, int width) {
    const int needed = QFontMetrics(font).horizontalAdvance(text);
    if (needed <= width || needed == 0) return font;
    constexpr double kSmallest = 5.0;  // points; below this digits blur
    font.setPointSizeF(std::max(kSmallest, font.pointSizeF() * width / needed));
    return font;
}

QFont MonoFont(double pointSize, bool bold) {
    return MakeFont("DejaVu Sans Mono", QFont::Monospace, pointSize, bold);
}

}  // namespace sorvane::ui
