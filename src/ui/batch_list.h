// The batch list `List3`: the full paths of the capture files of the last
// confirmed choice, kept in the order in which a batch is read (ascending,
// ignoring case, by the core's batch order). Hidden; it outlives cancelled
// choices, so a cancelled open command reads the previous batch again.
#pragma once

#include <QStringList>
#include <filesystem>
#include <vector>

class QListWidget;

namespace sorvane::ui {

class BatchList {
  public:
    explicit BatchList(QListWidget* list) : m_list(list) {}

    /// Empties the list and fills it with `paths`, each put at its place in batch order.
    void Replace(const QStringList& paths);

    /// The entries, in list order.
    std::vector<std::filesystem::path> Paths() const;

  private:
    QListWidget* m_list;
    std::vector<std::filesystem::path> m_paths;  // the entries of m_list, as file-system paths
};

/// A file name as the file system takes it, and back.
std::filesystem::path ToFsPath(const QString& path);
QString FromFsPath(const std::filesystem::path& path);

}  // namespace sorvane::ui
