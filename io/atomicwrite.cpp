/*
 * Writes a whole byte buffer through QSaveFile and turns the failure of any step (open, write or
 * commit) into a WriteResult whose message names the path with native separators.
 */
#include "atomicwrite.h"

#include <QDir>
#include <QSaveFile>

namespace quorvat {

namespace {

WriteResult failure(const QString& path, const QString& why) {
    return {false, QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), why),
            0};
}

}  // namespace

WriteResult writeFileAtomically(const QString& path, QByteArrayView bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failure(path, file.errorString());
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const QString why = file.errorString();
        // The error text is read first, then cancelWriting() makes the commit drop the temporary
        // file, so the target is left as it was.
        file.cancelWriting();
        return failure(path, why);
    }
    if (!file.commit()) return failure(path, file.errorString());
    return {true, {}, 0};
}

}  // namespace quorvat
