// Tests of the screenshot command on a small window laid out like the main
// window's bottom row and chart switch (offscreen platform).
#include "ui/screenshot/screenshot_command.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>

#include "settings/screenshot_naming.h"

using sorvane::ui::DesktopScreenshotHost;
using sorvane::ui::ScreenshotCommand;

namespace {

/// What the command asks of its outside world, recorded; the converter is
/// "found" as the test says, or the real one is started.
struct HostLog {
    // What RecordingHost::StartConverter reports when realConverter is false; setting it to false
    // makes Run end with ConverterMissing and the "Error: nconvert not found" message.
    bool converterFound = true;
    // When true, StartConverter hands the arguments to the DesktopScreenshotHost base, so the
    // converter found on disk really runs; only defaultStarterRunsTheRealConverter sets it.
    bool realConverter = false;
    // One argument list per StartConverter call, in order; two clicks that both reach the
    // converter leave two entries.
    QList<QStringList> starts;
    // Each message is kept as "title: text", e.g. "Error: nconvert not found", so one string
    // comparison checks both parts.
    QStringList messages;
};

// Records every request in a HostLog instead of acting on the desktop, so no modal box blocks a
// test and the converter arguments can be compared.
class RecordingHost : public DesktopScreenshotHost {
  public:
    explicit RecordingHost(HostLog& log) : m_log(log) {}
    // The call is logged before either branch, so a real start is recorded too.
    bool StartConverter(const QStringList& arguments) override {
        m_log.starts.push_back(arguments);
        if (m_log.realConverter) return DesktopScreenshotHost::StartConverter(arguments);
        return m_log.converterFound;
    }
    // The parent widget is ignored; only title and text are kept.
    void ShowMessage(QWidget*, const QString& title, const QString& text) override {
        m_log.messages.push_back(title + QStringLiteral(": ") + text);
    }

  private:
    // A reference, so the test reads what the command asked for through TestWindow::host after Run
    // returns.
    HostLog& m_log;
};

/// The desktop's message box, with a converter that is never found.
class NoConverterHost : public DesktopScreenshotHost {
  public:
    // Keeps the base ShowMessage, so the real QMessageBox opens; defaultMessageBox closes it with
    // a polling timer.
    bool StartConverter(const QStringList&) override { return false; }
};

// AllBackground compares pixels against this colour, and ExpectedArguments passes the same 240,
// 240, 240 to ConverterArguments.
const QColor kBackground(240, 240, 240);
// Places of the controls at 15 twips per pixel, as on the main window.
const QRect kCheck1Rect(688, 288, 25, 17);
// The button sits at the left end of the bottom row, just before the status line at x 48.
const QRect kCommand1Rect(8, 648, 33, 21);
const QRect kText4Rect(48, 648, 505, 19);
// Its centre pixel (319, 119) tells which drawing a saved file holds: red after construction, blue
// after setMarkerColour(Qt::blue).
const QRect kMarkerRect(300, 100, 40, 40);

/// A 735 x 679 window with the chart switch "B", the button "S", the status
/// line and a coloured marker, wired to a screenshot command.
class TestWindow {
  public:
    // The window palette with auto-filled background makes every pixel outside the controls
    // exactly kBackground, which AllBackground relies on.
    TestWindow() {
        window.resize(735, 679);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kBackground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);

        check1 = new QCheckBox(QStringLiteral("B"), &window);
        check1->setObjectName(QStringLiteral("Check1"));
        // Checked, so the box draws a mark and the grab before the click differs from plain
        // background there.
        check1->setChecked(true);
        check1->setGeometry(kCheck1Rect);
        command1 = new QPushButton(QStringLiteral("S"), &window);
        command1->setObjectName(QStringLiteral("Command1"));
        command1->setGeometry(kCommand1Rect);
        text4 = new QLineEdit(&window);
        text4->setObjectName(QStringLiteral("Text4"));
        text4->setReadOnly(true);
        text4->setFrame(false);
        text4->setGeometry(kText4Rect);
        marker = new QWidget(&window);
        marker->setGeometry(kMarkerRect);
        marker->setAutoFillBackground(true);
        setMarkerColour(Qt::red);

