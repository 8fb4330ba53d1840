// Fonts of the window.
#include "ui/ui_fonts.h"

namespace sorvane::ui {
namespace {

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

QFont MonoFont(double pointSize, bool bold) {
    return MakeFont("DejaVu Sans Mono", QFont::Monospace, pointSize, bold);
}

}  // namespace sorvane::ui
