// The about box.
#include "ui/about_box.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "sorvane_version.h"
#include "ui/twips.h"
#include "ui/ui_fonts.h"

namespace sorvane::ui {
namespace {

// Outer size of the box (twips) and the size of its picture (pixels).
constexpr int kOuterWidth = 9630;
// Kept in twips like the TwipsRect places below, and passed through Px where the dialog's fixed
// size is set; the picture's size is in pixels because the pixmap is drawn directly.
constexpr int kOuterHeight = 5040;
// The star loop in Picture wraps its coordinates modulo these two values, so every star lands
// inside the pixmap.
constexpr int kPictureWidth = 300;
constexpr int kPictureHeight = 224;

// Plain ASCII, read with QString::fromLatin1 and shown word-wrapped in the bottom label, which
// spans nearly the whole width of the box.
const char* const kDisclaimer =
    "THIS SOFTWARE IS PROVIDED AS IS, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
    "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
    "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS BE LIABLE FOR ANY CLAIM, "
    "DAMAGES OR OTHER LIABILITY OF ANY KIND, WHETHER DIRECT OR INDIRECT, ARISING FROM, OUT OF "
    "OR IN CONNECTION WITH THE SOFTWARE OR ITS USE.";

// The label is a child of `parent`, so Qt deletes it with the parent. Its place is absolute, with
// no layout, so it stays where `place` puts it. It is returned so the caller can set a font,
// palette or alignment.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    return label;
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setModal(false);
    // CustomizeWindowHint turns off the default title bar buttons, so only the listed title and
    // close hints show: the box has no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(Px(kOuterWidth), Px(kOuterHeight));
    // The white Window colour fills the background because auto-fill is on.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    auto* title = AddLabel(this, "Label1", QStringLiteral("SorvaneSat-1 HK Telemetry Decoder"),
                           TwipsRect(120, 120, 4815, 375));
    title->setFont(SansFont(12.0));

    auto* maker =
        AddLabel(this, "Label8", QStringLiteral("Talmer"), TwipsRect(120, 1080, 735, 255));
    maker->setFont(SansFont(8.0, true));
    // The maker's line gets an explicit black text colour in its own palette.
    QPalette black = maker->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    maker->setPalette(black);

    AddLabel(this, "Label4", QStringLiteral("HK telemetry decoder for ground stations"),
             TwipsRect(120, 600, 4815, 255))
        ->setFont(SansFont(8.0));

    // The frame is the parent of the version label, so the label's place (120, 240) is measured
    // from the frame's corner, not the dialog's.
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(TwipsRect(120, 1440, 3375, 615));
    auto* version = AddLabel(frame, "Label2", VersionText(), TwipsRect(120, 240, 3135, 255));
    version->setAlignment(Qt::AlignCenter);
    version->setFont(SansFont(8.0));

    AddLabel(this, "Label5", QStringLiteral("Decodes the KISS captures of the downlink."),
             TwipsRect(120, 2280, 4815, 255))
        ->setFont(SansFont(8.0));
    AddLabel(this, "Label6", QStringLiteral("Made for the amateur ground stations of the mission."),
             TwipsRect(120, 2640, 4815, 255))
        ->setFont(SansFont(8.0));

    // An empty-text label that only carries the generated pixmap.
    auto* image = AddLabel(this, "Image1", QString(), TwipsRect(5040, 120, 4500, 3360));
    image->setPixmap(Picture());

    auto* disclaimer = AddLabel(this, "Label11", QString::fromLatin1(kDisclaimer),
                                TwipsRect(120, 3600, 9495, 1335));
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    disclaimer->setFont(SansFont(7.0));
    // The disclaimer's text is drawn in mid grey, set in its own palette so other labels keep
    // theirs.
    QPalette grey = disclaimer->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    disclaimer->setPalette(grey);
}

// The result is "Version ", then the version text, four blanks and the release date in brackets:
// for a version "1.2" it begins "Version 1.2    (".
QString AboutBox::VersionText() {
    return QStringLiteral("Version ") + QString::fromLatin1(kProgramVersion) +
           QStringLiteral("    (") + QString::fromLatin1(kReleaseDate) + QLatin1Char(')');
}

QPixmap AboutBox::Picture() {
    QPixmap picture(kPictureWidth, kPictureHeight);
    picture.fill(QColor(10, 20, 48));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A few stars.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 230, 200));
    // Forty stars at fixed positions, so the picture is the same each time. Star 0 sits at (11,
    // 7), star 1 at (84, 48), and star 5 at 376 mod 300 = 76, 212.
    for (int i = 0; i < 40; ++i) {
        const int x = (i * 73 + 11) % kPictureWidth;
        const int y = (i * 41 + 7) % kPictureHeight;
        painter.drawEllipse(QPointF(x, y), 1.0, 1.0);
    }
    // The earth's limb.
    painter.setBrush(QColor(40, 110, 190));
    // A circle of radius 300 centred at (150, 470) reaches up only to y = 170. Only the arc
    // between y 170 and 224 shows, and at the bottom edge it spans past both sides of the picture.
    painter.drawEllipse(QPointF(150, 470), 300, 300);
    // The satellite: a cube with two solar panels and an antenna.
    painter.translate(150, 95);
    // The rotation is applied after the move, so the satellite is tilted 12 degrees about its own
    // centre (150, 95). Every coordinate below is relative to that centre.
    painter.rotate(-12);
    painter.setBrush(QColor(40, 60, 120));
    painter.setPen(QPen(QColor(200, 200, 210), 1.5));
    for (const int side : {-1, 1}) {
        // The left panel spans x -110 to -30 and the right 30 to 110, so each meets an edge of the
        // 60-wide body. The three lines at 20, 40 and 60 into each panel cut it into four cells.
        painter.drawRect(QRectF(side < 0 ? -110 : 30, -18, 80, 36));
        for (int k = 1; k < 4; ++k) {
            const double x = (side < 0 ? -110 : 30) + 20.0 * k;
            painter.drawLine(QPointF(x, -18), QPointF(x, 18));
        }
    }
    // The body is drawn after the panels so it covers their inner ends. The antenna rises from the
    // body's top edge at y -30 to y -60, with a knob of radius 3 at its tip.
    painter.setBrush(QColor(190, 190, 200));
    painter.drawRect(QRectF(-30, -30, 60, 60));
    painter.drawLine(QPointF(0, -30), QPointF(0, -60));
    painter.drawEllipse(QPointF(0, -62), 3, 3);
    return picture;
}

}  // namespace sorvane::ui
