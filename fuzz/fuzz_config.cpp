// Arbitrary bytes as the configuration file: parsing never fails, and a folder
// it yields always ends in a separator and has no line break in it.
#include <QDir>
#include <cstdint>

#include "config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const quorvat::ConfigSettings settings = quorvat::parseConfig(bytes);
    if (settings.imagePath) {
        const QString& path = *settings.imagePath;
        if (path.isEmpty() ||
            !(path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator())))
            __builtin_trap();
        if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) __builtin_trap();
    }
    // The same text as UTF-16 (without a byte-order mark) must give the same settings.
    const QByteArrayView body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    const quorvat::ConfigSettings again = quorvat::parseConfig(QString::fromUtf8(body));
    if (again.imagePath != settings.imagePath ||
        again.showScreenshotButton != settings.showScreenshotButton)
        __builtin_trap();
    return 0;
}
