/*
 * Finds a program on PATH, runs it until it ends or the time-out passes, and returns its output
 * and exit code.
 */
#include "PeerProcess.h"

#include <QProcess>
#include <QStandardPaths>

TPeerResult RunPeer(const QString& program, const QStringList& args, int timeoutMs)
{
    TPeerResult r;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return r;
    r.Found = true;
    QProcess p;
    p.start(path, args);
    // A failed start, a crash and a time-out all leave Finished false and ExitCode -1.
    r.Finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    if (!r.Finished)
        p.kill();
    r.ExitCode = r.Finished ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}
