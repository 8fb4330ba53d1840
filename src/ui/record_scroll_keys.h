// The keys of the record scroll bar `HScroll1`: arrows step one record,
// PageUp and PageDown a page of records, Home and End go to the ends. A click
// on the bar's track still moves one record. While the bar has the keyboard a
// frame in the highlight colour lines it, since the style draws none.
#pragma once

#include <QObject>

class QScrollBar;
class QWidget;

namespace sorvane::ui {

/// Records that PageUp and PageDown move the bar by.
inline constexpr int kKeyboardPageRecords = 10;

/// Gives `bar` the keyboard (click and Tab), handles its keys and marks its
/// focus; a child of the bar.
class RecordScrollKeys : public QObject {
    Q_OBJECT

  public:
    explicit RecordScrollKeys(QScrollBar* bar);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QScrollBar* m_bar;
    QWidget* m_focusFrame;  ///< shown while the bar has the keyboard
};

}  // namespace sorvane::ui