        // The command gets the window to grab, the two controls it must leave out, a status sink
        // that both records and shows the text, and a RecordingHost writing into host.
        command = std::make_unique<ScreenshotCommand>(
            &window, check1, command1,
            [this](const QString& text) {
                // Recording each status keeps their order, e.g. "<bmp> saved" followed by "<png>
                // converted and saved".
                statuses.push_back(text);
                text4->setText(text);
            },
            std::make_unique<RecordingHost>(host));
        // Each click replaces outcome with Run's result, so a test reads the last click's outcome.
        QObject::connect(command1, &QPushButton::clicked, &window,
                         [this] { outcome = command->Run(inputPath, imagePath); });
    }

    void setMarkerColour(const QColor& colour) {
        QPalette palette = marker->palette();
        palette.setColor(QPalette::Window, colour);
        marker->setPalette(palette);
    }

    // False when the window is not exposed within QTest's default wait.
    bool showAndWait() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    void click() { QTest::mouseClick(command1, Qt::LeftButton); }

    QWidget window;
    QCheckBox* check1 = nullptr;
    QPushButton* command1 = nullptr;
    QLineEdit* text4 = nullptr;
    QWidget* marker = nullptr;
    std::unique_ptr<ScreenshotCommand> command;

    // The stem "capture" names the outputs capture.bmp and capture.png inside imagePath.
    std::filesystem::path inputPath = "/caps/capture.kss";
    // The folder is used as a prefix: tests add the trailing "/" themselves, and
    // unwritableFolder's "missing/" gives "<dir>/missing/capture.bmp could not be written".
    std::string imagePath;
    HostLog host;
    QStringList statuses;
    // Stays Busy until the first click stores a real outcome.
    ScreenshotCommand::Outcome outcome = ScreenshotCommand::Outcome::Busy;
};

/// True when every pixel of `image` inside `rect` has the background colour.
bool AllBackground(const QImage& image, const QRect& rect) {
    // Bounds are inclusive because QRect::bottom() is top + height - 1: kCheck1Rect covers x
    // 688..712 and y 288..304.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // Only RGB is compared; alpha does not matter.
            if (image.pixelColor(x, y).rgb() != kBackground.rgb()) return false;
        }
    }
    return true;
}

// Hidden entries are included and the list is sorted by name, so leftover temporary files show up
// and list comparisons are stable.
QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Builds the expected converter arguments from the settings helper, using the bitmap's file-system
// encoding and the background colour.
QStringList ExpectedArguments(const QString& bitmap) {
    QStringList arguments;
    for (const std::string& argument : sorvane::settings::ConverterArguments(
             QFile::encodeName(bitmap).toStdString(), {240, 240, 240})) {
        arguments.push_back(QString::fromStdString(argument));
    }
    return arguments;
}

}  // namespace

class ScreenshotCommandTest : public QObject {
    Q_OBJECT

  private slots:
    void clickSavesTheWindowWithoutCheck1AndCommand1();
    void secondClickReplacesTheBitmap();
    void linkAtTheBitmapPathIsReplacedNotWrittenThrough();
    void missingConverterShowsTheMessageAndKeepsSaved();
    void defaultMessageBox();
    void unwritableFolder_data();
    void unwritableFolder();
    void noInputFileSavesNothing();
    void clickDuringPendingEventsIsIgnored();
    void FindConverter();
    void defaultStarterRunsTheRealConverter();
};

void ScreenshotCommandTest::clickSavesTheWindowWithoutCheck1AndCommand1() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestWindow test;
    test.imagePath = (dir.path() + QStringLiteral("/")).toStdString();
    test.text4->setText(QStringLiteral("/caps/capture.kss"));
    QVERIFY(test.showAndWait());
    // The controls do draw something where they stand, so their absence shows.
    const QImage before = test.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!AllBackground(before, kCheck1Rect));
    QVERIFY(!AllBackground(before, kCommand1Rect));

    test.click();

    const QString bitmap = dir.filePath(QStringLiteral("capture.bmp"));
    const QString png = dir.filePath(QStringLiteral("capture.png"));
    // With the recording host, Converting follows from StartConverter returning converterFound,
    // which is true here.
    QCOMPARE(test.outcome, ScreenshotCommand::Outcome::Converting);
    QCOMPARE(test.statuses, QStringList({bitmap + QStringLiteral(" saved"),
                                         png + QStringLiteral(" converted and saved")}));
    QCOMPARE(test.text4->text(), png + QStringLiteral(" converted and saved"));
    // Exactly one start, with the arguments derived from the bitmap path.
    QCOMPARE(test.host.starts, QList<QStringList>{ExpectedArguments(bitmap)});
    QVERIFY(test.host.messages.isEmpty());
    // Both controls are visible again once Run returns.
    QVERIFY(test.check1->isVisible());
    QVERIFY(test.command1->isVisible());

    const QImage saved(bitmap, "BMP");
    QVERIFY(!saved.isNull());
    // The bitmap is the whole 735 x 679 window.
    QCOMPARE(saved.size(), test.window.size());
    QVERIFY(AllBackground(saved, kCheck1Rect));
    QVERIFY(AllBackground(saved, kCommand1Rect));
    QCOMPARE(saved.pixelColor(kMarkerRect.center()), QColor(Qt::red));
    // A control-free corner checks that the background itself survives the save unchanged.
    QVERIFY(AllBackground(saved, QRect(0, 0, 200, 50)));
    // The status line shows what it held before, as it was (not selected by
    // the focus leaving the hidden button).
    QCOMPARE(saved.copy(kText4Rect), before.copy(kText4Rect));
    // Focus is still on the button, which is why the status line shows no selection.
    QVERIFY(test.command1->hasFocus());
    QVERIFY(!test.text4->hasSelectedText());
}

