/*
 * Turns the program folder and the user's standard folders into the paths the window uses for
 * configuration, the converter, the snapshot and screenshots. Qt strings go to the core's
 * configFolder and configuredFilePath as UTF-16 std::filesystem paths and come back with native
 * separators. Whether output goes beside the program is decided by where the converter executable
 * is found.
 */
#include "locations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>

#include "config.h"
#include "configfiles.h"
#include "converter.h"

namespace quorvat {

namespace {

// An empty string when Qt has no writable location of this kind; otherwise that location with
// UserFolderName appended, in native separators.
QString userFolder(QStandardPaths::StandardLocation location) {
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) return {};
    return QDir::toNativeSeparators(QDir(base).filePath(QLatin1String(UserFolderName)));
}

// UTF-16 both ways, so no character of a folder name depends on a local code page.
std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

QString toNative(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
}

}  // namespace

UserFolders standardUserFolders() {
    return {userFolder(QStandardPaths::GenericConfigLocation),
            userFolder(QStandardPaths::DocumentsLocation)};
}

QString installedConverterFolder(const QString& programFolder) {
    const QString folder = QDir(QDir::fromNativeSeparators(programFolder))
                               .filePath(QStringLiteral(QUORVAT_LIBEXEC_FROM_BIN));
    return QDir::toNativeSeparators(QDir::cleanPath(folder));
}

QStringList converterFolders(const QString& programFolder) {
    return {QDir::toNativeSeparators(programFolder), installedConverterFolder(programFolder)};
}

// A folder that is missing or read-only never takes output. Otherwise output goes beside the
// program when the converter lies beside it, or when none lies in the installed folder either;
// only a converter found solely in the installed folder marks an installed program.
bool writesBesideProgram(const QString& programFolder) {
    const QFileInfo folder(programFolder);
    if (!folder.isDir() || !folder.isWritable()) return false;
    const QString name = QLatin1String(ConverterName);
    const bool converterBeside =
        !QStandardPaths::findExecutable(name, {QDir::toNativeSeparators(programFolder)}).isEmpty();
    const bool converterInstalled =
        !QStandardPaths::findExecutable(name, {installedConverterFolder(programFolder)}).isEmpty();
    return converterBeside || !converterInstalled;
}

QString configFolder(const QString& programFolder, const UserFolders& user) {
    return toNative(quorvat::configFolder(toPath(QDir::toNativeSeparators(programFolder)),
                                          toPath(user.config)));
}

QString configuredFilePath(const QString& configFolder, const QString& programFolder,
                           const QString& fileName) {
    return toNative(quorvat::configuredFilePath(toPath(configFolder), toPath(programFolder),
                                                fileName.toStdString()));
}

// Also falls back to the program's folder when the documents location is unknown, which
// standardUserFolders gives as an empty string.
QString outputFolder(const QString& programFolder, const UserFolders& user) {
    if (writesBesideProgram(programFolder) || user.documents.isEmpty())
        return QDir::toNativeSeparators(programFolder);
    return user.documents;
}

bool makeFolder(const QString& folder, QString* error) {
    // An existing folder is accepted as it is; mkpath also makes any missing parents.
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder)) return true;
    if (error != nullptr)
        *error =
            QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
    return false;
}

}  // namespace quorvat
