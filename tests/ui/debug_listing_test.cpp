// The debug listing's view in a live session: it follows new lines while it
// stands at its end and stays where the user scrolled otherwise; outside a
// live session it stays where it is.
#include "ui/debug_listing.h"

#include <QScrollBar>
#include <QtTest>
#include <vector>

#include "ui/debug_listing_model.h"

using sorvane::ui::DebugListing;
using sorvane::ui::DebugListingModel;

namespace {

void AddFrames(DebugListingModel& model, int count) {
    const std::vector<std::uint8_t> payload(20, 0x5A);
    for (int i = 0; i < count; ++i) model.AppendFrame(37, payload);
    model.Publish();
}

}  // namespace

class DebugListingTest : public QObject {
    Q_OBJECT

  private slots:
    void followsNewLinesOnlyFromItsEnd() {
        DebugListingModel model;
        DebugListing view(&model);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar* bar = view.verticalScrollBar();

        // Outside a live session the listing stays at its top.
        AddFrames(model, 100);
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);

        view.SetFollowing(true);
        bar->setValue(bar->maximum());
        AddFrames(model, 50);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(view.indexAt(view.viewport()->rect().bottomLeft() - QPoint(0, 2)).row() >= 140);

        // Scrolled up, it stays on the lines the user looks at.
        bar->setValue(10);
        AddFrames(model, 50);
        QApplication::processEvents();
        QCOMPARE(bar->value(), 10);
        QVERIFY(bar->maximum() > 10);

        // Back at the end, it follows again.
        bar->setValue(bar->maximum());
        AddFrames(model, 5);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(view.indexAt(view.viewport()->rect().bottomLeft() - QPoint(0, 2)).row() >= 200,
                 true);

        view.SetFollowing(false);
        AddFrames(model, 20);
        QApplication::processEvents();
        QVERIFY(bar->value() < bar->maximum());
    }
};

QTEST_MAIN(DebugListingTest)
#include "debug_listing_test.moc"
