// Settings file and screenshot naming.
#include <gtest/gtest.h>

#include "settings/conf_ini.h"
#include "settings/screenshot_naming.h"

namespace sorvane::settings {
namespace {

TEST(ConfIni, Lines) {
    // Defaults: image path, button shown, empty archive; a content string can only change these.
    const Settings defaults{"/opt/sorvane/", true, ""};
    // Keys ignore case, and spaces around '=' and at the end of a line are trimmed, but a tab
    // before '=' makes the key unknown. Only the first '=' splits the line. A non-empty image path
    // gets a trailing '/'.
    const struct {
        const char* content;
        const char* imagePath;
        bool button;
    } cases[] = {
        {"", "/opt/sorvane/", true},
        {"image_path = /home/op/shots/", "/home/op/shots/", true},
        {"IMAGE_PATH=/home/op/Shots", "/home/op/Shots/", true},
        {"IMAGE_PATH = /tmp/pics ", "/tmp/pics/", true},
        {"IMAGE_PATH=relative", "relative/", true},
        {"IMAGE_PATH=/", "/", true},
        {"IMAGE_PATH=", "", true},
        {"IMAGE_PATH=/a=b/", "/a=b/", true},
        {"SCREENSHOT=yes", "/opt/sorvane/", true},
        {"screenshot=Yes", "/opt/sorvane/", true},
        {"SCREENSHOT = YES ", "/opt/sorvane/", true},
        {"SCREENSHOT=Y", "/opt/sorvane/", false},
        {"SCREENSHOT=NO", "/opt/sorvane/", false},
        {"SCREENSHOT=TRUE", "/opt/sorvane/", false},
        {"SCREENSHOT=", "/opt/sorvane/", false},
        {"SCREENSHOT=NO\r\nSCREENSHOT=YES\r\n", "/opt/sorvane/", true},
        {"SCREENSHOT=NO\rIMAGE_PATH=/x/", "/x/", false},
        {"#SCREENSHOT=NO", "/opt/sorvane/", true},
        {" #SCREENSHOT=NO", "/opt/sorvane/", true},
        {"SCREENSHOT\r\nSCREENSHOT=NO", "/opt/sorvane/", false},
        {"SCREENSHOT\t=NO", "/opt/sorvane/", true},
        {"#SCREENSHOT=NO\nSCREENSHOT=NO", "/opt/sorvane/", false},
        {"IMAGE_PATH=/a/\nSCREENSHOT=NO", "/a/", false},
    };
    // SCREENSHOT shows the button only for YES in any case; any other value, even an empty one,
    // hides it. Later lines win. '#' after leading spaces comments the line out. A key without '='
    // changes nothing.
    for (const auto& c : cases) {
        const Settings s = ParseConfIni(c.content, defaults);
        EXPECT_EQ(s.ImagePath, c.imagePath) << c.content;
        EXPECT_EQ(s.screenshotButtonVisible, c.button) << c.content;
    }
}

// The value is trimmed at the end and kept whole, including ':', '@', '?' and '='; a commented-out
// later line leaves the first value in place.
TEST(ConfIni, ArchiveLocation) {
    const struct {
        const char* content;
        const char* location;
    } cases[] = {
        {"", ""},
        {"archive = /data/hk.sqlite \nSCREENSHOT=NO", "/data/hk.sqlite"},
        {"ARCHIVE=postgresql://ops@db/hk?sslmode=require", "postgresql://ops@db/hk?sslmode=require"},
        {"ARCHIVE=/a.sqlite\r\n#ARCHIVE=/b.sqlite", "/a.sqlite"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseConfIni(c.content, Settings{}).archiveLocation, c.location) << c.content;
    }
}

// LF, CR LF and a lone CR each end a line; CR CR LF and LF CR each give two ends with an empty
// line between them; a comment runs to the next end; the last line needs no end.
TEST(ConfIni, LineEnds) {
    const Settings defaults{"/opt/sorvane/", true, ""};
    const struct {
        const char* name;
        const char* content;
        const char* imagePath;
        bool button;
    } cases[] = {
        {"LF", "IMAGE_PATH=/tmp/shots/\nSCREENSHOT=NO\n", "/tmp/shots/", false},
        {"CR LF", "IMAGE_PATH=/tmp/shots/\r\nSCREENSHOT=NO\r\n", "/tmp/shots/", false},
        {"CR", "IMAGE_PATH=/tmp/shots/\rSCREENSHOT=NO\r", "/tmp/shots/", false},
        {"mixed", "SCREENSHOT=NO\nIMAGE_PATH=/a/\r\n#x\rSCREENSHOT=YES", "/a/", true},
        {"LF, button shown", "IMAGE_PATH=/tmp/shots/\nSCREENSHOT=YES\n", "/tmp/shots/", true},
        {"empty lines", "\n\r\n\rIMAGE_PATH=/b/\n\n", "/b/", true},
        {"CR CR LF is two ends", "IMAGE_PATH=/c/\r\r\nSCREENSHOT=NO", "/c/", false},
        {"LF CR is two ends", "IMAGE_PATH=/d/\n\rSCREENSHOT=NO", "/d/", false},
        {"comment ends at LF", "#IMAGE_PATH=/e/\nIMAGE_PATH=/f/", "/f/", true},
        {"no end on the last line", "SCREENSHOT=YES\nIMAGE_PATH= /g/ ", "/g/", true},
    };
    for (const auto& c : cases) {
        const Settings s = ParseConfIni(c.content, defaults);
        EXPECT_EQ(s.ImagePath, c.imagePath) << c.name;
        EXPECT_EQ(s.screenshotButtonVisible, c.button) << c.name;
    }
}

// The base name starts after the last '/', and everything from its last '.' is replaced, so a dot
// in a folder name is kept out of it; imagePath is put in front as it is, with no slash added.
TEST(ScreenshotNames, BaseNameAfterTheLastSeparator) {
    const struct {
        const char* input;
        const char* imagePath;
        const char* bitmap;
        const char* png;
    } cases[] = {
        {"/caps/capture.kss", "/prog/", "/prog/capture.bmp", "/prog/capture.png"},
        {"/caps/pass.1.kss", "/prog/", "/prog/pass.1.bmp", "/prog/pass.1.png"},
        {"/caps/pass", "/prog/", "/prog/pass.bmp", "/prog/pass.png"},
        {"/my.caps/pass", "/prog/", "/prog/pass.bmp", "/prog/pass.png"},
        {"/caps/capture.kss", "/SHOTS", "/SHOTScapture.bmp", "/SHOTScapture.png"},
        {"/caps/capture.kss", "", "capture.bmp", "capture.png"},
    };
    for (const auto& c : cases) {
        const auto names = ScreenshotNames(c.input, c.imagePath);
        EXPECT_EQ(names.bitmapPath, c.bitmap) << c.input;
        EXPECT_EQ(names.pngPath, c.png) << c.input;
    }
}

TEST(ConverterArguments, PathIsOneArgument) {
    // The path holds a space, ';', '$(...)' and a quote; it must come through unchanged as the
    // single last argument.
    const std::string path = "/shots/a b;$(rm -rf x)'.bmp";
    const auto args = ConverterArguments(path, {240, 240, 240});
    const std::vector<std::string> expected = {"-out", "png", "-transpcolor", "240", "240", "240",
                                               "-colors", "256", "-quiet", "-D", path};
    EXPECT_EQ(args, expected);
    // A name starting with '-' gets './' in front, so the converter cannot take it for an option.
    EXPECT_EQ(ConverterArguments("-pass.bmp", {240, 240, 240}).back(), "./-pass.bmp");
    const auto key = ConverterArguments(path, {0, 7, 255});
    // Elements 3 to 5 are the three colour components, in order, as decimal text.
    EXPECT_EQ(std::vector<std::string>(key.begin() + 3, key.begin() + 6),
              (std::vector<std::string>{"0", "7", "255"}));
}

}  // namespace
}  // namespace sorvane::settings
