// `Text5`, the view of the debug listing: one line per received frame in a
// bold monospaced font, with both scroll bars; lines can be selected and
// copied (Ctrl+C). It shows a DebugListingModel and asks it only for the
// lines on screen.
#pragma once

#include <QListView>

namespace sorvane::ui {

class DebugListingModel;

class DebugListing : public QListView {
    Q_OBJECT

  public:
    explicit DebugListing(DebugListingModel* model, QWidget* parent = nullptr);

    /// The selected lines, in listing order, joined by line feeds.
    QString SelectedText() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void WidenTo(int characters);
};

}  // namespace sorvane::ui
