// Colour work of the image converter: the colour key made transparent and the
// reduction of an image to an indexed (palette) image.
#pragma once

#include <QImage>
#include <QRgb>

namespace sorvane::nconvert {

/// The window's background (view::kWindowBackground) is the key the decoder
/// asks for; any opaque colour can be given.
struct ColourKey {
    int red = 0;    ///< 0 to 255
    int green = 0;  ///< 0 to 255
    int blue = 0;   ///< 0 to 255
};

/// Returns `image` as Format_ARGB32 with every pixel whose red, green and blue
/// equal the key (whatever its alpha) replaced by the key colour with alpha 0.
/// All other pixels keep their colour and alpha.
QImage MakeKeyTransparent(const QImage& image, ColourKey key);

/// Returns `image` as Format_Indexed8 with at most `maxColours` (2 to 256)
/// colour-table entries. An image with no more distinct colours than that keeps
/// every pixel exactly; otherwise the colours are reduced by median cut and each
/// pixel takes the nearest entry. Fully transparent pixels of one colour keep a
/// table entry of their own, so reduction never turns an opaque pixel
/// transparent or the other way round. A null image gives a null image.
QImage ReduceColours(const QImage& image, int maxColours);

}  // namespace sorvane::nconvert
