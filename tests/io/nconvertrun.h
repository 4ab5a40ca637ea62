// Running the built converter tool from tests.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Outcome of one tool run. The defaults, exit code -1 and CrashExit, are what a caller sees when
// the tool did not finish.
struct ToolRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Starts the tool at NCONVERT_EXE and blocks for up to 60 seconds; if it has not finished by then,
// or never started, the returned run keeps its defaults and carries no output.
inline ToolRun runNconvert(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(NCONVERT_EXE), arguments);
    ToolRun run;
    if (!process.waitForFinished(60000)) return run;
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
