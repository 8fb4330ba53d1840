// The status line `Text4`: a read-only line whose text, when longer than the
// line, is shown cut with "…" at its end; the whole text is its tooltip, and
// the line still holds it, to select and copy once it has the keyboard.
#pragma once

#include <QLineEdit>

namespace sorvane::ui {

class StatusLine : public QLineEdit {
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    /// Shows `text` from its start, with the whole of it as the tooltip.
    void ShowText(const QString& text);
    /// What is drawn: the text itself when it fits, otherwise its start and "…".
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    /// Room for the text inside the line's margins.
    QRect TextRect() const;
};

}  // namespace sorvane::ui
