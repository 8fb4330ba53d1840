// The debug listing view.
#include "ui/debug_listing.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/debug_listing_model.h"
#include "ui/ui_fonts.h"

namespace sorvane::ui {
namespace {

constexpr double kListingPointSize = 8.25;  ///< the listing's monospaced font, bold

// Every line gets the width of the longest line, so the horizontal scroll
// range covers all lines while the view keeps uniform item sizes.
class UniformLineDelegate : public QStyledItemDelegate {
  public:
    UniformLineDelegate(const DebugListingModel* model, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model) {}

    // With uniform item sizes the view measures one line, so each line is given the width of the
    // longest line to keep the horizontal scroll range right.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int characters = std::max(m_model->LongestLine(), 1);
        // Example: a longest line of 40 characters and a '0' advance of 7 px give 7 × 41 = 287 px;
        // an empty listing still counts as one character, so the width is two digits.
        const int width = option.fontMetrics.horizontalAdvance(QLatin1Char('0')) * (characters + 1);
        // Never narrower than the style's own hint for this line.
        size.setWidth(std::max(size.width(), width));
        return size;
    }

  private:
    const DebugListingModel* m_model;
};

}  // namespace

DebugListing::DebugListing(DebugListingModel* model, QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("Text5"));
    setFont(MonoFont(kListingPointSize, true));
    // One measured item sets the size of all lines, which is why a longer line must trigger a
    // fresh layout through WidenTo.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new UniformLineDelegate(model, this));
    setModel(model);
    connect(model, &DebugListingModel::longestLineChanged, this, &DebugListing::WidenTo);
    // The position is taken before the insert because inserting raises the scroll bar's maximum,
    // so afterwards a view that stood at its end would no longer match it.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = verticalScrollBar();
        m_atEnd = bar->value() == bar->maximum();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        // A user who has scrolled away from the end stays where they are, and outside a live
        // session nothing scrolls.
        if (m_following && m_atEnd) scrollToBottom();
    });
}

// The new length itself is not needed, since the delegate reads LongestLine when the layout runs
// again.
void DebugListing::WidenTo(int) {
    // The uniform item size is measured again at the next layout.
    scheduleDelayedItemsLayout();
}

QString DebugListing::SelectedText() const {
    QModelIndexList rows = selectionModel()->selectedIndexes();
    // Sorting by row gives listing order, whatever order the lines were selected in.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    lines.reserve(rows.size());
    for (const QModelIndex& index : rows) lines.append(index.data().toString());
    return lines.join(QLatin1Char('\n'));
}

void DebugListing::keyPressEvent(QKeyEvent* event) {
    // Takes the platform's copy shortcut; it is accepted and returns so that the list view does
    // not handle it too, while other keys go to QListView.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(SelectedText());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace sorvane::ui
