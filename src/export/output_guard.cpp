// The check that no output replaces an input or another output.
#include "export/output_guard.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

namespace sorvane::exports {
namespace {

/// A file by device and inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

/// What a path names now.
struct Place {
    std::optional<FileId> entry;   ///< the directory entry itself (lstat)
    std::optional<FileId> target;  ///< the file read through it (stat)
    std::filesystem::path normal;  ///< absolute, folder resolved, last name kept
};

std::optional<FileId> IdOf(int result, const struct stat& info) {
    if (result != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

/// The absolute path with its folder resolved as far as it exists (links,
/// "." and ".."), the last name kept as it is: a link there is the output's
/// own entry, not the file it points to.
std::filesystem::path NormalPath(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename()) return absolute;  // a folder ("x/"), never a file of ours
    std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
    if (ec) folder = absolute.parent_path();
    return folder / absolute.filename();
}

Place Locate(const std::filesystem::path& path) {
    Place place;
    struct stat info {};
    place.entry = IdOf(::lstat(path.c_str(), &info), info);
    place.target = IdOf(::stat(path.c_str(), &info), info);
    place.normal = NormalPath(path);
    return place;
}

/// Whether writing `output` replaces the capture at `input`: its entry, or
/// the file read through it.
bool Replaces(const Place& output, const Place& input) {
    if (output.entry && (output.entry == input.entry || output.entry == input.target)) return true;
    return output.normal == input.normal;
}

/// Whether two outputs replace the same entry (each replaces a link at its
/// path rather than writing through it).
bool SameEntry(const Place& a, const Place& b) {
    return (a.entry && a.entry == b.entry) || a.normal == b.normal;
}

/// Whether two captures are one file.
bool SameCapture(const Place& a, const Place& b) {
    return (a.target && a.target == b.target) || a.normal == b.normal;
}

std::string Describe(const NamedOutput& output) {
    std::string text = output.what + ' ' + output.path.string();
    if (!output.source.empty()) text += " of " + output.source.string();
    return text;
}

}  // namespace

std::optional<std::string> CheckOutputs(std::span<const std::filesystem::path> inputs,
                                        std::span<const NamedOutput> outputs,
                                        std::string_view inputWhat) {
    std::vector<Place> inputPlaces;
    inputPlaces.reserve(inputs.size());
    for (const auto& input : inputs) inputPlaces.push_back(Locate(input));
    std::vector<Place> outputPlaces;
    outputPlaces.reserve(outputs.size());
    for (const auto& output : outputs) outputPlaces.push_back(Locate(output.path));

    for (std::size_t o = 0; o < outputs.size(); ++o) {
        if (outputs[o].path.empty()) continue;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].empty()) continue;
            if (Replaces(outputPlaces[o], inputPlaces[i])) {
                return Describe(outputs[o]) + " would replace " + std::string(inputWhat) + ' ' +
                       inputs[i].string();
            }
        }
    }
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        if (outputs[a].path.empty()) continue;
        for (std::size_t b = a + 1; b < outputs.size(); ++b) {
            if (outputs[b].path.empty() || !SameEntry(outputPlaces[a], outputPlaces[b])) continue;
            // The side file of one capture given twice is written twice, alike.
            const bool sameSource =
                !outputs[a].source.empty() && !outputs[b].source.empty() &&
                outputs[a].what == outputs[b].what &&
                SameCapture(Locate(outputs[a].source), Locate(outputs[b].source));
            if (sameSource) continue;
            return Describe(outputs[a]) + " and " + Describe(outputs[b]) + " are the same file";
        }
    }
    return std::nullopt;
}

}  // namespace sorvane::exports