void ScreenshotCommandTest::secondClickReplacesTheBitmap() {
    QTemporaryDir dir;
    TestWindow test;
    test.imagePath = (dir.path() + QStringLiteral("/")).toStdString();
    QVERIFY(test.showAndWait());
    const QString bitmap = dir.filePath(QStringLiteral("capture.bmp"));

    test.click();
    QCOMPARE(QImage(bitmap).pixelColor(kMarkerRect.center()), QColor(Qt::red));
    test.setMarkerColour(Qt::blue);
    test.click();

    QCOMPARE(QImage(bitmap).pixelColor(kMarkerRect.center()), QColor(Qt::blue));
    // Only the bitmap exists: the second save replaced it without leaving another file, and the
    // recording host never creates the PNG.
    QCOMPARE(FolderEntries(dir.path()), QStringList{QStringLiteral("capture.bmp")});
    // Two statuses per click, "saved" then "converted and saved".
    QCOMPARE(test.statuses.size(), 4);
    QCOMPARE(test.host.starts.size(), 2);
}

void ScreenshotCommandTest::linkAtTheBitmapPathIsReplacedNotWrittenThrough() {
    // Two passes: a link to an existing file, then a dangling link whose target must not come into
    // being.
    for (const char* target : {"victim.dat", "nothing.dat"}) {
        QTemporaryDir dir;
        TestWindow test;
        test.imagePath = (dir.path() + QStringLiteral("/")).toStdString();
        QVERIFY(test.showAndWait());
        QFile victim(dir.filePath(QStringLiteral("victim.dat")));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
        victim.close();
        const QString bitmap = dir.filePath(QStringLiteral("capture.bmp"));
        // The relative target resolves inside dir, next to the bitmap path.
        QVERIFY(QFile::link(QString::fromLatin1(target), bitmap));

        test.click();

        QCOMPARE(test.outcome, ScreenshotCommand::Outcome::Converting);
        // The bitmap path is now a regular file, not the link.
        QVERIFY(!QFileInfo(bitmap).isSymLink());
        QCOMPARE(QImage(bitmap).pixelColor(kMarkerRect.center()), QColor(Qt::red));
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("keep me"));
        // No nothing.dat appears, so nothing was written through the dangling link.
        QCOMPARE(FolderEntries(dir.path()),
                 QStringList({QStringLiteral("capture.bmp"), QStringLiteral("victim.dat")}));
    }
}

void ScreenshotCommandTest::missingConverterShowsTheMessageAndKeepsSaved() {
    QTemporaryDir dir;
    TestWindow test;
    test.imagePath = (dir.path() + QStringLiteral("/")).toStdString();
    test.host.converterFound = false;
    QVERIFY(test.showAndWait());

    test.click();

    const QString bitmap = dir.filePath(QStringLiteral("capture.bmp"));
    QCOMPARE(test.outcome, ScreenshotCommand::Outcome::ConverterMissing);
    // The missing converter is reported once through the host's message, not the status line.
    QCOMPARE(test.host.messages, QStringList{QStringLiteral("Error: nconvert not found")});
    // The bitmap is still saved and reported; no "converted" status follows.
    QCOMPARE(test.statuses, QStringList{bitmap + QStringLiteral(" saved")});
    QCOMPARE(test.text4->text(), bitmap + QStringLiteral(" saved"));
    QVERIFY(QFileInfo::exists(bitmap));
    QVERIFY(test.check1->isVisible());
    QVERIFY(test.command1->isVisible());
}

