// The keys of the record scroll bar.
#include "ui/record_scroll_keys.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <optional>

namespace sorvane::ui {

RecordScrollKeys::RecordScrollKeys(QScrollBar* bar) : QObject(bar), m_bar(bar) {
    m_bar->setFocusPolicy(Qt::StrongFocus);
    m_bar->installEventFilter(this);
}

bool RecordScrollKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_bar || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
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
    m_bar->setValue(*target);
    return true;
}

}  // namespace sorvane::ui
