#pragma once
// Runs an independent peer program (objcopy, sox, python3, ...) that
// scripts/install-deps.sh installs, and collects what it printed.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TPeerResult {
    bool Found = false;    // the program is on PATH
    bool Finished = false; // it ran to its end within the time-out
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
    bool Ok() const { return Found && Finished && ExitCode == 0; }
};

TPeerResult RunPeer(const QString& program, const QStringList& args, int timeoutMs = 60000);