void ScreenshotCommandTest::defaultMessageBox() {
    QTemporaryDir dir;
    QWidget window;
    window.resize(100, 80);
    QStringList statuses;
    // Both controls are null, and Run still saves the bitmap.
    ScreenshotCommand command(
        &window, nullptr, nullptr, [&statuses](const QString& text) { statuses.push_back(text); },
        std::make_unique<NoConverterHost>());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Run blocks inside the modal box, so a 10 ms timer polls for it, records its parts and
    // presses OK.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start(10);
    // Only the last suffix is dropped: "pass.1.kss" gives pass.1.bmp.
    const auto outcome = command.Run("/caps/pass.1.kss", (dir.path() + "/").toStdString());
    closer.stop();

    QCOMPARE(outcome, ScreenshotCommand::Outcome::ConverterMissing);
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("nconvert not found"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(statuses, QStringList{dir.filePath(QStringLiteral("pass.1.bmp")) + " saved"});
}

void ScreenshotCommandTest::unwritableFolder_data() {
    QTest::addColumn<QString>("folderBelowTemp");
    QTest::addColumn<bool>("fileInTheWay");
    // One row has no folder; the other has an empty file named "plain" where the folder should be.
    QTest::newRow("missing folder") << QStringLiteral("missing/") << false;
    QTest::newRow("a file where the folder should be") << QStringLiteral("plain/") << true;
}

void ScreenshotCommandTest::unwritableFolder() {
    QFETCH(QString, folderBelowTemp);
    QFETCH(bool, fileInTheWay);
    QTemporaryDir dir;
    if (fileInTheWay) {
        // Opening with WriteOnly creates the file empty; it is closed when the block ends.
        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    TestWindow test;
    const QString folder = dir.filePath(folderBelowTemp);
    test.imagePath = folder.toStdString();
    QVERIFY(test.showAndWait());
    const QStringList before = FolderEntries(dir.path());

    test.click();

    QCOMPARE(test.outcome, ScreenshotCommand::Outcome::BitmapNotWritten);
    QCOMPARE(test.statuses,
             QStringList{folder + QStringLiteral("capture.bmp could not be written")});
    // Without a bitmap, neither the converter nor a message box is involved.
    QVERIFY(test.host.starts.isEmpty());
    QVERIFY(test.host.messages.isEmpty());
    QVERIFY(test.check1->isVisible());
    QVERIFY(test.command1->isVisible());
    // A failed write leaves the temporary folder's entries unchanged.
    QCOMPARE(FolderEntries(dir.path()), before);
}

void ScreenshotCommandTest::noInputFileSavesNothing() {
    QTemporaryDir dir;
    TestWindow test;
    // An empty input path makes Run stop before grabbing, with the status "no input file".
    test.inputPath.clear();
    test.imagePath = (dir.path() + QStringLiteral("/")).toStdString();
    QVERIFY(test.showAndWait());

    test.click();

    QCOMPARE(test.outcome, ScreenshotCommand::Outcome::NoInput);
    QCOMPARE(test.statuses, QStringList{QStringLiteral("no input file")});
    QVERIFY(test.host.starts.isEmpty());
    QVERIFY(FolderEntries(dir.path()).isEmpty());
    QVERIFY(test.command1->isVisible());
}

void ScreenshotCommandTest::clickDuringPendingEventsIsIgnored() {
    QTemporaryDir dir;
    TestWindow test;
    test.imagePath = (dir.path() + QStringLiteral("/")).toStdString();
    QVERIFY(test.showAndWait());
    // Runs while the command lets pending events through, before the copy.
    bool hiddenMeanwhile = false;
    ScreenshotCommand::Outcome nested = ScreenshotCommand::Outcome::NoInput;
    // The zero-delay timer fires inside Run's event processing; it sees the controls hidden and
    // calls Run again.
    QTimer::singleShot(0, &test.window, [&] {
        hiddenMeanwhile = !test.check1->isVisible() && !test.command1->isVisible();
        nested = test.command->Run(test.inputPath, test.imagePath);
    });

    const auto outcome = test.command->Run(test.inputPath, test.imagePath);

    QVERIFY(hiddenMeanwhile);
    // The nested call gets Busy and adds neither a status nor a converter start.
    QCOMPARE(nested, ScreenshotCommand::Outcome::Busy);
    QCOMPARE(outcome, ScreenshotCommand::Outcome::Converting);
    // Both statuses come from the outer run alone.
    QCOMPARE(test.statuses.size(), 2);
    QCOMPARE(test.host.starts.size(), 1);
    QVERIFY(test.check1->isVisible());
    QVERIFY(test.command1->isVisible());
}

void ScreenshotCommandTest::FindConverter() {
    QTemporaryDir programFolder;
    QTemporaryDir pathFolder;
    QTemporaryDir emptyFolder;
    // A shell-script stub named nconvert; only the executable bit differs between the two uses.
    auto makeProgram = [](const QString& path, bool executable) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QFileDevice::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) permissions |= QFile::ExeOwner;
        QVERIFY(file.setPermissions(permissions));
    };
    const QString onPath = pathFolder.filePath(QStringLiteral("nconvert"));
    makeProgram(onPath, true);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(pathFolder.path()));

    const QString besideProgram = programFolder.filePath(QStringLiteral("nconvert"));
    // A non-executable file beside the program is skipped, so the PATH copy is returned.
    makeProgram(besideProgram, false);
    const QString notExecutableFallsBack = ScreenshotCommand::FindConverter(programFolder.path());
    makeProgram(besideProgram, true);
    const QString besideWins = ScreenshotCommand::FindConverter(programFolder.path());
    const QString fromPath = ScreenshotCommand::FindConverter(emptyFolder.path());
    // The second folder is searched before PATH, so it finds the executable copy although the
    // first folder is empty.
    const QString privateBeforePath =
        ScreenshotCommand::FindConverter(emptyFolder.path(), programFolder.path());
    qputenv("PATH", QFile::encodeName(emptyFolder.path()));
    const QString nowhere = ScreenshotCommand::FindConverter(emptyFolder.path());
    // PATH is restored before the checks, since a failing QCOMPARE returns at once.
    qputenv("PATH", oldPath);

    QCOMPARE(besideWins, besideProgram);
    QCOMPARE(notExecutableFallsBack, onPath);
    QCOMPARE(fromPath, onPath);
    QCOMPARE(privateBeforePath, besideProgram);
    QVERIFY(nowhere.isEmpty());
}

