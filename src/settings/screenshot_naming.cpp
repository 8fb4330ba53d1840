// Screenshot naming.
#include "settings/screenshot_naming.h"

namespace sorvane::settings {

ScreenshotPaths ScreenshotNames(std::string_view inputPath, std::string_view imagePath) {
    std::string_view name = inputPath;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
        // Only "/" separates folders here; with no "/" the whole input path is the name.
        name.remove_prefix(slash + 1);
    }
    // For example "/data/run.2.kss" gives "run.2"; a name with no "." stays whole, and one whose
    // only "." comes first, like ".kss", becomes empty, leaving just ImagePath and the extension.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    const std::string stem = std::string(imagePath) + std::string(name);
    return {stem + ".bmp", stem + ".png"};
}

std::vector<std::string> ConverterArguments(const std::string& bitmapPath,
                                            const ColourKey& transparent) {
    // A relative path that begins with "-" would read as an option.
    const std::string path = bitmapPath.starts_with('-') ? "./" + bitmapPath : bitmapPath;
    // Each element is passed as one argument, so blanks in the path need no quoting.
    return {"-out",
            "png",
            "-transpcolor",
            std::to_string(transparent[0]),
            std::to_string(transparent[1]),
            std::to_string(transparent[2]),
            "-colors",
            "256",
            "-quiet",
            "-D",
            path};
}

}  // namespace sorvane::settings
