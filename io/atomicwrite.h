// Whole-file writes that either replace the target completely or leave it
// untouched: the bytes go to a temporary file beside the target, which is
// renamed over it only when everything was written.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace quorvat {

struct WriteResult {
    bool ok = false;
    QString error;       // the reason in the user's words when !ok
    int frameCount = 0;  // frames written, for exports that hold frames
};

WriteResult writeFileAtomically(const QString& path, QByteArrayView bytes);

}  // namespace quorvat
