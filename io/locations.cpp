#include "locations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "config.h"
#include "converter.h"

namespace quorvat {

namespace {

QString userFolder(QStandardPaths::StandardLocation location) {
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) return {};
    return QDir::toNativeSeparators(QDir(base).filePath(QLatin1String(UserFolderName)));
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
    const QString beside = QDir::toNativeSeparators(programFolder);
    if (QFileInfo::exists(configPath(beside)) || user.config.isEmpty()) return beside;
    return user.config;
}

QString configuredFilePath(const QString& configFolder, const QString& programFolder,
                           const QString& fileName) {
    // A program run without conf.ini beside it still finds the file put
    // beside it.
    const QString withConfig = QDir(configFolder).filePath(fileName);
    if (QFileInfo::exists(withConfig)) return withConfig;
    const QString beside = QDir(programFolder).filePath(fileName);
    return QFileInfo::exists(beside) ? beside : withConfig;
}

QString outputFolder(const QString& programFolder, const UserFolders& user) {
    if (writesBesideProgram(programFolder) || user.documents.isEmpty())
        return QDir::toNativeSeparators(programFolder);
    return user.documents;
}

bool makeFolder(const QString& folder, QString* error) {
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder)) return true;
    if (error != nullptr)
        *error =
            QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
    return false;
}

}  // namespace quorvat
