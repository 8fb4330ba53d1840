// The status line: a long text cut with "…" where it leaves the line.
#include "ui/status_line.h"

#include <QPainter>

namespace sorvane::ui {
namespace {

/// The margin a line edit keeps between its edge and its text.
constexpr int kLineTextMargin = 2;

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QLineEdit(parent) {}

void StatusLine::ShowText(const QString& text) {
    setText(text);
    setCursorPosition(0);
    setToolTip(text);
}

QRect StatusLine::TextRect() const {
    const QMargins margins = textMargins();
    return contentsRect().marginsRemoved(margins).adjusted(kLineTextMargin, 0, -kLineTextMargin, 0);
}

QString StatusLine::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, TextRect().width());
}

void StatusLine::paintEvent(QPaintEvent* event) {
    // A text that fits, and the line while the keyboard selects in it, are
    // drawn as any line edit draws them.
    const QString shown = ShownText();
    if (shown == text() || hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace sorvane::ui
