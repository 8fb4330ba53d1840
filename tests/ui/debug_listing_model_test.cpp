// The debug listing's store: beyond its memory limit it moves to an unnamed
// temporary file, and every line reads back as it was, from the file and from
// the part still in memory.
#include "ui/debug_listing_model.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

using sorvane::ui::DebugListingModel;

class DebugListingModelTest : public QObject {
    Q_OBJECT

  private slots:
    void linesReadBackAfterTheStoreMovedToAFile() {
        QTemporaryDir temporary;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temporary.path().toLocal8Bit());

        constexpr std::size_t kLimit = 64 * 1024;
        DebugListingModel bounded(nullptr, kLimit);
        DebugListingModel unbounded;
        std::vector<std::uint8_t> payload;
        for (int i = 0; i < 60000; ++i) {
            payload.assign(static_cast<std::size_t>(i % 60), static_cast<std::uint8_t>(i));
            const auto length =
                static_cast<std::int16_t>(payload.empty() ? i % 18 : 17 + payload.size());
            bounded.AppendFrame(length, payload);
            unbounded.AppendFrame(length, payload);
        }
        bounded.Publish();
        qputenv("TMPDIR", oldTmp);

        QVERIFY(bounded.Spilled());
        QVERIFY(!unbounded.Spilled());
        QCOMPARE(bounded.rowCount(), 60000);
        for (std::size_t row = 0; row < 60000; ++row) {
            QCOMPARE(bounded.Line(row), unbounded.Line(row));
        }
        // The file has no name: nothing is left behind in the temporary folder.
        QVERIFY(
            QDir(temporary.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
};

QTEST_GUILESS_MAIN(DebugListingModelTest)
#include "debug_listing_model_test.moc"
