// Tests of the image converter nconvert, run as a real program with the
// command line that the screenshot button uses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <ostream>
#include <string>

namespace {

/// What one run of the converter gave.
struct ConverterRun {
    // -1 marks a run that never ended normally, since RunConverter then returns a default run.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The arguments go to QProcess as a list with no shell, so each entry is exactly one argument.
ConverterRun RunConverter(const QStringList& arguments, const QString& workingFolder = {}) {
    QProcess process;
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(NCONVERT_PROGRAM), arguments);
    // A failed start, a run past 30 seconds or a crash all return a run with -1 and empty outputs.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

/// The button's command line for `bitmap`.
QStringList ButtonArguments(const QString& bitmap) {
    // 240,240,240 matches kBackground, so the background becomes transparent. -D deletes the
    // bitmap, and the file name comes last because an argument after the file is refused.
    return {"-out",    "png", "-transpcolor", "240", "240", "240",
            "-colors", "256", "-quiet",       "-D",  bitmap};
}

const QRgb kBackground = qRgb(240, 240, 240);
const QRgb kRed = qRgb(200, 30, 20);

/// A small window-like picture: background with a red block.
QImage SmallPicture() {
    // The red block covers x 8 to 13 and y 2 to 5. So (0,0) is background and (10,3) is red, which
    // are the pixels the tests check.
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(kBackground);
    for (int y = 2; y < 6; ++y) {
        for (int x = 8; x < 14; ++x) image.setPixel(x, y, kRed);
    }
    return image;
}

void WriteBitmap(const QImage& image, const QString& path) {
    // An ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(image.save(path, "BMP")) << path.toStdString();
}

QStringList FolderEntries(const QString& folder) {
    // Hidden entries are included and names are sorted, so comparing against a fixed list also
    // catches stray hidden temporaries.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

TEST(Nconvert, ButtonCommandLineGivesTransparentPalettePngAndDeletesBitmap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bitmap = dir.filePath("capture.bmp");
    WriteBitmap(SmallPicture(), bitmap);

    const ConverterRun run = RunConverter(ButtonArguments(bitmap));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << "-quiet prints nothing";
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    // Only the PNG may remain: the bitmap is gone and no temporary file is left.
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"capture.png"})
        << "bitmap deleted, PNG beside";

    const QImage png(dir.filePath("capture.png"), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.format(), QImage::Format_Indexed8);
    EXPECT_LE(png.colorCount(), 256);
    EXPECT_EQ(png.size(), QSize(16, 8));
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0) << "the background colour is transparent";
    EXPECT_EQ(png.pixel(10, 3), kRed) << "other colours stay, opaque";
}

TEST(Nconvert, ReducesManyColoursToAPaletteOf256) {
    // 64 x 64 distinct colours, a background band on top.
    QImage image(64, 72, QImage::Format_RGB32);
    image.fill(kBackground);
    for (int y = 8; y < 72; ++y) {
        // This gives 64x64 = 4096 distinct colours, more than 256, so the converter must quantize.
        // Pixel (5,20) is qRgb(20,48,128). Blue is always 128, so no gradient pixel equals the
        // transparent 240,240,240.
        for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, (y - 8) * 4, 128));
    }
    QTemporaryDir dir;
    const QString bitmap = dir.filePath("many.bmp");
    WriteBitmap(image, bitmap);

    const ConverterRun run = RunConverter(ButtonArguments(bitmap));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage png(dir.filePath("many.png"), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.format(), QImage::Format_Indexed8);
    EXPECT_LE(png.colorCount(), 256);
    EXPECT_GT(png.colorCount(), 200) << "the palette is used, not a few colours";
    // (5,3) lies in the background band, rows 0 to 7.
    EXPECT_EQ(qAlpha(png.pixel(5, 3)), 0);
    int worst = 0;
    for (int y = 8; y < 72; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb got = png.pixel(x, y);
            const QRgb want = image.pixel(x, y);
            ASSERT_EQ(qAlpha(got), 255) << "no visible pixel turns transparent";
            // worst keeps the largest error in any single channel over every gradient pixel.
            worst = std::max({worst, std::abs(qRed(got) - qRed(want)),
                              std::abs(qGreen(got) - qGreen(want)),
                              std::abs(qBlue(got) - qBlue(want))});
        }
    }
    EXPECT_LE(worst, 24) << "each pixel takes a near palette colour";
}

