#include "screenshot.h"

#include <QDir>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>

namespace quorvat {

namespace {

qsizetype lastSeparator(QStringView path) {
    qsizetype pos = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    pos = std::max(pos, path.lastIndexOf(u'\\'));
#endif
    return pos;
}

// `path` with the extension of its file-name part replaced by `extension`.
QString withExtension(const QString& path, const QString& extension) {
    const qsizetype nameStart = lastSeparator(path) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype stemEnd = dot >= nameStart ? dot : path.size();
    return path.left(stemEnd) + extension;
}

QString screenshotBase(const QString& imagePath, const QString& inputFileName) {
    QString name = inputFileName.mid(lastSeparator(inputFileName) + 1);
    name.remove(QStringLiteral("e1p_"));
    return imagePath + QStringLiteral("quorvat_") + name;
}

}  // namespace

QString screenshotPath(const QString& imagePath, const QString& inputFileName) {
    const QString base = screenshotBase(imagePath, inputFileName);
    const qsizetype nameStart = imagePath.size();
    const qsizetype dot = base.lastIndexOf(u'.');
    return (dot >= nameStart ? base.left(dot) : base) + QStringLiteral(".bmp");
}

QString screenshotPngPath(const QString& imagePath, const QString& inputFileName) {
    return pngPathFor(screenshotPath(imagePath, inputFileName));
}

QString pngPathFor(const QString& imagePath) {
    return withExtension(imagePath, QStringLiteral(".png"));
}

bool saveBitmap(const QImage& image, const QString& path, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) {
            *error = QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), why);
        }
        return false;
    };
    if (image.isNull()) return fail(QStringLiteral("there is no picture to save"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image)) {
        const QString why = writer.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}

}  // namespace quorvat
