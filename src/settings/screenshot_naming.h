// Names of the screenshot files and the converter's argument list.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::settings {

inline constexpr std::string_view kConverterProgram = "nconvert";

struct ScreenshotPaths {
    std::string bitmapPath;  ///< ImagePath, base name of the capture, ".bmp"
    std::string pngPath;     ///< the bitmap path with "png" in place of "bmp"
};

/// The base name is the capture's file name (after the last "/") cut at its
/// last "."; ImagePath is put in front unchanged, with no separator added.
ScreenshotPaths ScreenshotNames(std::string_view inputPath, std::string_view imagePath);

/// A colour the converter makes transparent: red, green, blue, 0 to 255 each.
using ColourKey = std::array<int, 3>;

/// Arguments of the converter, after the program name: PNG output, the colour
/// `transparent` (the window's background) made transparent, at most 256
/// colours, quiet, delete the source. The bitmap path is one argument, whatever
/// characters it holds; a relative path that begins with "-" is passed as "./"
/// and the path.
std::vector<std::string> ConverterArguments(const std::string& bitmapPath,
                                            const ColourKey& transparent);

}  // namespace sorvane::settings
