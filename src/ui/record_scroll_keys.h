// The keys of the record scroll bar `HScroll1`: arrows step one record,
// PageUp and PageDown a page of records, Home and End go to the ends. A click
// on the bar's track still moves one record.
#pragma once

#include <QObject>

class QScrollBar;

namespace sorvane::ui {

/// Records that PageUp and PageDown move the bar by.
inline constexpr int kKeyboardPageRecords = 10;

/// Gives `bar` the keyboard (click and Tab) and handles its keys; a child of the bar.
class RecordScrollKeys : public QObject {
    Q_OBJECT

  public:
    explicit RecordScrollKeys(QScrollBar* bar);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QScrollBar* m_bar;
};

}  // namespace sorvane::ui
