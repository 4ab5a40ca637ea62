// A file name from the window (a QString from a dialog, a drop, the command
// line) as the core takes it. On Windows the path is made from the UTF-16
// text itself, so that any name the file system holds can be opened, not only
// those the code page can spell; elsewhere from the name in the local file
// name encoding.
#pragma once

#include <QFile>
#include <QString>
#include <filesystem>

namespace quorvat {

inline std::filesystem::path filesystemPath(const QString& name) {
#if defined(_WIN32)
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

}  // namespace quorvat
