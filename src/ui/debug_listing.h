// `Text5`, the view of the debug listing: one line per received frame in a
// bold monospaced font, with both scroll bars; lines can be selected and
// copied (Ctrl+C); in a live session it follows new lines while at its end.
// It shows a DebugListingModel and asks it only for the lines on screen.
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

    /// While `on` (a live session), new lines scroll into view as long as
    /// the listing stands at its end; scrolled elsewhere, it stays there.
    void SetFollowing(bool on) { m_following = on; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void WidenTo(int characters);

    bool m_following = false;
    bool m_atEnd = true;  ///< the listing stood at its end before the lines came
};

}  // namespace sorvane::ui
