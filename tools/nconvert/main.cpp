// nconvert: the image converter shipped beside the decoder. It turns the
// screenshot bitmap into a PNG file next to it, with the window's background
// colour made transparent and the colours reduced to a palette, and deletes
// the bitmap once the PNG is complete. The window starts it as
//   nconvert -out png -transpcolor 240 240 240 -colors 256 -quiet -D <bitmap>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <string_view>

#include "export/output_file.h"
#include "palette.h"

namespace {

using sorvane::nconvert::ColourKey;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the conversion itself failed
constexpr int kExitUsage = 2;   // the command line is wrong

constexpr const char* kUsage =
    "usage: nconvert [-out png] [-transpcolor R G B] [-colors N] [-quiet] [-D] FILE\n"
    "Converts the image FILE into a PNG file beside it with the same base name.\n"
    "  -out png              write PNG (the only output format)\n"
    "  -transpcolor R G B    make the colour R,G,B (0 to 255 each) transparent\n"
    "  -colors N             reduce to at most N colours (2 to 256), as a palette image\n"
    "  -quiet                print nothing on success\n"
    "  -D                    delete FILE once the PNG has been written\n"
    "  --help                show this text\n";

struct Options {
    std::optional<ColourKey> key;
    std::optional<int> colours;
    bool quiet = false;
    bool deleteSource = false;
    bool help = false;
    QString file;
};

/// Outcome of reading the command line: the options, or the message of the error.
struct ParseResult {
    Options options;
    QString error;
};

void PrintError(const QString& message) {
    std::fprintf(stderr, "nconvert: %s\n", message.toLocal8Bit().constData());
}

/// Reads a whole number from `low` to `high`; nothing on any other text.
std::optional<int> ReadNumber(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

ParseResult ParseArguments(const QStringList& args) {
    ParseResult result;
    Options& options = result.options;
    auto takeValues = [&](qsizetype& i, int count) -> QStringList {
        if (i + count >= args.size()) return {};
        const QStringList values = args.mid(i + 1, count);
        i += count;
        return values;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!options.file.isEmpty()) {
            result.error = QStringLiteral("unexpected argument after the file: %1").arg(arg);
            return result;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-help") ||
            arg == QLatin1String("-h")) {
            options.help = true;
        } else if (arg == QLatin1String("-quiet")) {
            options.quiet = true;
        } else if (arg == QLatin1String("-D")) {
            options.deleteSource = true;
        } else if (arg == QLatin1String("-out")) {
            const QStringList values = takeValues(i, 1);
            if (values.isEmpty()) {
                result.error = QStringLiteral("-out needs a format");
                return result;
            }
            if (values[0].compare(QLatin1String("png"), Qt::CaseInsensitive) != 0) {
                result.error = QStringLiteral("unsupported output format: %1").arg(values[0]);
                return result;
            }
        } else if (arg == QLatin1String("-transpcolor")) {
            const QStringList values = takeValues(i, 3);
            std::optional<int> rgb[3];
            for (int c = 0; c < 3 && values.size() == 3; ++c)
                rgb[c] = ReadNumber(values[c], 0, 255);
            if (!rgb[0] || !rgb[1] || !rgb[2]) {
                result.error = QStringLiteral("-transpcolor needs three numbers from 0 to 255");
                return result;
            }
            options.key = ColourKey{*rgb[0], *rgb[1], *rgb[2]};
        } else if (arg == QLatin1String("-colors")) {
            const QStringList values = takeValues(i, 1);
            options.colours = values.isEmpty() ? std::nullopt : ReadNumber(values[0], 2, 256);
            if (!options.colours) {
                result.error = QStringLiteral("-colors needs a number from 2 to 256");
                return result;
            }
        } else if (arg.startsWith(QLatin1Char('-'))) {
            result.error = QStringLiteral("unknown option: %1").arg(arg);
            return result;
        } else {
            options.file = arg;
        }
    }
    if (!options.help && options.file.isEmpty())
        result.error = QStringLiteral("no input file given");
    return result;
}

/// The PNG path: the source's folder and name up to its last ".", then ".png".
QString PngPathFor(const QString& source) {
    const QFileInfo info(source);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString folder = source.left(source.size() - name.size());
    return folder + base + QStringLiteral(".png");
}

int Convert(const Options& options) {
    const QString& source = options.file;
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists()) {
        PrintError(QStringLiteral("%1: no such file").arg(source));
        return kExitFailed;
    }
    if (!sourceInfo.isFile()) {
        PrintError(QStringLiteral("%1: not a file").arg(source));
        return kExitFailed;
    }
    QImageReader reader(source);
    QImage image = reader.read();
    if (image.isNull()) {
        PrintError(
            QStringLiteral("%1: cannot read the image: %2").arg(source, reader.errorString()));
        return kExitFailed;
    }
    if (options.key) image = sorvane::nconvert::MakeKeyTransparent(image, *options.key);
    if (options.colours) image = sorvane::nconvert::ReduceColours(image, *options.colours);

    // The PNG is written aside and renamed over an old one only once complete;
    // a link at its path is replaced, never written through.
    const QString target = PngPathFor(source);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        PrintError(QStringLiteral("%1: cannot write: %2").arg(target, writer.errorString()));
        return kExitFailed;
    }
    if (const auto reason = sorvane::exports::WriteFileAtomically(
            QFile::encodeName(target).toStdString(),
            std::string_view(png.constData(), static_cast<std::size_t>(png.size())))) {
        PrintError(
            QStringLiteral("%1: cannot write: %2").arg(target, QString::fromLocal8Bit(*reason)));
        return kExitFailed;
    }

    // A source that already was the PNG has just been replaced by the result.
    const bool sourceIsTarget = QFileInfo(target).canonicalFilePath() ==
                                QFileInfo(sourceInfo.absoluteFilePath()).canonicalFilePath();
    if (options.deleteSource && !sourceIsTarget && !QFile::remove(source)) {
        PrintError(QStringLiteral("%1 written, but %2 could not be deleted").arg(target, source));
        return kExitFailed;
    }
    if (!options.quiet) std::printf("%s written\n", target.toLocal8Bit().constData());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args.push_back(QFile::decodeName(argv[i]));
    const ParseResult parsed = ParseArguments(args);
    if (parsed.options.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (!parsed.error.isEmpty()) {
        PrintError(parsed.error + QStringLiteral(" (nconvert --help shows the usage)"));
        return kExitUsage;
    }
    return Convert(parsed.options);
}
