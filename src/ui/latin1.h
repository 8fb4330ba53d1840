// The core's texts are 8-bit (Latin-1); the window shows them as QStrings.
#pragma once

#include <QString>
#include <string_view>

namespace sorvane::ui {

inline QString FromLatin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace sorvane::ui
