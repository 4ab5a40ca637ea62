/*
 * Parses configuration text line by line into ConfigSettings. The QStringView overload splits the
 * text on CR, LF or CRLF and passes each line to applyLine, which sets imagePath or
 * showScreenshotButton. The byte overload strips a UTF-8 byte-order mark and decodes the bytes
 * before handing them on. readConfigFile reads the file, parses it, and then places a relative
 * screenshot folder under the file's own folder.
 */
#include "config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvat {

namespace {

bool endsWithSeparator(QStringView path) {
    if (path.endsWith(u'/')) return true;
#ifdef Q_OS_WIN
    // On Windows a backslash also ends a folder, so such a path gets no second separator.
    if (path.endsWith(u'\\')) return true;
#endif
    return false;
}

void applyLine(QStringView line, ConfigSettings& settings) {
    if (line.isEmpty() || line.startsWith(u'#')) return;
    const qsizetype eq = line.indexOf(u'=');
    // A line without '=' is ignored; only the first '=' splits the line, so a value may itself
    // contain '='.
    if (eq < 0) return;
    const QStringView key = line.left(eq).trimmed();
    const QStringView value = line.mid(eq + 1).trimmed();
    if (key.compare(u"IMAGE_PATH", Qt::CaseInsensitive) == 0) {
        // An empty value would turn the screenshot folder into the file-system
        // root once the separator is added; keep the folder in force instead.
        if (value.isEmpty()) return;
        QString folder = value.toString();
        if (!endsWithSeparator(folder)) folder += QDir::separator();
        settings.imagePath = folder;
    } else if (key.compare(u"SCREENSHOT", Qt::CaseInsensitive) == 0) {
        // Any value other than YES, including an empty one, sets the setting to false instead of
        // leaving it unset.
        settings.showScreenshotButton = value.compare(u"YES", Qt::CaseInsensitive) == 0;
    }
}

}  // namespace

ConfigSettings parseConfig(QStringView text) {
    ConfigSettings settings;
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Using <= lets an empty text, or one ending in a line break, still pass a final empty line to
    // applyLine, which ignores it.
    while (start <= size) {
        qsizetype end = start;
        while (end < size && text[end] != u'\r' && text[end] != u'\n') ++end;
        applyLine(text.mid(start, end - start), settings);
        if (end >= size) break;
        start = end + 1;
        // A CR followed by LF counts as one break; for example, "a\r\nb" gives the lines "a" and
        // "b" with no empty line between them.
        if (text[end] == u'\r' && start < size && text[start] == u'\n') ++start;
    }
    return settings;
}

ConfigSettings parseConfig(QByteArrayView utf8) {
    if (utf8.startsWith("\xEF\xBB\xBF")) utf8 = utf8.sliced(3);
    return parseConfig(QStringView(QString::fromUtf8(utf8)));
}

ConfigSettings readConfigFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened leaves every setting unset.
    if (!file.open(QIODevice::ReadOnly)) return {};
    ConfigSettings settings = parseConfig(QByteArrayView(file.readAll()));
    // A relative folder lies beside the file that names it, wherever the
    // program was started from.
    if (settings.imagePath && QDir::isRelativePath(*settings.imagePath)) {
        settings.imagePath = QDir::toNativeSeparators(QFileInfo(path).absolutePath() +
                                                      QLatin1Char('/') + *settings.imagePath);
    }
    return settings;
}

QString configPath(const QString& programFolder) {
    return QDir::toNativeSeparators(programFolder) + QDir::separator() +
           QLatin1String(ConfigFileName);
}

}  // namespace quorvat
