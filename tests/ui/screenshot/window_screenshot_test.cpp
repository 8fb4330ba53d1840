// The "S" button of the main window, end to end: the window with a capture
// loaded, the screenshot command and the real converter beside the test program.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "ui_test_support.h"

using namespace sorvane::ui::test;

namespace {

const QRgb kBackground = qRgb(240, 240, 240);

/// Where `widget` stands inside `area`.
QRect RectIn(const QWidget* widget, const QWidget* area) {
    return QRect(widget->mapTo(area, QPoint(0, 0)), widget->size());
}

/// True when the picture, after the converter, matches `reference` inside
/// `rect`: the background transparent, every other pixel opaque and near.
bool MatchesReference(const QImage& png, const QImage& reference, const QRect& rect) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb want = reference.pixel(x, y);
            const QRgb got = png.pixel(x, y);
            if (qRgb(qRed(want), qGreen(want), qBlue(want)) == kBackground) {
                if (qAlpha(got) != 0) return false;
            } else if (qAlpha(got) != 255 || std::abs(qRed(got) - qRed(want)) > 24 ||
                       std::abs(qGreen(got) - qGreen(want)) > 24 ||
                       std::abs(qBlue(got) - qBlue(want)) > 24) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

class WindowScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void buttonWritesPngOfTheClientAreaWithoutTheControls() {
        QTemporaryDir program;
        const QString capture = KissCapture()
                                    .Timestamp("2019/01/22 08:05:00")
                                    .Type1()
                                    .WriteTo(QDir(program.path()), "pass 1.kss");
        WindowUnderTest w(program.path());
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w.window->OpenFiles({capture});
        QVERIFY(w.window->WaitForBatch());
        auto* client = w.Find<QWidget>(QStringLiteral("ClientArea"));
        auto* check1 = w.Find<QCheckBox>(QStringLiteral("Check1"));
        auto* command1 = w.Find<QPushButton>(QStringLiteral("Command1"));
        const QRect check1Rect = RectIn(check1, client);
        const QRect command1Rect = RectIn(command1, client);
        // What the client area shows before the click, without the two
        // controls and with them.
        const QImage withControls = client->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        check1->hide();
        command1->hide();
        const QImage reference = client->grab().toImage();
        check1->show();
        command1->show();

        QTest::mouseClick(command1, Qt::LeftButton);

        const QString png = program.filePath(QStringLiteral("pass 1.png"));
        QCOMPARE(w.Find<QLineEdit>(QStringLiteral("Text4"))->text(),
                 png + QStringLiteral(" converted and saved"));
        QVERIFY(check1->isVisible());
        QVERIFY(command1->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(program.filePath("pass 1.bmp")), 20000);
        const QImage picture(png, "PNG");
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), client->size());
        QCOMPARE(picture.format(), QImage::Format_Indexed8);

        QVERIFY(!MatchesReference(withControls, reference, check1Rect));
        QVERIFY(!MatchesReference(withControls, reference, command1Rect));
        QVERIFY(MatchesReference(picture, reference, check1Rect));
        QVERIFY(MatchesReference(picture, reference, command1Rect));
        // The status line as it was before the command.
        QVERIFY(MatchesReference(picture, reference, RectIn(w.Find<QWidget>("Text4"), client)));
    }
};

QTEST_MAIN(WindowScreenshotTest)
#include "window_screenshot_test.moc"
