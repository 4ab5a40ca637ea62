/*
 * Launches an external image converter that turns a BMP screenshot into a PNG, and reports the
 * outcome through signals. start() looks for the program in the given folders first, then on the
 * PATH if that is allowed. Each run is a QProcess child of the launcher; it carries its target PNG
 * path as a dynamic property and owns a single-shot timeout timer. onFinished() turns the
 * process's end into failed() or converted(), and a failed start emits notFound(). The destructor
 * detaches any process still running so it deletes itself once it finishes.
 */
#include "converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include "locations.h"
#include "screenshot.h"

namespace quorvat {

namespace {

constexpr char PngPathProperty[] = "quorvatPngPath";
constexpr char TimedOutProperty[] = "quorvatTimedOut";

// Keeps only the first line of the trimmed local-8-bit text, so a multi-line error stream becomes
// one message; an empty stream gives an empty string.
QString firstLine(const QByteArray& bytes) {
    const QString text = QString::fromLocal8Bit(bytes).trimmed();
    return text.section(u'\n', 0, 0).trimmed();
}

}  // namespace

ConverterLauncher::ConverterLauncher(QObject* parent)
    : ConverterLauncher(converterFolders(QCoreApplication::applicationDirPath()), true, parent) {}

ConverterLauncher::ConverterLauncher(QStringList folders, bool searchPath, QObject* parent)
    : QObject(parent), folders_(std::move(folders)), searchPath_(searchPath) {}

ConverterLauncher::~ConverterLauncher() {
    // Converters still running are left to finish on their own.
    for (QProcess* process : findChildren<QProcess*>()) {
        if (process->state() == QProcess::NotRunning) continue;
        // Disconnecting from the launcher and clearing the parent stop the launcher's destruction
        // from deleting the process and stop its signals reaching a destroyed object; the process
        // then deletes itself on finishing.
        process->disconnect(this);
        process->setParent(nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}

QStringList ConverterLauncher::arguments(const QString& bmpPath) {
    // Asks for PNG output with the colour 240,240,240 made transparent and a 256-colour palette;
    // the BMP path is always the last argument.
    return {QStringLiteral("-out"),
            QStringLiteral("png"),
            QStringLiteral("-transpcolor"),
            QStringLiteral("240"),
            QStringLiteral("240"),
            QStringLiteral("240"),
            QStringLiteral("-colors"),
            QStringLiteral("256"),
            QStringLiteral("-quiet"),
            QStringLiteral("-D"),
            bmpPath};
}

QString ConverterLauncher::findConverter() const {
    const QString name = QLatin1String(ConverterName);
    QStringList folders;
    for (const QString& folder : folders_) {
        // Empty folder entries are dropped; findExecutable with an explicit list looks only in
        // those folders, so the PATH is searched only when searchPath_ is set and the folders
        // found nothing.
        if (!folder.isEmpty()) folders << folder;
    }
    if (!folders.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(name, folders);
        if (!found.isEmpty()) return found;
    }
    return searchPath_ ? QStandardPaths::findExecutable(name) : QString();
}

bool ConverterLauncher::start(const QString& bmpPath) {
    const QString program = findConverter();
    if (program.isEmpty()) {
        Q_EMIT notFound();
        return false;
    }

    auto* process = new QProcess(this);
    // The PNG path is stored on the process itself, so onFinished can read it back from the
    // process alone.
    process->setProperty(PngPathProperty, pngPathFor(bmpPath));
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());

    // The timer is a child of the process and is destroyed along with it.
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    // The flag is set before kill(), so the finished() signal that follows is reported as a
    // timeout and not as a crash.
    connect(timer, &QTimer::timeout, process, [process] {
        process->setProperty(TimedOutProperty, true);
        process->kill();
    });
    // Stopping the timer when the process finishes keeps it from firing on a process that has
    // already ended.
    connect(process, &QProcess::finished, timer, &QTimer::stop);
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                onFinished(process, exitCode, status);
            });
    // Only FailedToStart is handled here: finished() does not follow it, so this handler deletes
    // the process; other errors are left to the finished() path.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        process->deleteLater();
        Q_EMIT notFound();
    });

    process->start(program, arguments(bmpPath));
    // The timer starts only once the process is running.
    if (process->state() == QProcess::NotRunning) return false;  // notFound was emitted
    timer->start(timeout_);
    return true;
}

int ConverterLauncher::runningCount() const {
    int running = 0;
    // Counts only children still running; finished ones that are waiting for deleteLater are
    // skipped.
    for (const QProcess* process : findChildren<QProcess*>()) {
        if (process->state() != QProcess::NotRunning) ++running;
    }
    return running;
}

void ConverterLauncher::onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status) {
    // deleteLater defers deletion to the event loop, so the properties and standard error read
    // below are still available.
    process->deleteLater();
    const QString pngPath = process->property(PngPathProperty).toString();
    const QString shownPng = QDir::toNativeSeparators(pngPath);
    // This is checked first because a killed process also ends with CrashExit, which would
    // otherwise be reported as an unexpected stop.
    if (process->property(TimedOutProperty).toBool()) {
        Q_EMIT failed(QStringLiteral("nconvert did not finish within %1 seconds and was stopped")
                          .arg(timeout_.count() / 1000.0));
        return;
    }
    if (status == QProcess::CrashExit) {
        Q_EMIT failed(
            QStringLiteral("nconvert stopped unexpectedly while converting to %1").arg(shownPng));
        return;
    }
    if (exitCode != 0) {
        // Standard error was not redirected, so its first line can be added to the exit-code
        // message.
        const QString message = firstLine(process->readAllStandardError());
        QString reason = QStringLiteral("nconvert failed with exit code %1").arg(exitCode);
        if (!message.isEmpty()) reason += QStringLiteral(": ") + message;
        Q_EMIT failed(reason);
        return;
    }
    // A zero exit code alone does not emit converted(); the PNG must also exist as a file.
    if (!QFileInfo(pngPath).isFile()) {
        Q_EMIT failed(QStringLiteral("nconvert did not write %1").arg(shownPng));
        return;
    }
    Q_EMIT converted(pngPath);
}

}  // namespace quorvat
