// Tests of the channel selection (chart frame caption, value-box colours, the
// scroll range, single and pair charts) and of the two exports.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include "ui/charts/chart_panel.h"
#include "ui/ui_fonts.h"
#include "ui_test_support.h"

using namespace sorvane::ui;
using namespace sorvane::ui::test;

namespace {

constexpr int kChannel5 = 33;  // "Battery Status", one byte of a type-1 frame
const QColor kWhite(255, 255, 255);
const QColor kStartBackground(240, 240, 240);

}  // namespace

class SelectionExportTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init() {
        m_captures = std::make_unique<QTemporaryDir>();
        QVERIFY(m_captures->isValid());
        m_w = std::make_unique<WindowUnderTest>(m_program.path());
        m_w->window->show();
        const QDir dir(m_captures->path());
        m_capture = KissCapture()
                        .Timestamp("2019/01/22 10:00:01")
                        .Type1({{kChannel5, 41}})
                        .Type1({{kChannel5, 42}})
                        .HkFrame(2)
                        .WriteTo(dir, "pass.kss");
    }
    void cleanup() {
        m_w.reset();
        m_captures.reset();
    }

    void captionOfTheChartFrame_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("title");
        QTest::newRow("with unit") << 3 << QStringLiteral("Battery Volt (V)");
        QTest::newRow("trailing blank, no unit") << 2 << QStringLiteral("HK Data Time ");
        QTest::newRow("no unit") << 0 << QStringLiteral("Last Exec ID");
        QTest::newRow("superscript unit") << 34 << QString::fromUtf8("Acceleration X (m/s\u00B2)");
    }
    void captionOfTheChartFrame() {
        QFETCH(int, channel);
        QFETCH(QString, title);
        m_w->Find<QRadioButton>(Indexed("Option1", channel))->click();
        QCOMPARE(m_w->Find<QGroupBox>("Frame1")->title(), title);
        QCOMPARE(m_w->window->State().navigation.SelectedChannel(), channel);
    }

    void selectionWhitensTheOtherBoxesAndSetsTheRange() {
        m_w->window->OpenFiles({m_capture});
        QVERIFY(m_w->window->WaitForBatch());
        // After the file, channel 5 is selected: every other box is white.
        for (int channel = 0; channel < 69; ++channel) {
            const QColor colour =
                m_w->Find<QLineEdit>(Indexed("Text1", channel))->palette().color(QPalette::Base);
            QCOMPARE(colour, channel == 5 ? kStartBackground : kWhite);
        }
        QCOMPARE(m_w->Find<QScrollBar>("HScroll1")->value(), 1);
        m_w->Find<QScrollBar>("HScroll1")->setValue(2);
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("42"));

        // Group 2 has one record: the bar follows to 1 and the view shows it.
        m_w->Find<QRadioButton>("Option1_17")->click();
        QCOMPARE(m_w->Find<QScrollBar>("HScroll1")->maximum(), 1);
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#1 / 1"));
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("41"));
        QCOMPARE(m_w->Find<QLineEdit>("Text1_5")->palette().color(QPalette::Base), kWhite);
        int checked = 0;
        for (int channel = 0; channel < 69; ++channel) {
            checked += m_w->Find<QRadioButton>(Indexed("Option1", channel))->isChecked() ? 1 : 0;
        }
        QCOMPARE(checked, 1);

        // Group 4 has no record: the bar stands at 0 and the texts stay.
        m_w->Find<QRadioButton>("Option1_60")->click();
        QCOMPARE(m_w->Find<QScrollBar>("HScroll1")->maximum(), 0);
        QCOMPARE(m_w->Find<QScrollBar>("HScroll1")->value(), 0);
        QCOMPARE(m_w->Text("Text2"), QStringLiteral("#0 / 0"));
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("41"));
    }

    void singleAndPairCharts() {
        m_w->window->OpenFiles({m_capture});
        QVERIFY(m_w->window->WaitForBatch());
        auto* chart = m_w->Find<ChartPanel>("Frame1");
        QCOMPARE(chart->SeriesNames(), QStringList{"Battery Status"});
        QCOMPARE(chart->RowCount(), 2);

        m_w->keys->held = true;
        m_w->Find<QRadioButton>("Option1_4")->click();
        QCOMPARE(chart->SeriesNames(), (QStringList{"HK Data Time ", "Battery Curr"}));
        QCOMPARE(chart->RowCount(), 1);  // the pair chart takes the rows of table 2

        // Channel 10 has no pair: the chart stays, the rest of the selection runs.
        m_w->Find<QRadioButton>("Option1_10")->click();
        QCOMPARE(chart->SeriesNames(), (QStringList{"HK Data Time ", "Battery Curr"}));
        QCOMPARE(m_w->Find<QGroupBox>("Frame1")->title(), QStringLiteral("SAP Current (mA)"));

        // "B" draws the selected channel alone.
        m_w->keys->held = false;
        m_w->Find<QCheckBox>("Check1")->click();
        QCOMPARE(chart->SeriesNames(), QStringList{"SAP Current"});
        m_w->Find<QRadioButton>("Option1_3")->click();
        QCOMPARE(chart->SeriesNames(), QStringList{"Battery Volt"});
    }

    void exportsBeforeAnyCapture() {
        for (const char* action : {"WriteCSVFile", "WriteTLMFile"}) {
            m_w->Trigger(QString::fromLatin1(action));
            QCOMPARE(m_w->Text("Text4"), QStringLiteral("no input file"));
        }
        QCOMPARE(QDir(m_program.path()).entryList(QDir::Files), QStringList());
    }

    void exportsWriteBesideTheCapture() {
        m_w->window->OpenFiles({m_capture});
        QVERIFY(m_w->window->WaitForBatch());
        m_w->Find<QScrollBar>("HScroll1")->setValue(2);
        const QDir dir(m_captures->path());

        m_w->Trigger("WriteCSVFile");
        const QString csv = dir.filePath("pass.csv");
        QCOMPARE(m_w->Text("Text4"), csv + QStringLiteral(" has been written"));
        const QList<QByteArray> lines = FileContent(csv).split('\n');
        QCOMPARE(lines.size(), 4);  // header, two records, nothing after the last line end
        QVERIFY(lines[0].startsWith("time;Last Exec ID;OBC Cmd Status;HK Data Time ;"));
        const QList<QByteArray> fields = lines[2].split(';');
        QCOMPARE(fields.size(), 71);  // time, 69 channels, the rest after the last ";"
        QCOMPARE(fields[0], QByteArray("2019/01/22 10:00:01"));
        QCOMPARE(fields[6], QByteArray("42"));  // channel 5

        m_w->Trigger("WriteTLMFile");
        const QString tlm = dir.filePath("pass.tlm");
        QCOMPARE(m_w->Text("Text4"), tlm + QStringLiteral(" has been written"));
        const QByteArray report = FileContent(tlm);
        QVERIFY(report.contains("Battery Status    : 42 \r\n"));
        QVERIFY(report.contains("Battery Volt      : 0.00 V\r\n"));
        QCOMPARE(report.count("\r\n"), 72);
    }

    // The output path is taken by a folder: the failure is reported, never success.
    void failedExportSaysSo() {
        m_w->window->OpenFiles({m_capture});
        QVERIFY(m_w->window->WaitForBatch());
        const QDir dir(m_captures->path());
        QVERIFY(dir.mkdir("pass.csv"));
        QVERIFY(dir.mkdir("pass.tlm"));
        for (const char* action : {"WriteCSVFile", "WriteTLMFile"}) {
            m_w->Trigger(QString::fromLatin1(action));
            const QString status = m_w->Text("Text4");
            QVERIFY2(status.contains(QStringLiteral("could not be written")), qPrintable(status));
            QVERIFY(!status.contains(QStringLiteral("has been written")));
        }
    }

    // The record scroll bar takes the keyboard: arrows step a record,
    // PageUp/PageDown ten, Home/End go to the ends; the view follows.
    void keyboardStepsThroughTheRecords() {
        KissCapture capture;
        for (int i = 1; i <= 25; ++i) capture.Type1({{kChannel5, static_cast<std::uint8_t>(i)}});
        m_w->window->OpenFiles({capture.WriteTo(QDir(m_captures->path()), "steps.kss")});
        QVERIFY(m_w->window->WaitForBatch());
        auto* scroll = m_w->Find<QScrollBar>("HScroll1");
        QVERIFY(scroll->focusPolicy() & Qt::TabFocus);
        QVERIFY(scroll->focusPolicy() & Qt::ClickFocus);
        struct Step {
            Qt::Key key;
            int value;
        };
        const Step steps[] = {{Qt::Key_Right, 2},    {Qt::Key_PageDown, 12}, {Qt::Key_PageDown, 22},
                              {Qt::Key_PageDown, 25}, {Qt::Key_Left, 24},     {Qt::Key_PageUp, 14},
                              {Qt::Key_Home, 1},      {Qt::Key_Left, 1},      {Qt::Key_End, 25}};
        for (const Step& step : steps) {
            QTest::keyClick(scroll, step.key);
            QCOMPARE(scroll->value(), step.value);
            QCOMPARE(m_w->Text("Text2"), QStringLiteral("#%1 / 25").arg(step.value));
            QCOMPARE(m_w->Text("Text1_5"), QString::number(step.value));
        }
    }

    // A six-digit count stays whole in the position text.
    void longPositionTextIsShownWhole() {
        KissCapture capture;
        for (int i = 0; i < 120941; ++i) capture.Type1();
        m_w->window->OpenFiles({capture.WriteTo(QDir(m_captures->path()), "long.kss")});
        QVERIFY(m_w->window->WaitForBatch());
        auto* position = m_w->Find<QLineEdit>("Text2");
        QCOMPARE(position->text(), QStringLiteral("#1 / 120941"));
        const int needed = QFontMetrics(position->font()).horizontalAdvance(position->text());
        QVERIFY2(needed <= position->contentsRect().width() - kTextBoxRoom,
                 qPrintable(QString::number(needed)));
    }

  private:
    QTemporaryDir m_program;
    std::unique_ptr<QTemporaryDir> m_captures;
    std::unique_ptr<WindowUnderTest> m_w;
    QString m_capture;
};

QTEST_MAIN(SelectionExportTest)
#include "selection_export_test.moc"
