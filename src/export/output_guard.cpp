// The check that no output replaces an input or another output.
#include "export/output_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <system_error>
#include <unordered_map>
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
    std::string normal;            ///< absolute, folder resolved, last name kept
};

std::optional<FileId> IdOf(int result, const struct stat& info) {
    if (result != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

/// Finds what paths name now; the folders of a batch are resolved once each.
class Locator {
  public:
    Place Locate(const std::filesystem::path& path) {
        Place place;
        struct stat info {};
        place.entry = IdOf(::lstat(path.c_str(), &info), info);
        place.target = IdOf(::stat(path.c_str(), &info), info);
        place.normal = NormalPath(path).native();
        return place;
    }

  private:
    /// The absolute path with its folder resolved as far as it exists (links,
    /// "." and ".."), the last name kept as it is: a link there is the
    /// output's own entry, not the file it points to.
    std::filesystem::path NormalPath(const std::filesystem::path& path) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec) absolute = path;
        absolute = absolute.lexically_normal();
        if (!absolute.has_filename()) return absolute;  // a folder ("x/"), never a file of ours
        const std::filesystem::path parent = absolute.parent_path();
        auto [folder, added] = m_folders.try_emplace(parent.native());
        if (added) {
            folder->second = std::filesystem::weakly_canonical(parent, ec);
            if (ec) folder->second = parent;
        }
        return folder->second / absolute.filename();
    }

    std::unordered_map<std::string, std::filesystem::path> m_folders;
};

/// Places by file identity and by normal path, each with the positions of
/// the paths that have it, in order.
class Index {
  public:
    void Add(const std::optional<FileId>& id, std::size_t at) {
        if (id) m_byId[*id].push_back(at);
    }
    void Add(const std::string& normal, std::size_t at) { m_byPath[normal].push_back(at); }

    /// The first position with this identity or path.
    std::optional<std::size_t> First(const std::optional<FileId>& id) const {
        if (!id) return std::nullopt;
        const auto found = m_byId.find(*id);
        return found == m_byId.end() ? std::nullopt : std::optional(found->second.front());
    }
    std::optional<std::size_t> First(const std::string& normal) const {
        const auto found = m_byPath.find(normal);
        return found == m_byPath.end() ? std::nullopt : std::optional(found->second.front());
    }

    /// Every position with this identity or this path, in order, once each.
    std::vector<std::size_t> All(const std::optional<FileId>& id, const std::string& normal) const {
        std::vector<std::size_t> all;
        if (id) {
            if (const auto found = m_byId.find(*id); found != m_byId.end()) all = found->second;
        }
        if (const auto found = m_byPath.find(normal); found != m_byPath.end()) {
            all.insert(all.end(), found->second.begin(), found->second.end());
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }

  private:
    struct IdHash {
        std::size_t operator()(const FileId& id) const {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 31 +
                                              static_cast<std::uint64_t>(id.device));
        }
    };
    std::unordered_map<FileId, std::vector<std::size_t>, IdHash> m_byId;
    std::unordered_map<std::string, std::vector<std::size_t>> m_byPath;
};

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
    // Each input is found by its entry, the file read through it and its
    // normal path; each output by its entry and its normal path. A batch of
    // thousands of captures is checked in one pass over its outputs.
    Locator locator;
    std::vector<Place> inputPlaces(inputs.size());
    Index inputIndex;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].empty()) continue;
        inputPlaces[i] = locator.Locate(inputs[i]);
        inputIndex.Add(inputPlaces[i].entry, i);
        inputIndex.Add(inputPlaces[i].target, i);
        inputIndex.Add(inputPlaces[i].normal, i);
    }
    std::vector<Place> outputPlaces(outputs.size());
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        if (outputs[o].path.empty()) continue;
        outputPlaces[o] = locator.Locate(outputs[o].path);
        const Place& place = outputPlaces[o];
        const std::optional<std::size_t> input =
            std::min(inputIndex.First(place.entry), inputIndex.First(place.normal),
                     [](const auto& a, const auto& b) { return a && (!b || *a < *b); });
        if (input) {
            return Describe(outputs[o]) + " would replace " + std::string(inputWhat) + ' ' +
                   inputs[*input].string();
        }
    }
    Index outputIndex;
    for (std::size_t b = 0; b < outputs.size(); ++b) {
        if (outputs[b].path.empty()) continue;
        const Place& place = outputPlaces[b];
        for (const std::size_t a : outputIndex.All(place.entry, place.normal)) {
            // The side file of one capture given twice is written twice, alike.
            const bool sameSource =
                !outputs[a].source.empty() && !outputs[b].source.empty() &&
                outputs[a].what == outputs[b].what &&
                SameCapture(locator.Locate(outputs[a].source), locator.Locate(outputs[b].source));
            if (!sameSource) {
                return Describe(outputs[a]) + " and " + Describe(outputs[b]) + " are the same file";
            }
        }
        outputIndex.Add(place.entry, b);
        outputIndex.Add(place.normal, b);
    }
    return std::nullopt;
}

}  // namespace sorvane::exports
