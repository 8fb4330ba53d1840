// Tests of the window program's command line.
#include "ui/window_arguments.h"

#include <QTest>
#include <string>
#include <vector>

using sorvane::ui::ParseWindowArguments;
using sorvane::ui::PictureKind;
using Args = std::vector<std::string>;

// Registers the vector type with Qt's metatype system so it can be a QTest data column and be
// fetched with QFETCH.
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
        // Plain arguments become captures in the order given.
        QTest::newRow("captures") << Args{"a.kss", "b.kss"} << false << false << false
                                  << Args{"a.kss", "b.kss"} << "";
        QTest::newRow("help") << Args{"--help"} << true << false << false << Args{} << "";
        QTest::newRow("short help") << Args{"-h"} << true << false << false << Args{} << "";
        QTest::newRow("version") << Args{"--version"} << false << true << false << Args{} << "";
        QTest::newRow("screenshot")
            << Args{"--screenshot", "a.kss"} << false << false << true << Args{"a.kss"} << "";
        // An unknown option does not hide --help: help is still set and the error is still
        // reported.
        QTest::newRow("help beside an unknown option")
            << Args{"--frobnicate", "--help"} << true << false << false << Args{}
            << "unknown option '--frobnicate'";
        // An unknown option is reported but does not stop the parse, so later captures are still
        // collected.
        QTest::newRow("unknown option") << Args{"-x", "a.kss"} << false << false << false
                                        << Args{"a.kss"} << "unknown option '-x'";
        // After "--", every argument is a capture, including "--help" and a lone "-".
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
        // An absent error becomes an empty string here, so it matches rows whose error column is
        // empty.
        QCOMPARE(QString::fromStdString(parsed.error.value_or("")), error);
    }

    // --picture=KIND:FILE names a known kind and a file; --listen=HOST:PORT is kept as given.
    void pictureAndListen_data() {
        // Each row is parsed together with the same --listen option and capture. This checks that
        // both survive whether or not the picture option is accepted.
        QTest::addColumn<QString>("arg");
        QTest::addColumn<int>("kind");  // -1: refused
        QTest::addColumn<QString>("path");
        QTest::newRow("window") << "--picture=window:a.png" << int(PictureKind::Window) << "a.png";
        QTest::newRow("trends") << "--picture=trends:/x/t.png" << int(PictureKind::Trends)
                                << "/x/t.png";
        // Only the first colon separates kind from file, so "status:c:d.png" gives the path
        // "c:d.png".
        QTest::newRow("colon in the path")
            << "--picture=status:c:d.png" << int(PictureKind::Status) << "c:d.png";
        QTest::newRow("station") << "--picture=station:s.png" << int(PictureKind::Station)
                                 << "s.png";
        QTest::newRow("alarms") << "--picture=alarms:a.png" << int(PictureKind::Alarms) << "a.png";
        QTest::newRow("unknown kind") << "--picture=menu:a.png" << -1 << "";
        // An empty file after the colon is refused, just as an unknown kind or a missing colon is.
        QTest::newRow("no file") << "--picture=window:" << -1 << "";
        QTest::newRow("no kind") << "--picture=a.png" << -1 << "";
    }
    void pictureAndListen() {
        QFETCH(QString, arg);
        QFETCH(int, kind);
        QFETCH(QString, path);
        const auto parsed =
            ParseWindowArguments({arg.toStdString(), "--listen=127.0.0.1:8001", "c.kss"});
        QCOMPARE(parsed.picture.has_value(), kind >= 0);
        if (kind >= 0) QCOMPARE(int(*parsed.picture), kind);
        // When the option is refused, the path stays empty.
        QCOMPARE(QString::fromStdString(parsed.picturePath), path);
        // The error is set exactly when the picture option is refused.
        QCOMPARE(parsed.error.has_value(), kind < 0);
        QCOMPARE(parsed.listen.value_or(""), std::string("127.0.0.1:8001"));
        QVERIFY(parsed.captures == std::vector<std::string>{"c.kss"});
    }
};

// The parser needs no widgets, so the test runs without an application object.
QTEST_APPLESS_MAIN(WindowArgumentsTest)
#include "window_arguments_test.moc"
