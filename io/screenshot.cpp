/*
 * Derives screenshot file names from the input file name and writes images through QSaveFile, so
 * an existing file is replaced only once the new one is fully written and committed. saveBitmap
 * wraps saveImage and adds a message that names the path.
 */
#include "screenshot.h"

#include <QDir>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>

namespace quorvat {

namespace {

// A backslash counts as a separator only on Windows. With no separator the result is -1, so the
// callers' +1 gives the start of the string.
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
    // A dot inside a folder name is ignored. For "a.b/c" the dot lies before the start of the
    // name, so ".png" is appended, giving "a.b/c.png".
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
    // Only dots after imagePath count, so a dot in the image folder never cuts the name: imagePath
    // "out.d/" with input "e1p_run" gives "out.d/quorvat_run.bmp".
    const qsizetype nameStart = imagePath.size();
    const qsizetype dot = base.lastIndexOf(u'.');
    return (dot >= nameStart ? base.left(dot) : base) + QStringLiteral(".bmp");
}

QString pngPathFor(const QString& imagePath) {
    return withExtension(imagePath, QStringLiteral(".png"));
}

bool saveImage(const QImage& image, const QString& path, const char* format, QString* reason) {
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly)) {
        why = file.errorString();
    } else {
        QImageWriter writer(&file, format);
        if (!writer.write(image)) {
            why = writer.errorString();
            file.cancelWriting();
        } else if (!file.commit()) {
            why = file.errorString();
        }
    }
    if (why.isEmpty()) return true;
    if (reason) *reason = why;
    return false;
}

bool saveBitmap(const QImage& image, const QString& path, QString* error) {
    // This default reason is the one reported when the image is null and saveImage is never
    // called.
    QString why = QStringLiteral("there is no picture to save");
    if (!image.isNull() && saveImage(image, path, "bmp", &why)) return true;
    if (error)
        *error = QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), why);
    return false;
}

}  // namespace quorvat
