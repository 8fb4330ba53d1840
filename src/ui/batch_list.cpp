// The batch list.
#include "ui/batch_list.h"

#include <QFile>
#include <QListWidget>
#include <algorithm>

#include "ingest/batch_loader.h"

namespace sorvane::ui {

std::filesystem::path ToFsPath(const QString& path) {
    // encodeName gives the name's bytes in the local file-name encoding. The path is built from
    // those bytes unchanged, which FromFsPath reverses with decodeName.
    const QByteArray bytes = QFile::encodeName(path);
    return std::filesystem::path(
        std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString FromFsPath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void BatchList::Replace(const QStringList& paths) {
    m_list->clear();
    m_paths.clear();
    for (const QString& text : paths) {
        std::filesystem::path path = ToFsPath(text);
        // QListWidget's own sorting compares differently; insert in batch order.
        const auto place =
            std::upper_bound(m_paths.begin(), m_paths.end(), path, ingest::BatchPathLess);
        const auto row = static_cast<int>(place - m_paths.begin());
        // m_paths and the widget are kept row for row, so the index found in m_paths is the widget
        // row too.
        m_paths.insert(place, std::move(path));
        m_list->insertItem(row, text);
    }
}

// A copy is returned, so later Replace calls do not change what the caller holds.
std::vector<std::filesystem::path> BatchList::Paths() const { return m_paths; }

}  // namespace sorvane::ui
