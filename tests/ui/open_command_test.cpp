// Tests of the open command: batch order, the refresh after every file, the
// record view, cancelling, a failing file, the debug listing, the guard
// against a second batch, and files given on the command line or dropped.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "ui/debug_listing_model.h"
#include "ui/status_lights.h"
#include "ui_test_support.h"

using namespace sorvane::ui;
using namespace sorvane::ui::test;

namespace {

// Frame positions of some type-1 fields.
constexpr int kChannel0 = 21;  // "Last Exec ID", one byte
constexpr int kChannel5 = 33;  // "Battery Status", one byte
constexpr int kChannel6 = 34;  // "EPS Switch Status", two bytes, most significant first
constexpr int kChannel7 = 36;  // "EPS Bus Status", one byte

QStringList ListEntries(const WindowUnderTest& w) {
    QStringList entries;
    auto* list = w.Find<QListWidget>(QStringLiteral("List3"));
    for (int row = 0; row < list->count(); ++row) entries << list->item(row)->text();
    return entries;
}

}  // namespace

class OpenCommandTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init() {
        m_captures = std::make_unique<QTemporaryDir>();
        QVERIFY(m_captures->isValid());
        m_w = std::make_unique<WindowUnderTest>(m_program.path());
        m_w->window->show();
    }
    void cleanup() {
        m_w.reset();
        m_captures.reset();
    }

    // c.kss, A.kss and b.kss chosen in that order are read as A, b, c.
    void batchReadInOrderAndShown() {
        const QDir dir(m_captures->path());
        const QString c = KissCapture()
                              .Timestamp("2019/01/22 10:00:03")
                              .Type1({{kChannel5, 30}})
                              .WriteTo(dir, "c.kss");
        const QString a = KissCapture()
                              .Timestamp("2019/01/22 10:00:01")
                              .Type1({{kChannel5, 10}, {kChannel0, 0x1F}, {kChannel6, 0x80}})
                              .WriteTo(dir, "A.kss");
        const QString b = KissCapture()
                              .Timestamp("2019/01/22 10:00:02")
                              .Type1({{kChannel5, 20}, {kChannel7, 0x13}})
                              .HkFrame(3, {{25, 5}})
                              .WriteTo(dir, "b.kss");
        m_w->OpenThroughDialog({c, a, b});

        QCOMPARE(ListEntries(*m_w), (QStringList{a, b, c}));
        QCOMPARE(m_w->Text("Text4"), c);
        QVERIFY(m_w->Find<QRadioButton>("Option1_5")->isChecked());
        QCOMPARE(m_w->Find<QGroupBox>("Frame1")->title(), QStringLiteral("Battery Status"));
        auto* scroll = m_w->Find<QScrollBar>("HScroll1");
        QCOMPARE(scroll->maximum(), 3);
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#1 / 3"));
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("10"));
        QCOMPARE(m_w->Text("Text1_0"), QStringLiteral("0x1F"));
        QCOMPARE(m_w->Text("Text1_41"), QStringLiteral("0x5"));
        QCOMPARE(m_w->Text("Label3"),
                 QStringLiteral("time span: 2019/01/22 10:00:01 -> 2019/01/22 10:00:03"));
        QCOMPARE(m_w->Text("Label10"), QStringLiteral("RX Timestamp: 2019/01/22 10:00:01"));
        QCOMPARE(m_w->Text("Label6"), QStringLiteral("HK Data Time: 2019/01/22 08:05:09"));
        // Channel 6 = 0x8000: "Motor" red, lights 6 to 12 green; channel 41 = 5.
        auto lamp = [this](int light) {
            return m_w->Find<Lamp>(Indexed("Shape1", light))->FillColor();
        };
        QCOMPARE(lamp(5), QColor(255, 0, 0));
        for (int light = 6; light <= 12; ++light) QCOMPARE(lamp(light), QColor(0, 255, 0));
        QCOMPARE(lamp(0), QColor(0, 255, 0));
        QCOMPARE(lamp(1), QColor(255, 0, 0));
        QCOMPARE(lamp(2), QColor(0, 255, 0));
        QCOMPARE(lamp(3), QColor(255, 0, 0));

        scroll->setValue(2);
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#2 / 3"));
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("20"));
        QCOMPARE(m_w->Text("Label10"), QStringLiteral("RX Timestamp: 2019/01/22 10:00:02"));
        for (const int light : {4, 13, 14}) QCOMPARE(lamp(light), QColor(255, 0, 0));
        // Table 3 has one record: position 2 shows what the table holds there.
        QCOMPARE(m_w->Text("Text1_41"), QStringLiteral("0x0"));
        scroll->setValue(3);
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("30"));
    }

    void cancellingLoadsThePreviousBatchAgain() {
        const QDir dir(m_captures->path());
        const QString a =
            KissCapture().Type1({{kChannel5, 7}}).Frame({0, 1, 2}).WriteTo(dir, "a.kss");
        auto* listing = m_w->window->findChild<DebugListingModel*>();
        QVERIFY(listing != nullptr);

        m_w->Trigger("MenuFileOpen");  // the first dialog cancelled: nothing loads
        QCOMPARE(m_w->chooser->calls, 1);
        QCOMPARE(ListEntries(*m_w), QStringList());
        QCOMPARE(m_w->Text("Text1_5"), QString());
        QCOMPARE(listing->rowCount(), 0);

        m_w->OpenThroughDialog({a});
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("7"));
        QCOMPARE(listing->rowCount(), 2);

        m_w->Trigger("MenuFileOpen");  // cancelled: the same batch again
        QCOMPARE(ListEntries(*m_w), QStringList{a});
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("7"));
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#1 / 1"));
        QCOMPARE(listing->rowCount(), 4);
        QCOMPARE(m_w->Find<QListView>("Text5")->model()->rowCount(), 4);
    }

    // The second of three files holds a frame longer than 512 bytes.
    void failingMiddleFileEndsTheBatch() {
        const QDir dir(m_captures->path());
        const QString a = KissCapture().Type1({{kChannel5, 1}}).WriteTo(dir, "a.kss");
        const QString b = KissCapture()
                              .Type1({{kChannel5, 2}})
                              .Frame(std::vector<std::uint8_t>(600, 0x11))
                              .Type1({{kChannel5, 3}})
                              .WriteTo(dir, "b.kss");
        const QString c = KissCapture().Type1({{kChannel5, 4}}).WriteTo(dir, "c.kss");
        m_w->OpenThroughDialog({c, b, a});

        const QString status = m_w->Text("Text4");
        QVERIFY2(status.startsWith(b + QStringLiteral(": frame longer than 512 bytes at byte ")),
                 qPrintable(status));
        QVERIFY2(status.endsWith(QStringLiteral(" (1 of 3 files read)")), qPrintable(status));
        QVERIFY(!QFileInfo::exists(dir.filePath("c.bin")));  // the third file was not read
        QVERIFY(QFileInfo::exists(dir.filePath("a.bin")));
        // The refresh ran for the first file only; the second one's record stays stored.
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#1 / 1"));
        m_w->Find<QRadioButton>("Option1_5")->click();
        QCOMPARE(m_w->Find<QScrollBar>("HScroll1")->maximum(), 2);
        m_w->Find<QScrollBar>("HScroll1")->setValue(2);
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("2"));
    }

    // A table that counted more records than it keeps says so after the batch
    // and in the CSV export's status.
    void recordsBeyondTheTableAreToldAfterTheBatch() {
        const QDir dir(m_captures->path());
        KissCapture capture;
        for (int i = 0; i < 1002; ++i) capture.Type1({{kChannel5, 1}});
        const QString a = capture.HkFrame(2).WriteTo(dir, "a.kss");
        m_w->OpenThroughDialog({a});
        QCOMPARE(m_w->Text("Text4"),
                 a + QStringLiteral(" \u00b7 type 1: 1002 records, the first 1000 are kept"));
        m_w->Trigger("WriteCSVFile");
        QCOMPARE(m_w->Text("Text4"),
                 dir.filePath("a.csv") +
                     QStringLiteral(" has been written (type 1: 1002 records, the first 1000 are kept)"));
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#1 / 1002"));
    }

    // A position past the kept records shows no record: the status line says
    // why, the value boxes and the time labels hold nothing of an earlier
    // batch, and the note goes once the position holds a kept record.
    void positionsPastTheKeptRecordsSaySo() {
        const QDir dir(m_captures->path());
        const QString first = KissCapture()
                                  .Timestamp("2020/01/01 00:00:00")
                                  .Type1({{kChannel5, 7}})
                                  .WriteTo(dir, "a.kss");
        m_w->OpenThroughDialog({first});
        QVERIFY(!m_w->Text("Label3").isEmpty());
        QVERIFY(!m_w->Text("Label6").isEmpty());
        KissCapture capture;
        for (int i = 1; i <= 1002; ++i) {
            capture.Timestamp("2021/02/03 04:05:06")
                .Type1({{kChannel5, static_cast<std::uint8_t>(i % 200 + 1)}});
        }
        const QString second = capture.WriteTo(dir, "b.kss");
        m_w->OpenThroughDialog({second});
        const QString outcome = m_w->Text("Text4");
        auto* scroll = m_w->Find<QScrollBar>("HScroll1");
        QCOMPARE(scroll->maximum(), 1002);
        // Table 1's latest record is not kept: no time span or on-board time
        // of the first batch stays.
        QCOMPARE(m_w->Text("Label3"), QString());
        QCOMPARE(m_w->Text("Label6"), QString());

        scroll->setValue(1001);
        // The note comes first; what the line told stays behind it.
        QCOMPARE(m_w->Text("Text4"),
                 QStringLiteral("record #1001 is not kept here: the window keeps the first 1000 "
                                "of each type; Archive > Trends has them all \u00b7 ") +
                     outcome);
        QCOMPARE(m_w->Find<QLineEdit>("Text4")->toolTip(), m_w->Text("Text4"));
        QCOMPARE(m_w->Text("Text1_5"), QString());
        QCOMPARE(m_w->Text("Label10"), QString());
        QCOMPARE(m_w->Text("Label3"), QString());
        QCOMPARE(m_w->Text("Label6"), QString());
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#1001 / 1002"));
        scroll->setValue(1002);
        QVERIFY(m_w->Text("Text4").startsWith(QStringLiteral("record #1002 is not kept here")));
        QVERIFY(m_w->Text("Text4").endsWith(outcome));

        scroll->setValue(1000);
        QCOMPARE(m_w->Text("Text4"), outcome);
        QCOMPARE(m_w->Text("Text1_5"), QString::number(1000 % 200 + 1));
        QCOMPARE(m_w->Text("Label10"), QStringLiteral("RX Timestamp: 2021/02/03 04:05:06"));
    }

    // "Write Side Files" in the File menu: on at first, remembered, and off
    // it lets captures be read where no side file can be written; the
    // failure with it on says so.
    void sideFilesFollowTheFileMenusToggle() {
        const QDir dir(m_captures->path());
        const QString a = KissCapture().Type1({{kChannel5, 3}}).WriteTo(dir, "a.kss");
        QVERIFY(dir.mkdir("a.bin"));  // the side file's place cannot take a file
        auto* toggle = m_w->Find<QAction>("MenuFileSideFiles");
        QCOMPARE(toggle->text(), QStringLiteral("Write Side Files"));
        QVERIFY(toggle->isCheckable());
        QVERIFY(toggle->isChecked());
        m_w->OpenThroughDialog({a});
        QVERIFY(m_w->Text("Text4").startsWith(a + QStringLiteral(": cannot write side file ")));
        QVERIFY(m_w->Text("Text4").endsWith(
            QStringLiteral("turn off \u201cWrite Side Files\u201d in the File menu")));

        toggle->trigger();
        QVERIFY(!toggle->isChecked());
        m_w->OpenThroughDialog({a});
        QCOMPARE(m_w->Text("Text4"), a);
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("3"));
        const QString b = KissCapture().Type1().WriteTo(dir, "b.kss");
        m_w->OpenThroughDialog({b});
        QVERIFY(!QFileInfo::exists(dir.filePath("b.bin")));

        // The next window starts with the choice made here.
        MainWindow next(m_program.path(), std::make_unique<ScriptedChooser>(),
                        std::make_unique<HeldKeys>());
        QVERIFY(!next.findChild<QAction*>(QStringLiteral("MenuFileSideFiles"))->isChecked());

        toggle->trigger();
        m_w->OpenThroughDialog({b});
        QVERIFY(QFileInfo::exists(dir.filePath("b.bin")));
    }

    // The dialog offers captures and every file, and opens where the last batch was.
    void dialogOpensInTheFolderOfTheLastBatch() {
        m_w->Trigger("MenuFileOpen");
        QCOMPARE(m_w->chooser->lastRequest.nameFilters,
                 (QStringList{"KISS Files (*.kss)", "All Files (*)"}));
        QCOMPARE(m_w->chooser->lastRequest.folder, QString());
        const QDir dir(m_captures->path());
        QVERIFY(dir.mkdir("pass"));
        const QString a = KissCapture().Type1().WriteTo(QDir(dir.filePath("pass")), "a.kss");
        m_w->OpenThroughDialog({a});
        m_w->Trigger("MenuFileOpen");
        QCOMPARE(m_w->chooser->lastRequest.folder, dir.filePath("pass"));
    }

    void debugListingShowsLinesAndCopies() {
        const QDir dir(m_captures->path());
        const QString a = KissCapture()
                              .Frame({0x00, 0x01})
                              .Frame(std::vector<std::uint8_t>(20, 0xAB))
                              .WriteTo(dir, "a.kss");
        m_w->window->OpenFiles({a});
        QVERIFY(m_w->window->WaitForBatch());
        auto* view = m_w->Find<QListView>("Text5");
        QCOMPARE(view->model()->rowCount(), 2);
        QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("002 | "));
        QCOMPARE(view->model()->index(1, 0).data().toString(), QStringLiteral("020 | AB AB AB "));
        QVERIFY(view->uniformItemSizes());
        QVERIFY(view->font().bold());
        QVERIFY(view->font().fixedPitch() || QFontInfo(view->font()).fixedPitch());

        view->selectAll();
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("002 | \n020 | AB AB AB "));
    }

    // A second open command while a batch runs is refused.
    void noSecondBatchWhileOneRuns() {
        const QDir dir(m_captures->path());
        const QString a = KissCapture().Type1({{kChannel5, 1}}).WriteTo(dir, "a.kss");
        const QString b = KissCapture().Type1({{kChannel5, 2}}).WriteTo(dir, "b.kss");
        auto* open = m_w->Find<QAction>("MenuFileOpen");
        bool enabledDuringBatch = true;
        QTimer::singleShot(0, this, [&] {
            enabledDuringBatch = open->isEnabled();
            open->trigger();  // given at the yield before a file
            m_w->window->OpenFiles({b});
            QVERIFY(m_w->window->WaitForBatch());
        });
        m_w->OpenThroughDialog({a});
        QVERIFY(!enabledDuringBatch);
        QCOMPARE(m_w->chooser->calls, 1);
        QCOMPARE(ListEntries(*m_w), QStringList{a});
        QVERIFY(open->isEnabled());
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("1"));
    }

    // "Exit" given at the yield before a file ends the batch there.
    void exitDuringABatchReadsNoFurtherFile() {
        const QDir dir(m_captures->path());
        const QString a = KissCapture().Type1({{kChannel5, 1}}).WriteTo(dir, "a.kss");
        const QString b = KissCapture().Type1({{kChannel5, 2}}).WriteTo(dir, "b.kss");
        QTimer::singleShot(0, this, [this] { m_w->Trigger("MenuFileExit"); });
        m_w->OpenThroughDialog({a, b});
        QVERIFY(!QFileInfo::exists(dir.filePath("a.bin")));
        QVERIFY(!QFileInfo::exists(dir.filePath("b.bin")));
        QCOMPARE(m_w->Text("Text1_5"), QString());
    }

    // The window manager's close box during a batch ends it as "Exit" does.
    void closeBoxDuringABatchReadsNoFurtherFile() {
        const QDir dir(m_captures->path());
        const QString a = KissCapture().Type1({{kChannel5, 1}}).WriteTo(dir, "a.kss");
        const QString b = KissCapture().Type1({{kChannel5, 2}}).WriteTo(dir, "b.kss");
        QTimer::singleShot(0, this, [this] { m_w->window->close(); });
        m_w->OpenThroughDialog({a, b});
        QVERIFY(!QFileInfo::exists(dir.filePath("a.bin")));
        QVERIFY(!QFileInfo::exists(dir.filePath("b.bin")));
    }

    void droppedFilesAreOpenedAsOneBatch() {
        const QDir dir(m_captures->path());
        const QString b = KissCapture().Type1({{kChannel5, 2}}).WriteTo(dir, "b.kss");
        const QString a = KissCapture().Type1({{kChannel5, 1}}).WriteTo(dir, "a.kss");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(m_w->window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_w->window.get(), &drop);
        QTRY_COMPARE(ListEntries(*m_w), (QStringList{a, b}));
        QVERIFY(m_w->window->WaitForBatch());
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#1 / 2"));
        QCOMPARE(m_w->Text("Text4"), b);
    }

  private:
    QTemporaryDir m_program;
    std::unique_ptr<QTemporaryDir> m_captures;
    std::unique_ptr<WindowUnderTest> m_w;
};

QTEST_MAIN(OpenCommandTest)
#include "open_command_test.moc"
