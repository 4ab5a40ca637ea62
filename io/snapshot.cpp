/*
 * Assembles the snapshot text: the title, a rule of '=' as long as the title, the raw line and the
 * bus time, then one line per channel row, each line ended by CR LF. The bytes are written with
 * writeFileAtomically.
 */
#include "snapshot.h"

#include <QDir>

namespace quorvat {

namespace {

// Pins the title at 53 characters, the length the header states; the rule beneath it is built from
// the same sizeof.
static_assert(sizeof(SnapshotTitle) - 1 == 53);

void appendField(QByteArray& out, const QString& text) {
    // CR and LF become blanks, so a field cannot add a line of its own.
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    out += bytes;
}

}  // namespace

QByteArray snapshotBytes(const SnapshotContent& content) {
    static constexpr char crlf[] = "\r\n";
    QByteArray out;
    out += SnapshotTitle;
    out += crlf;
    out += QByteArray(sizeof(SnapshotTitle) - 1, '=');
    out += crlf;
    out += crlf;
    appendField(out, content.rawLine);
    out += crlf;
    appendField(out, content.busTime);
    out += crlf;
    out += crlf;
    for (const SnapshotRow& row : content.rows) {
        appendField(out, row.caption);
        out += " : ";
        appendField(out, row.value);
        out += ' ';
        appendField(out, row.unit);
        appendField(out, row.note);
        out += crlf;
    }
    return out;
}

WriteResult writeSnapshot(const QString& path, const QByteArray& bytes) {
    return writeFileAtomically(path, bytes);
}

QString snapshotPath(const QString& programFolder) {
    return QDir::toNativeSeparators(programFolder) + QDir::separator() +
           QLatin1String(SnapshotFileName);
}

QString snapshotStatusText(int frameCount, const QString& path) {
    return QString::number(frameCount) + QStringLiteral(" frames saved to ") + path;
}

}  // namespace quorvat
