// Screenshot files: the name a screenshot gets from the loaded input file, the
// PNG name the converter makes of it, and saving a window image as a Windows
// bitmap.
#pragma once

#include <QImage>
#include <QString>

namespace quorvat {

// imagePath + "quorvat_" + the input file's name (folders dropped) with every
// "e1p_" removed and its extension, from the last ".", replaced by ".bmp"; a
// name without "." gets ".bmp" appended. No input file gives "quorvat_.bmp".
QString screenshotPath(const QString& imagePath, const QString& inputFileName);

// The file the converter writes for `imagePath`: its extension replaced by
// ".png" (appended when the name has none). Folders are never changed.
QString pngPathFor(const QString& imagePath);

// Writes `image` in `format` ("bmp", "png") to `path`, replacing an existing
// file only when the new one is complete; on failure `reason` says why.
bool saveImage(const QImage& image, const QString& path, const char* format, QString* reason);

// saveImage as BMP; on failure *error names the path and the reason.
bool saveBitmap(const QImage& image, const QString& path, QString* error);

}  // namespace quorvat
