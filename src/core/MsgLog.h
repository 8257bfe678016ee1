#pragma once
// The program-wide message log: coloured runs in rows, rows grouped in a
// tree. Plain routines so that callers need no reference to the log page.
// Nearly every caller tests LogEnabled() before it formats a text.

#include <QByteArray>
#include <QString>
#include <cstdint>

using TAlphaColor = uint32_t;

namespace LogColor {
constexpr TAlphaColor Black = 0xFF000000;
constexpr TAlphaColor Green = 0xFF008000;
constexpr TAlphaColor Red = 0xFFFF0000;
constexpr TAlphaColor Blue = 0xFF0000FF;
constexpr TAlphaColor Navy = 0xFF000080;
constexpr TAlphaColor Fuchsia = 0xFFFF00FF;
constexpr TAlphaColor Maroon = 0xFF800000;
constexpr TAlphaColor Purple = 0xFF800080;
} // namespace LogColor

// Detail level 1..4 (default 1), read directly by the links.
extern int LogLevel;

bool LogEnabled();
void EnableLog();
void DisableLog();
void LogSuspend();
void LogResume();
bool LogSuspended();

void LogNewEntry();
void LogWrite(const QString& text, TAlphaColor color);
void LogEndEntry();
void LogAppend(const QString& text, TAlphaColor color);

void LogWriteBlack(const QString& text);
void LogWriteGreen(const QString& text);
void LogWriteRed(const QString& text);
void LogWriteBlue(const QString& text);
void LogWriteNavy(const QString& text);
void LogWriteFuchsia(const QString& text);
void LogWriteMaroon(const QString& text);
void LogWritePurple(const QString& text);
void LogWriteLnBlack(const QString& text);
void LogWriteLnGreen(const QString& text);
void LogWriteLnRed(const QString& text);
void LogWriteLnBlue(const QString& text);
void LogWriteLnNavy(const QString& text);
void LogWriteLnFuchsia(const QString& text);
void LogWriteLnMaroon(const QString& text);
void LogWriteLnPurple(const QString& text);

// "OK" in green or "FAILED" in red, appended to the current row.
void LogResult(bool ok);
void LogHexDump(const QByteArray& data, bool showData, int maxLen);
void LogVerifyDump(const QByteArray& written, const QByteArray& verified, bool verify, bool show);

void LogBeginChild();
void LogEndChild();
int LogDepth();
int LogSetDepth(int depth);

void LogClear();
void LogWriteHeader();
void LogWriteVersionInfo();
// Moves new entries into the log page, when one is shown.
void LogUpdateView();

// Suspends the log for a scope (bulk operations at level 1); resumes on
// every exit path, the silent abort included.
class TLogSuspendGuard {
public:
    TLogSuspendGuard();
    ~TLogSuspendGuard();
    TLogSuspendGuard(const TLogSuspendGuard&) = delete;
    TLogSuspendGuard& operator=(const TLogSuspendGuard&) = delete;

private:
    bool FSuspended;
};

// A child group for a scope: LogBeginChild now, LogEndChild on every exit path.
class TLogChildGuard {
public:
    TLogChildGuard();
    ~TLogChildGuard();
    TLogChildGuard(const TLogChildGuard&) = delete;
    TLogChildGuard& operator=(const TLogChildGuard&) = delete;

private:
    int FDepth;
};
