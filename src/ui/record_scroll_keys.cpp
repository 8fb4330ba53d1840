// The keys of the record scroll bar.
#include "ui/record_scroll_keys.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <optional>

namespace sorvane::ui {
namespace {

// Pen width in pixels; the drawing is inset by half of it.
constexpr int kFocusFrameWidth = 2;

/// The frame drawn over the bar's edge; clicks go through it to the bar.
class FocusFrame : public QWidget {
  public:
    // As a child of the bar it is drawn over the bar. It stays hidden until the bar's focus events
    // show it.
    explicit FocusFrame(QWidget* bar) : QWidget(bar) {
        setObjectName(QStringLiteral("HScroll1Focus"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

  protected:
    // The line is centred on the rectangle it strokes. Shrinking the rectangle by half the pen
    // width, 1 pixel for a width of 2, keeps the whole line inside the frame widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), kFocusFrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const int inset = kFocusFrameWidth / 2;
        painter.drawRect(rect().adjusted(inset, inset, -inset, -inset));
    }
};

}  // namespace

// Parented to the bar, so it is deleted with it. StrongFocus lets both Tab and a click give the
// bar the keyboard, which the filter needs in order to see key presses.
RecordScrollKeys::RecordScrollKeys(QScrollBar* bar)
    : QObject(bar), m_bar(bar), m_focusFrame(new FocusFrame(bar)) {
    m_bar->setFocusPolicy(Qt::StrongFocus);
    m_bar->installEventFilter(this);
}

bool RecordScrollKeys::eventFilter(QObject* watched, QEvent* event) {
    // The filter only serves the bar; events of other objects pass to the base class unchanged.
    if (watched != m_bar) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        // On focus changes and resizes the frame is laid over the whole bar again and shown only
        // while the bar has focus. The event still goes on to the bar.
        case QEvent::Resize:
            m_focusFrame->setGeometry(m_bar->rect());
            m_focusFrame->setVisible(m_bar->hasFocus());
            return QObject::eventFilter(watched, event);
        case QEvent::KeyPress:
            break;
        default:
            return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys with any modifier except the keypad one go to the bar's own handling. The keypad
    // modifier is allowed so that the keypad's arrows and Home/End act like the main ones.
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
    std::optional<int> target;
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            target = m_bar->value() - 1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            target = m_bar->value() + 1;
            break;
        // A page is kKeyboardPageRecords records: from value 25, PageUp asks for 15.
        case Qt::Key_PageUp:
            target = m_bar->value() - kKeyboardPageRecords;
            break;
        case Qt::Key_PageDown:
            target = m_bar->value() + kKeyboardPageRecords;
            break;
        case Qt::Key_Home:
            target = m_bar->minimum();
            break;
        case Qt::Key_End:
            target = m_bar->maximum();
            break;
        default:
            return false;
    }
    // QAbstractSlider::setValue clamps to the bar's range, so a value of 3 with PageUp (target -7)
    // lands on the minimum.
    m_bar->setValue(*target);
    // Consuming the key stops the bar's own step handling from moving it a second time.
    return true;
}

}  // namespace sorvane::ui
