// Whether a channel selection asks for the pair chart: Shift or the right mouse
// button held down at the time the selection runs. A seam, so tests can hold
// the keys without a keyboard.
#pragma once

namespace sorvane::ui {

class KeyState {
  public:
    virtual ~KeyState() = default;
    /// True while Shift or the right mouse button is held down.
    virtual bool PairRequested() const = 0;
};

/// Asks Qt for the state of the keyboard and the mouse at this moment.
class QtKeyState : public KeyState {
  public:
    bool PairRequested() const override;
};

}  // namespace sorvane::ui
