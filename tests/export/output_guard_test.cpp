// The rule that no output replaces an input or another output: by device and
// inode where the files exist (hard links, links to the capture, folders
// reached by other names), by normalised path where they do not.
#include "export/output_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "test_support.h"

namespace sorvane::exports {
namespace {

using sorvane::testing::ScratchDir;
namespace fs = std::filesystem;

// Builds one capture reachable by several routes (its path, a hard link, two symlinks) plus a
// folder also reached through the symlink alias, so each table row names a file by a different
// route.
TEST(CheckOutputs, OutputsAgainstCaptures) {
    ScratchDir dir;
    const fs::path d = dir.path();
    dir.WriteText("cap.kss", "capture");
    dir.WriteText("x.csv", "a capture named like a CSV file");
    dir.WriteText("other.dat", "someone else's");
    // hard.bin shares the capture's inode under a wholly different path, so only the
    // device-and-inode comparison can find this clash.
    fs::create_hard_link(d / "cap.kss", d / "hard.bin");
    // link.kss and link.csv both point at cap.kss. The table expects a clash when the link is read
    // as the capture, but not when the link is the output, because the output replaces the link
    // instead of writing into cap.kss.
    fs::create_symlink("cap.kss", d / "link.kss");
    fs::create_symlink("cap.kss", d / "link.csv");
    fs::create_directory(d / "sub");
    // Neither sub/gone.kss nor alias/gone.kss exists, yet the table expects them to clash. So a
    // missing file's path is compared after the folder link is followed, not as it is spelled.
    fs::create_symlink("sub", d / "alias");

    // Each row gives one input, one output and whether a clash message is expected. The name is
    // printed only when a row fails.
    const struct {
        const char* name;
        fs::path input;
        fs::path output;
        bool clash;
    } cases[] = {
        {"same path", d / "cap.kss", d / "cap.kss", true},
        {"same file by another spelling", d / "cap.kss", d / "sub" / ".." / "cap.kss", true},
        {"a capture named like the output", d / "x.csv", d / "x.csv", true},
        {"hard link to the capture", d / "cap.kss", d / "hard.bin", true},
        {"capture read through a link, output at its target", d / "link.kss", d / "cap.kss", true},
        {"capture read through a link, output at the link", d / "link.kss", d / "link.kss", true},
        {"output is a link to the capture: the link is replaced", d / "cap.kss", d / "link.csv",
         false},
        {"another existing file", d / "cap.kss", d / "other.dat", false},
        {"a new file", d / "cap.kss", d / "new.csv", false},
        {"missing capture, same new path", d / "sub" / "gone.kss", d / "alias" / "gone.kss", true},
        {"missing capture, other path", d / "sub" / "gone.kss", d / "sub" / "gone.csv", false},
    };
    // Each row is checked on its own, with a single output always called "the CSV file", so the
    // expected message can be built from the row's own paths.
    for (const auto& c : cases) {
        const std::vector<fs::path> inputs = {c.input};
        const std::vector<NamedOutput> outputs = {{"the CSV file", c.output}};
        const auto clash = CheckOutputs(inputs, outputs);
        // value_or("") prints the clash message when one is reported against expectation, and
        // nothing when none is.
        EXPECT_EQ(clash.has_value(), c.clash) << c.name << ": " << clash.value_or("");
        if (clash) {
            // The message quotes both paths as given, not as resolved. For the link rows it names
            // d/link.kss, not cap.kss.
            EXPECT_EQ(*clash, "the CSV file " + c.output.string() + " would replace the capture " +
                                  c.input.string())
                << c.name;
        }
    }
}

// Outputs are also compared with one another. A clash between two outputs names both, in the order
// they are listed.
TEST(CheckOutputs, OutputsAgainstEachOther) {
    ScratchDir dir;
    const fs::path d = dir.path();
    dir.WriteText("a.kss", "capture");
    dir.WriteText("old.txt", "an old output");
    fs::create_symlink("old.txt", d / "link.txt");
    const std::vector<fs::path> inputs = {d / "a.kss"};

    // Neither r.txt spelling exists, so this clash can come only from comparing the normalised
    // paths.
    const std::vector<NamedOutput> clash = {{"the CSV file", d / "r.txt"},
                                            {"the report", d / "." / "r.txt"}};
    EXPECT_EQ(CheckOutputs(inputs, clash), "the CSV file " + (d / "r.txt").string() +
                                               " and the report " + (d / "." / "r.txt").string() +
                                               " are the same file");

    // A NamedOutput may carry a third path, the capture it belongs to. The message then adds "of"
    // and that capture after the output's own path.
    const std::vector<NamedOutput> sideAndListing = {{"the side file", d / "a.bin", d / "a.kss"},
                                                     {"the debug listing", d / "a.bin"}};
    EXPECT_EQ(CheckOutputs(inputs, sideAndListing),
              "the side file " + (d / "a.bin").string() + " of " + (d / "a.kss").string() +
                  " and the debug listing " + (d / "a.bin").string() + " are the same file");

    // Each output replaces a link at its path instead of writing through it.
    const std::vector<NamedOutput> linkAndTarget = {{"the CSV file", d / "old.txt"},
                                                    {"the report", d / "link.txt"}};
    EXPECT_FALSE(CheckOutputs(inputs, linkAndTarget));
}

// Both side-file entries land on a.bin, but they belong to two spellings of the same capture, so
// no clash is reported.
TEST(CheckOutputs, OneCaptureNamedTwiceWritesOneSideFile) {
    ScratchDir dir;
    const fs::path d = dir.path();
    dir.WriteText("a.kss", "capture");
    const std::vector<fs::path> twice = {d / "a.kss", d / "." / "a.kss"};
    const std::vector<NamedOutput> sides = {
        {"the side file", d / "a.bin", d / "a.kss"},
        {"the side file", d / "." / "a.bin", d / "." / "a.kss"}};
    EXPECT_FALSE(CheckOutputs(twice, sides));
}

// The first capture's side file, data.bin, is the second capture, so the input check reports it.
// The message names the side file with its capture, then the capture it would replace.
TEST(CheckOutputs, SideFileOfOneCaptureIsAnotherCapture) {
    ScratchDir dir;
    const fs::path d = dir.path();
    dir.WriteText("data.kss", "capture");
    dir.WriteText("data.bin", "another capture");
    const std::vector<fs::path> inputs = {d / "data.kss", d / "data.bin"};
    const std::vector<NamedOutput> outputs = {
        {"the side file", d / "data.bin", d / "data.kss"},
        {"the side file", d / "data.bin.bin", d / "data.bin"}};
    // A single message comes back. The second side file, data.bin.bin, is new and meets nothing.
    EXPECT_EQ(CheckOutputs(inputs, outputs),
              "the side file " + (d / "data.bin").string() + " of " + (d / "data.kss").string() +
                  " would replace the capture " + (d / "data.bin").string());
}

// Two empty output paths would compare equal by path, so this case shows that empty paths take no
// part in either comparison.
TEST(CheckOutputs, PathlessInputsAndOutputsAreSkipped) {
    // Standard input has no path; neither has an output that is not asked for.
    const std::vector<fs::path> inputs = {fs::path()};
    const std::vector<NamedOutput> outputs = {{"the CSV file", fs::path()},
                                              {"the report", fs::path()}};
    EXPECT_FALSE(CheckOutputs(inputs, outputs));
}

}  // namespace
}  // namespace sorvane::exports