TEST(Nconvert, WithoutQuietNamesTheFileWritten) {
    QTemporaryDir dir;
    const QString bitmap = dir.filePath("shot.bmp");
    WriteBitmap(SmallPicture(), bitmap);

    const ConverterRun run = RunConverter({"-out", "png", bitmap});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // encodeName gives the path's local 8-bit bytes, as the converter prints them.
    EXPECT_EQ(run.out, QFile::encodeName(dir.filePath("shot.png")) + " written\n");
    EXPECT_TRUE(QFileInfo::exists(bitmap)) << "without -D the bitmap stays";
    const QImage png(dir.filePath("shot.png"));
    // qRgb carries alpha 255, so an exact match also means the pixel is opaque.
    EXPECT_EQ(png.pixel(0, 0), kBackground) << "without -transpcolor nothing is transparent";
}

TEST(Nconvert, ReplacesAnOldPngOfTheSameName) {
    QTemporaryDir dir;
    const QString bitmap = dir.filePath("shot.bmp");
    WriteBitmap(SmallPicture(), bitmap);
    // A non-image file of the PNG's name must be replaced, not appended to or kept.
    QFile old(dir.filePath("shot.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();

    ASSERT_EQ(RunConverter(ButtonArguments(bitmap)).exitCode, 0);
    const QImage png(dir.filePath("shot.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(16, 8));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"shot.png"});
}

TEST(Nconvert, LinkAtThePngPathIsReplacedNotWrittenThrough) {
    // victim.dat is an existing file and nothing.dat a dangling target. Both cases must leave a
    // regular PNG and must not create or change the link's target.
    for (const char* target : {"victim.dat", "nothing.dat"}) {
        SCOPED_TRACE(target);
        QTemporaryDir dir;
        const QString bitmap = dir.filePath("shot.bmp");
        WriteBitmap(SmallPicture(), bitmap);
        QFile victim(dir.filePath("victim.dat"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
        victim.close();
        // The target is relative, so it resolves inside dir.
        ASSERT_TRUE(QFile::link(QString::fromLatin1(target), dir.filePath("shot.png")));

        ASSERT_EQ(RunConverter(ButtonArguments(bitmap)).exitCode, 0);
        EXPECT_FALSE(QFileInfo(dir.filePath("shot.png")).isSymLink());
        EXPECT_EQ(QImage(dir.filePath("shot.png")).size(), QSize(16, 8));
        ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
        EXPECT_EQ(victim.readAll(), QByteArray("keep me"));
        EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"shot.png", "victim.dat"}));
    }
}

TEST(Nconvert, PathWithBlanksAndShellCharactersIsOneArgument) {
    QTemporaryDir dir;
    // The blank, semicolon, $() and quote would split or run a command if a shell saw them. The
    // working folder is dir, so a created "pwned" would appear in FolderEntries.
    const QString name = QStringLiteral("a b;$(touch pwned)'q");
    const QString bitmap = dir.filePath(name + ".bmp");
    WriteBitmap(SmallPicture(), bitmap);

    const ConverterRun run = RunConverter(ButtonArguments(bitmap), dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{name + ".png"}) << "nothing else created";
    EXPECT_FALSE(QImage(dir.filePath(name + ".png")).isNull());
}

TEST(Nconvert, HelpPrintsUsage) {
    const ConverterRun run = RunConverter({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("usage: nconvert")) << run.out.toStdString();
}

/// A failing run: how to prepare the folder, the arguments, and whether the
/// case can be made here (a read-only folder is still writable for root).
struct FailureCase {
    // The name is used both in test names and when gtest prints a case.
    const char* name;
    // prepare returns false when the case cannot be made here.
    std::function<bool(const QString& folder, const QString& bitmap)> prepare;
    std::function<QStringList(const QString& bitmap)> arguments;
};

bool GoodBitmap(const QString&, const QString& bitmap) {
    return SmallPicture().save(bitmap, "BMP");
}

QStringList ButtonLine(const QString& bitmap) { return ButtonArguments(bitmap); }

const FailureCase kFailures[] = {
    {"MissingFile", [](const QString&, const QString&) { return true; }, ButtonLine},
    {"UnreadableImage",
     [](const QString&, const QString& bitmap) {
         QFile file(bitmap);
         // The file opens like a bitmap but is not one.
         return file.open(QIODevice::WriteOnly) && file.write("BM this is no bitmap") > 0;
     },
     ButtonLine},
    {"UnknownOption", GoodBitmap,
     [](const QString& bitmap) {
         return QStringList{"-out", "png", "-bogus", "-D", bitmap};
     }},
    {"UnsupportedFormat", GoodBitmap,
     [](const QString& bitmap) {
         return QStringList{"-out", "jpeg", "-D", bitmap};
     }},
    {"MissingColourValue", GoodBitmap,
     [](const QString& bitmap) {
         // Only two of the three colour values are given.
         return QStringList{"-transpcolor", "240", "240", "-D", bitmap};
     }},
    {"ColourCountOutOfRange", GoodBitmap,
     [](const QString& bitmap) {
         // 300 is more than the 256 colours a palette PNG holds.
         return QStringList{"-colors", "300", "-D", bitmap};
     }},
    {"MissingFileArgument", GoodBitmap,
     [](const QString&) {
         return QStringList{"-out", "png", "-quiet", "-D"};
     }},
    {"ArgumentAfterFile", GoodBitmap,
     [](const QString& bitmap) {
         return QStringList{"-D", bitmap, "-quiet"};
     }},
    {"DestinationIsAFolder",
     [](const QString& folder, const QString& bitmap) {
         // A folder sits at the PNG's path.
         return GoodBitmap(folder, bitmap) && QDir(folder).mkdir("shot.png");
     },
     ButtonLine},
    {"ReadOnlyFolder",
     [](const QString& folder, const QString& bitmap) {
         if (!GoodBitmap(folder, bitmap)) return false;
         // Owner read and execute only; for root the folder stays writable, and the false return
         // marks the case as not applicable.
         QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
         return !QFileInfo(folder).isWritable();
     },
     ButtonLine},
};

// gtest prints the case by its name rather than as raw struct bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class NconvertFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NconvertFailure, ExitsNonZeroWithOneLineAndKeepsTheSource) {
    QTemporaryDir dir;
    // The subfolder keeps permission changes off the temporary folder's root.
    const QString folder = dir.filePath("out");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString bitmap = folder + "/shot.bmp";
    const bool applicable = GetParam().prepare(folder, bitmap);
    const bool hadSource = QFileInfo::exists(bitmap);
    QByteArray sourceBytes;
    if (hadSource) {
        QFile source(bitmap);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        sourceBytes = source.readAll();
    }
    // The snapshot is taken after prepare, so files made by prepare count as already present.
    const QStringList before = FolderEntries(folder);

    const ConverterRun run =
        applicable ? RunConverter(GetParam().arguments(bitmap)) : ConverterRun{};
    // Write access is restored before any skip or ASSERT can end the test, so QTemporaryDir can
    // still remove the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!applicable) GTEST_SKIP() << "this case cannot be made on this machine";

    EXPECT_NE(run.exitCode, 0);
    // This tells an error exit apart from a crash or timeout.
    EXPECT_NE(run.exitCode, -1) << "the converter ended normally";
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("nconvert: ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith('\n'));
    EXPECT_EQ(run.err.count('\n'), 1) << "one line: " << run.err.toStdString();
    // An unchanged folder means no partial PNG and no bitmap deleted despite -D.
    EXPECT_EQ(FolderEntries(folder), before) << "nothing written, nothing deleted";
    if (hadSource) {
        QFile source(bitmap);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_EQ(source.readAll(), sourceBytes);
    }
}

// The names become test names, so each must be a valid gtest identifier; all the table's names
// are.
INSTANTIATE_TEST_SUITE_P(Cases, NconvertFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

int main(int argc, char** argv) {
    // The application object is made first and lives for the whole run of the Qt classes used by
    // the tests.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
