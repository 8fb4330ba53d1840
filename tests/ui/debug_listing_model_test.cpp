// The debug listing's store: beyond its memory limit it moves to an unnamed
// temporary file, and every line reads back as it was, from the file and from
// the part still in memory.
#include "ui/debug_listing_model.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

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

    // A batch appends on a worker while the window reads lines: the stores
    // grow and move to the file meanwhile, and every line read is whole.
    void linesReadWhileTheStoreGrowsAndMoves() {
        QTemporaryDir temporary;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temporary.path().toLocal8Bit());
        constexpr std::size_t kLimit = 256 * 1024;
        constexpr int kFrames = 40000;
        DebugListingModel listing(nullptr, kLimit);
        const auto payloadOf = [](int i) {
            return std::vector<std::uint8_t>(static_cast<std::size_t>(1 + i % 50),
                                             static_cast<std::uint8_t>(i));
        };
        DebugListingModel expected;
        for (int i = 0; i < kFrames; ++i) expected.AppendFrame(17, payloadOf(i));

        std::atomic<bool> done{false};
        std::thread appender([&] {
            for (int i = 0; i < kFrames; ++i) listing.AppendFrame(17, payloadOf(i));
            done = true;
        });
        int reads = 0;
        bool same = true;
        while (!done || reads == 0) {
            const std::size_t count = listing.FrameCount();
            if (count == 0) continue;
            for (const std::size_t row : {std::size_t{0}, count / 2, count - 1}) {
                same = same && listing.Line(row) == expected.Line(row);
                ++reads;
            }
        }
        appender.join();
        qputenv("TMPDIR", oldTmp);
        QVERIFY(same);
        QVERIFY(listing.Spilled());
        for (std::size_t row = 0; row < kFrames; row += 97) {
            QCOMPARE(listing.Line(row), expected.Line(row));
        }
    }
};

QTEST_GUILESS_MAIN(DebugListingModelTest)
#include "debug_listing_model_test.moc"
