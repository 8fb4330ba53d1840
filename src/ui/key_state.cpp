// The key state of the channel selection.
#include "ui/key_state.h"

#include <QGuiApplication>

namespace sorvane::ui {

bool QtKeyState::PairRequested() const {
    // Both are queried, Shift first, whatever the first answer is.
    const bool shift = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    const bool rightButton = QGuiApplication::mouseButtons().testFlag(Qt::RightButton);
    return shift || rightButton;
}

}  // namespace sorvane::ui