void ScreenshotCommandTest::defaultStarterRunsTheRealConverter() {
    // The test program lands in the build's bin folder beside nconvert.
    QVERIFY2(!ScreenshotCommand::FindConverter(QCoreApplication::applicationDirPath()).isEmpty(),
             "nconvert is not beside the test program");
    QTemporaryDir dir;
    // Folder and file names carry spaces, quotes, ";" and "$(...)"; the checks below find the
    // exact names and no created files.
    const QString folder = dir.filePath(QStringLiteral("shots x;$(touch pwned1)'/"));
    QVERIFY(QDir().mkpath(folder));
    TestWindow test;
    test.host.realConverter = true;
    test.inputPath = "/caps/a b;$(touch pwned)'q.kss";
    // encodeName gives the file-system bytes for a name with these characters.
    test.imagePath = QFile::encodeName(folder).toStdString();
    QVERIFY(test.showAndWait());

    test.click();

    const QString name = QStringLiteral("a b;$(touch pwned)'q");
    const QString bitmap = folder + name + QStringLiteral(".bmp");
    const QString png = folder + name + QStringLiteral(".png");
    QCOMPARE(test.outcome, ScreenshotCommand::Outcome::Converting);
    QVERIFY(test.host.messages.isEmpty());
    QCOMPARE(test.statuses.last(), png + QStringLiteral(" converted and saved"));
    // The converter runs on its own; wait for it to finish its work.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(bitmap), 20000);
    // Only the PNG remains in the folder after the converter finishes.
    QCOMPARE(FolderEntries(folder), QStringList{name + QStringLiteral(".png")});
    QCOMPARE(FolderEntries(dir.path()), QStringList{QStringLiteral("shots x;$(touch pwned1)'")});
    // The relative names resolve in the working directory; their absence shows the arguments were
    // never run by a shell.
    QVERIFY(!QFileInfo::exists(QStringLiteral("pwned")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("pwned1")));
    const QImage result(png, "PNG");
    QCOMPARE(result.size(), test.window.size());
    // The converted picture is 8-bit indexed with a transparent background, as pixel (5, 5) shows.
    QCOMPARE(result.format(), QImage::Format_Indexed8);
    QCOMPARE(qAlpha(result.pixel(5, 5)), 0);
    QCOMPARE(result.pixelColor(kMarkerRect.center()), QColor(Qt::red));
}

QTEST_MAIN(ScreenshotCommandTest)
#include "screenshot_command_test.moc"
