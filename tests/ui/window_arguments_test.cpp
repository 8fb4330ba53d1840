// Tests of the window program's command line.
#include "ui/window_arguments.h"

#include <QTest>
#include <string>
#include <vector>

using sorvane::ui::ParseWindowArguments;
using Args = std::vector<std::string>;

Q_DECLARE_METATYPE(Args)

class WindowArgumentsTest : public QObject {
    Q_OBJECT

  private slots:
    void parse_data() {
        QTest::addColumn<Args>("args");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::addColumn<bool>("screenshot");
        QTest::addColumn<Args>("captures");
        QTest::addColumn<QString>("error");  // empty: none
        QTest::newRow("captures") << Args{"a.kss", "b.kss"} << false << false << false
                                  << Args{"a.kss", "b.kss"} << "";
        QTest::newRow("help") << Args{"--help"} << true << false << false << Args{} << "";
        QTest::newRow("short help") << Args{"-h"} << true << false << false << Args{} << "";
        QTest::newRow("version") << Args{"--version"} << false << true << false << Args{} << "";
        QTest::newRow("screenshot")
            << Args{"--screenshot", "a.kss"} << false << false << true << Args{"a.kss"} << "";
        QTest::newRow("help beside an unknown option")
            << Args{"--frobnicate", "--help"} << true << false << false << Args{}
            << "unknown option '--frobnicate'";
        QTest::newRow("unknown option") << Args{"-x", "a.kss"} << false << false << false
                                        << Args{"a.kss"} << "unknown option '-x'";
        QTest::newRow("after --") << Args{"--", "--help", "-"} << false << false << false
                                  << Args{"--help", "-"} << "";
    }
    void parse() {
        QFETCH(Args, args);
        QFETCH(bool, help);
        QFETCH(bool, version);
        QFETCH(bool, screenshot);
        QFETCH(Args, captures);
        QFETCH(QString, error);

        const auto parsed = ParseWindowArguments(args);

        QCOMPARE(parsed.help, help);
        QCOMPARE(parsed.version, version);
        QCOMPARE(parsed.screenshot, screenshot);
        QVERIFY(parsed.captures == captures);
        QCOMPARE(QString::fromStdString(parsed.error.value_or("")), error);
    }
};

QTEST_APPLESS_MAIN(WindowArgumentsTest)
#include "window_arguments_test.moc"
