// Tests of the main window as it starts: controls, places, fonts, menus and
// the record view before any capture is opened.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ui/status_lights.h"
#include "ui/status_line.h"
#include "ui_test_support.h"

using namespace sorvane::ui;
using namespace sorvane::ui::test;

namespace {

// This is the window's Window colour at start. Empty value boxes show the same colour as their
// Base colour.
const QColor kStartBackground(240, 240, 240);
// Lamps are grey until a record is shown. After that they are red or green, as
// scrollingBeforeAnyCapture checks.
const QColor kGrey(224, 224, 224);
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);

// Reads the fill of lamp "Shape1_<light>"; for example, light 3 reads "Shape1_3". A missing lamp
// stops the program through Find.
QColor LampColour(const WindowUnderTest& w, int light) {
    return w.Find<Lamp>(Indexed("Shape1", light))->FillColor();
}

QColor BoxBackground(const WindowUnderTest& w, int channel) {
    return w.Find<QLineEdit>(Indexed("Text1", channel))->palette().color(QPalette::Base);
}

}  // namespace

// Each test gets a new window from init, and cleanup destroys it. All windows share one temporary
// program folder.
class WindowLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    // The default locale is fixed to C, so texts the window formats through the default locale
    // come out the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The window is shown and exposed before each test, so geometry checks and grabbed images
    // reflect a laid-out window.
    void init() {
        QVERIFY(m_folder.isValid());
        m_w = std::make_unique<WindowUnderTest>(m_folder.path());
        m_w->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w->window.get()));
    }
    // The window is destroyed before the next init builds a new one over cleared settings.
    void cleanup() { m_w.reset(); }

    void windowOpensAtItsSizeWithItsTitle() {
        auto* window = m_w->window.get();
        QCOMPARE(window->objectName(), QStringLiteral("Form1"));
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("SorvaneSat-1 HK Telemetry Decoder (Talmer)"));
        QCOMPARE(window->centralWidget()->size(), QSize(735, 679));
        // It may grow, never shrink below its default size.
        QCOMPARE(window->centralWidget()->minimumSize(), QSize(735, 679));
        // The maximum size must exceed the default size so that resizing and maximising can give
        // the window more room.
        QVERIFY(window->maximumWidth() > 735 && window->maximumHeight() > 679);
        QVERIFY(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(window->palette().color(QPalette::Window), kStartBackground);
    }

    // A larger window gives its room to the chart and the debug listing; the
    // value boxes and lamps stay where they are, the bottom row follows the
    // bottom edge, and back at the default size every control is where it was.
    void extraRoomGoesToTheChartAndTheListing() {
        // Worked numbers: growing the window by 200 x 160 makes the client 935 x 839. The chart
        // then moves down 80, grows 200 wider and 80 taller, and the plot, listing and status line
        // take the same extra width.
        auto* window = m_w->window.get();
        QWidget* client = window->centralWidget();
        // Places are mapped into window coordinates, so a control counts as fixed even if its
        // parent moves.
        const auto placeInWindow = [window](const QWidget* widget) {
            return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        };
        const QStringList fixed = {Indexed("Text1", 0),     Indexed("Text1", 39),
                                   Indexed("Text1", 40),    Indexed("Text1", 68),
                                   Indexed("Option1", 17),  Indexed("Shape1", 0),
                                   QStringLiteral("Label6")};
        QMap<QString, QRect> before;
        for (const QString& name : fixed) before[name] = placeInWindow(m_w->Find<QWidget>(name));
        // Records each descendant's geometry relative to its own parent, for the check after
        // shrinking back.
        QMap<QWidget*, QRect> defaults;
        for (QWidget* control : client->findChildren<QWidget*>())
            defaults[control] = control->geometry();
        auto* chart = m_w->Find<QWidget>(QStringLiteral("Frame1"));
        auto* plot = m_w->Find<QWidget>(QStringLiteral("MSChart1"));
        auto* listing = m_w->Find<QWidget>(QStringLiteral("Text5"));
        auto* scroll = m_w->Find<QWidget>(QStringLiteral("HScroll1"));
        const QRect chartBefore = chart->geometry();

        // The resize takes effect through events, so QTRY_COMPARE polls until the client reaches
        // its new size.
        window->resize(window->size() + QSize(200, 160));
        QTRY_COMPARE(client->size(), QSize(935, 839));
        for (const QString& name : fixed) {
            QCOMPARE(placeInWindow(m_w->Find<QWidget>(name)), before[name]);
        }
        // adjusted(0, 80, 200, 160) moves the top down 80 and the bottom down 160, so the chart
        // gains 80 in height and 200 in width.
        QCOMPARE(chart->geometry(), chartBefore.adjusted(0, 80, 200, 160));
        QCOMPARE(plot->size(), QSize(705 + 200, 289 + 80));
        QCOMPARE(m_w->Find<QWidget>(QStringLiteral("Check1"))->geometry(), QRect(888, 368, 25, 17));
        QCOMPARE(listing->size(), defaults[listing].size() + QSize(200, 80));
        QCOMPARE(scroll->geometry().bottomRight(),
                 defaults[scroll].bottomRight() + QPoint(200, 160));
        QCOMPARE(m_w->Find<QWidget>(QStringLiteral("Text4"))->width(), 505 + 200);
        // The rows kept right of the client area stay out of sight.
        QVERIFY(m_w->Find<QWidget>(Indexed("Option1", 16))->x() >= client->width());
        QVERIFY(m_w->Find<QWidget>(Indexed("Text1", 38))->x() >= client->width());

        // Back at 735 x 679, every recorded control must have exactly its starting geometry again.
        window->resize(window->size() - QSize(200, 160));
        QTRY_COMPARE(client->size(), QSize(735, 679));
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            QCOMPARE(it.key()->geometry(), it.value());
        }
    }

    // The value box keeps its window position, and the chart gains exactly what the client gained
    // over 735. For example, a client 1280 wide makes the chart 545 wider.
    void maximisedWindowFillsTheScreen() {
        auto* window = m_w->window.get();
        const QWidget* box = m_w->Find<QWidget>(Indexed("Text1", 0));
        const QPoint boxPlace = box->mapTo(window, QPoint(0, 0));
        const int chartWidth = m_w->Find<QWidget>(QStringLiteral("Frame1"))->width();
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY(window->centralWidget()->width() > 735);
        QCOMPARE(box->mapTo(window, QPoint(0, 0)), boxPlace);
        QCOMPARE(m_w->Find<QWidget>(QStringLiteral("Frame1"))->width(),
                 chartWidth + window->centralWidget()->width() - 735);
    }

    void tabsInOrder() {
        auto* tabs = m_w->Find<QTabWidget>(QStringLiteral("SSTab1"));
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("OBC / Temp"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("SAP / EPS"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("debug"));
        QCOMPARE(tabs->currentIndex(), 0);
    }

    // No menu is active before F10. F10 activates the first menu, "File", and Escape closes it
    // again so that no open menu is left behind for cleanup.
    void f10OpensTheMenuBar() {
        QMenuBar* bar = m_w->window->menuBar();
        QVERIFY(bar->activeAction() == nullptr);
        QTest::keyClick(m_w->window.get(), Qt::Key_F10);
        QVERIFY(bar->activeAction() != nullptr);
        QCOMPARE(bar->activeAction()->text(), QStringLiteral("File"));
        QTest::keyClick(bar, Qt::Key_Escape);
    }

    // An empty expected shortcut means the action has no key. "Info" has no submenu, so it is a
    // command in the menu bar itself.
    void menusWithLinuxShortcuts() {
        QMenuBar* bar = m_w->window->menuBar();
        QStringList texts;
        for (QAction* action : bar->actions()) texts << action->text();
        QCOMPARE(texts, (QStringList{"File", "TLM File", "Info", "Archive"}));
        QVERIFY(m_w->Find<QAction>(QStringLiteral("MnuInfo"))->menu() == nullptr);
        struct Item {
            const char* name;
            const char* text;
            const char* shortcut;
        };
        const Item items[] = {{"MenuFileOpen", "Open KISS File", "Ctrl+O"},
                              {"MenuFileExit", "Exit", "Ctrl+Q"},
                              {"WriteCSVFile", "Write CSV File", ""},
                              {"WriteTLMFile", "Write TLM File", ""},
                              {"MnuInfo", "Info", ""}};
        for (const Item& item : items) {
            auto* action = m_w->Find<QAction>(QString::fromLatin1(item.name));
            QCOMPARE(action->text(), QString::fromLatin1(item.text));
            QCOMPARE(action->shortcut().toString(), QString::fromLatin1(item.shortcut));
        }
    }

    // Places of channel rows, in pixels of their containers (twips / 15).
    void channelRowsOnTheirCells_data() {
        // Rows are not in channel order: channel 10 sits above channel 9. The three columns start
        // at 8, 240 and 472, 232 apart. Channels 16 and 38 sit directly on the client area rather
        // than in a frame.
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::newRow("0") << 0 << "Frame2" << 8 << 16;
        QTest::newRow("9 in row 5") << 9 << "Frame2" << 8 << 96;
        QTest::newRow("10 in row 3") << 10 << "Frame2" << 8 << 64;
        QTest::newRow("15 in row 4") << 15 << "Frame2" << 240 << 80;
        QTest::newRow("17") << 17 << "Frame2" << 472 << 96;
        QTest::newRow("39 closes row 12") << 39 << "Frame2" << 472 << 208;
        QTest::newRow("40") << 40 << "Frame4" << 8 << 16;
        QTest::newRow("68") << 68 << "Frame4" << 240 << 160;
        QTest::newRow("16 out of sight") << 16 << "ClientArea" << 792 << 400;
        QTest::newRow("38 out of sight") << 38 << "ClientArea" << 792 << 384;
    }
    // Every row has the same shape: a 129 x 17 selector, then a 49 x 19 value box 136 to the
    // right, then the unit 192 to the right. For channel 15 that puts the value at (376, 80) and
    // the unit at (432, 80).
    void channelRowsOnTheirCells() {
        QFETCH(int, channel);
        QFETCH(QString, container);
        QFETCH(int, left);
        QFETCH(int, top);
        auto* selector = m_w->Find<QRadioButton>(Indexed("Option1", channel));
        auto* value = m_w->Find<QLineEdit>(Indexed("Text1", channel));
        auto* unit = m_w->Find<QLabel>(Indexed("Label2", channel));
        QCOMPARE(selector->parentWidget()->objectName(), container);
        QCOMPARE(selector->geometry(), QRect(left, top, 129, 17));
        QCOMPARE(value->geometry(), QRect(left + 136, top, 49, 19));
        QCOMPARE(unit->geometry().topLeft(), QPoint(left + 192, top));
        // Only the units of channels 37 to 39 are wider, at 33 pixels instead of 25.
        QCOMPARE(unit->width(), channel >= 37 && channel <= 39 ? 33 : 25);
    }

    // Rows 16 and 38 exist with captions and grey text but lie wholly outside the client
    // rectangle, so they are never seen.
    void hiddenRowsOutsideTheClientAreaWithGreyText() {
        const QRect client = m_w->window->centralWidget()->rect();
        for (const int channel : {16, 38}) {
            auto* value = m_w->Find<QLineEdit>(Indexed("Text1", channel));
            QVERIFY(!client.intersects(value->geometry()));
            QVERIFY(!client.intersects(
                m_w->Find<QRadioButton>(Indexed("Option1", channel))->geometry()));
            QCOMPARE(value->palette().color(QPalette::Text), QColor(192, 192, 192));
            QVERIFY(!m_w->Text(Indexed("Option1", channel)).isEmpty());
        }
        QCOMPARE(m_w->Text(QStringLiteral("Label2_38")), QStringLiteral("deg/s"));
    }

    void startState() {
        QCOMPARE(m_w->Text(QStringLiteral("Option1_2")), QStringLiteral("HK Data Time "));
        QCOMPARE(m_w->Text(QStringLiteral("Label2_34")), QString::fromUtf8("m/s\u00B2"));
        QCOMPARE(m_w->Text(QStringLiteral("Label2_0")), QString());
        QCOMPARE(m_w->Text(QStringLiteral("Label5_11")),
                 QStringLiteral("Cutter deployable Membrane"));
        QCOMPARE(m_w->Text(QStringLiteral("Label5_4")), QStringLiteral("3V3 Bus"));
        // Channels run from 0 to 68 and lamps from 0 to 14. Every box starts empty and no selector
        // is checked.
        for (int channel = 0; channel < 69; ++channel) {
            QCOMPARE(m_w->Text(Indexed("Text1", channel)), QString());
            QCOMPARE(BoxBackground(*m_w, channel), kStartBackground);
            QVERIFY(!m_w->Find<QRadioButton>(Indexed("Option1", channel))->isChecked());
        }
        for (int light = 0; light < 15; ++light) QCOMPARE(LampColour(*m_w, light), kGrey);
        auto* scroll = m_w->Find<QScrollBar>(QStringLiteral("HScroll1"));
        // The scroll bar covers records 1 to 32767 and moves one record per step and per page.
        QCOMPARE(scroll->minimum(), 1);
        QCOMPARE(scroll->maximum(), 32767);
        QCOMPARE(scroll->value(), 1);
        QCOMPARE(scroll->singleStep(), 1);
        QCOMPARE(scroll->pageStep(), 1);
        QVERIFY(m_w->Find<QCheckBox>(QStringLiteral("Check1"))->isChecked());
        QCOMPARE(m_w->Find<QPushButton>(QStringLiteral("Command1"))->text(), QStringLiteral("S"));
        QVERIFY(m_w->Find<QLineEdit>(QStringLiteral("Text4"))->isReadOnly());
        QCOMPARE(m_w->Find<QLineEdit>(QStringLiteral("Text4"))->palette().color(QPalette::Text),
                 QColor(128, 128, 128));
        QVERIFY(m_w->Find<QLineEdit>(QStringLiteral("Text2"))->alignment() & Qt::AlignRight);
        QVERIFY(m_w->Find<QListWidget>(QStringLiteral("List3"))->isHidden());
        auto* canvas = m_w->Find<QLabel>(QStringLiteral("Picture2"));
        QVERIFY(canvas->isHidden());
        // The hidden canvas covers the whole client area.
        QCOMPARE(canvas->geometry(), m_w->window->centralWidget()->rect());
        QVERIFY(m_w->Find<QLabel>(QStringLiteral("Label3"))->font().bold());
        QCOMPARE(m_w->Find<QLabel>(QStringLiteral("Label6"))->parentWidget()->objectName(),
                 QStringLiteral("Frame2"));
    }

    // "Exit" closes the File menu after a separator; the items added to the
    // menu stand between the opening items and it.
    void exitClosesTheFileMenu() {
        // The opening items are checked by position and the closing ones from the end, so any
        // number of items may be added between them.
        const QList<QAction*> items = m_w->Find<QMenu>(QStringLiteral("MnuFile"))->actions();
        QVERIFY(items.size() >= 4);
        QCOMPARE(items[0]->objectName(), QStringLiteral("MenuFileOpen"));
        QCOMPARE(items[1]->objectName(), QStringLiteral("MenuFileOpenStream"));
        QCOMPARE(items.last()->objectName(), QStringLiteral("MenuFileExit"));
        QVERIFY(items[items.size() - 2]->isSeparator());
        QCOMPARE(items[items.size() - 3]->objectName(), QStringLiteral("MenuFileSideFiles"));
        // The bound size - 2 stops before the separator that precedes "Exit". No other separator
        // is allowed.
        for (int i = 0; i < items.size() - 2; ++i) QVERIFY(!items[i]->isSeparator());
    }

    // A status text longer than the line is drawn cut with "…"; the line and
    // its tooltip keep the whole text.
    void longStatusIsCutWithAnEllipsis() {
        // text() keeps the full status; ShownText() is what is actually drawn.
        auto* line = m_w->Find<StatusLine>(QStringLiteral("Text4"));
        const QString shortText = QStringLiteral("a.kss");
        m_w->window->ShowStatus(shortText);
        QCOMPARE(line->ShownText(), shortText);
        QCOMPARE(line->toolTip(), shortText);
        const QString longText = QStringLiteral("/a/folder/") + QString(200, QLatin1Char('x')) +
                                 QStringLiteral(".kss: the end of the text");
        m_w->window->ShowStatus(longText);
        QCOMPARE(line->text(), longText);
        QCOMPARE(line->toolTip(), longText);
        const QString shown = line->ShownText();
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Dropping the ellipsis must leave a prefix of the full text, so the text is cut at its
        // end, not its start.
        QVERIFY(longText.startsWith(shown.chopped(1)));
        QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width());
        // What is drawn ends before the line's right edge, where the whole
        // text drawn from its start would reach it.
        const QImage drawn = line->grab().toImage();
        const QColor background = line->palette().color(QPalette::Base);
        // inkedRight becomes the rightmost column holding any pixel that differs from the Base
        // colour.
        int inkedRight = -1;
        for (int x = 0; x < drawn.width(); ++x) {
            for (int y = 0; y < drawn.height(); ++y) {
                if (drawn.pixelColor(x, y) != background) inkedRight = x;
            }
        }
        // Ink past the middle shows that the cut text still fills most of the line rather than
        // stopping short.
        QVERIFY(inkedRight > drawn.width() / 2);
        QVERIFY(inkedRight < drawn.width() - 2);
    }

    // The focus frame is hidden until the scroll bar has focus. The window has to be active before
    // focus can move to the scroll bar.
    void tooltipsAndTheScrollBarsFocusFrame() {
        QVERIFY(!m_w->Find<QCheckBox>(QStringLiteral("Check1"))->toolTip().isEmpty());
        auto* scroll = m_w->Find<QScrollBar>(QStringLiteral("HScroll1"));
        QVERIFY(!scroll->toolTip().isEmpty());
        auto* frame = m_w->Find<QWidget>(QStringLiteral("HScroll1Focus"));
        const QImage unfocused = scroll->grab().toImage();
        QVERIFY(frame->isHidden());
        m_w->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w->window.get()));
        scroll->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(scroll->hasFocus());
        QVERIFY(frame->isVisible());
        QCOMPARE(frame->geometry(), scroll->rect());
        const QImage focused = scroll->grab().toImage();
        QVERIFY(focused != unfocused);
        // A pixel on the left edge, halfway down, must be in the Highlight colour while the frame
        // shows.
        QCOMPARE(focused.pixelColor(0, scroll->height() / 2),
                 scroll->palette().color(QPalette::Highlight));
        // Moving focus to another control must hide the frame again.
        m_w->Find<QCheckBox>(QStringLiteral("Check1"))->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(frame->isHidden());
    }

    // Fails when no installed font can draw the captions.
    void captionsAreDrawn() {
        // The caption is rendered onto white, and pixels with a grey level below 128 are counted
        // as ink.
        auto* label = m_w->Find<QLabel>(QStringLiteral("Label5_0"));
        QImage image(label->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        label->render(&image);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) inked += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
        QVERIFY2(inked > 10, "the caption left no dark pixels");
    }

    // Before any capture: channel 0 selected, table 1 without a count.
    void scrollingBeforeAnyCapture() {
        // With no capture loaded, record 5 shows "#5 / " without a count. Lamps 0 to 3 are red and
        // the rest green.
        auto* scroll = m_w->Find<QScrollBar>(QStringLiteral("HScroll1"));
        scroll->setValue(5);
        QCOMPARE(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#5 / "));
        QCOMPARE(m_w->Text(QStringLiteral("Text1_0")), QStringLiteral("0x0"));
        QCOMPARE(m_w->Text(QStringLiteral("Text1_41")), QStringLiteral("0x0"));
        QCOMPARE(m_w->Text(QStringLiteral("Text1_2")), QStringLiteral("0"));
        QCOMPARE(m_w->Text(QStringLiteral("Text1_11")), QStringLiteral("NO"));
        QCOMPARE(m_w->Text(QStringLiteral("Text1_16")), QStringLiteral("0.00"));
        QCOMPARE(m_w->Text(QStringLiteral("Label10")), QStringLiteral("RX Timestamp: "));
        QCOMPARE(m_w->Text(QStringLiteral("Label3")), QString());
        for (int light = 0; light < 15; ++light) {
            QCOMPARE(LampColour(*m_w, light), light <= 3 ? kRed : kGreen);
        }

        // Beyond the tables: texts stay, the yes/no tests and the lamps count as passed.
        scroll->setValue(2000);
        QCOMPARE(m_w->Text(QStringLiteral("Text2")), QStringLiteral("#2000 / "));
        QCOMPARE(m_w->Text(QStringLiteral("Text1_0")), QStringLiteral("0x0"));
        QCOMPARE(m_w->Text(QStringLiteral("Text1_11")), QStringLiteral("YES"));
        for (int light = 0; light < 15; ++light) {
            QCOMPARE(LampColour(*m_w, light), light <= 3 ? kGreen : kRed);
        }
    }

    // The scroll still fills the boxes while the second tab is open. Label6 sits on the first
    // page, so it is hidden; Label3 and the chart frame stay visible because they lie outside the
    // pages.
    void tabsSwitchOnlyThePage() {
        auto* tabs = m_w->Find<QTabWidget>(QStringLiteral("SSTab1"));
        tabs->setCurrentIndex(1);
        m_w->Find<QScrollBar>(QStringLiteral("HScroll1"))->setValue(3);
        QCOMPARE(m_w->Text(QStringLiteral("Text1_5")), QStringLiteral("0"));
        QVERIFY(!m_w->Find<QLabel>(QStringLiteral("Label6"))->isVisible());
        QVERIFY(m_w->Find<QLabel>(QStringLiteral("Label3"))->isVisible());
        QVERIFY(m_w->Find<QGroupBox>(QStringLiteral("Frame1"))->isVisible());
    }

  private:
    // Created once for the test object, so every test's window uses the same folder.
    QTemporaryDir m_folder;
    std::unique_ptr<WindowUnderTest> m_w;
};

// Widgets need an application object, so the full Qt main is used here.
QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
