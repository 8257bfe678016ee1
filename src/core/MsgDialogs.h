#pragma once
// The message boxes of the whole program, on top of the UI service.

#include "UiService.h"

#include <QString>

int MsgDlg(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);

int ShowError(const QString& msg);
int ShowWarning(const QString& msg);
int ShowInfo(const QString& msg);
bool ConfirmOkCancel(const QString& msg);
bool ConfirmYesNo(const QString& msg, TMsgDlgBtn defaultButton = mbYes);
bool WarningYesNo(const QString& msg, TMsgDlgBtn defaultButton = mbYes);
// True when the user chose Abort.
bool WarningAbortIgnore(const QString& msg, TMsgDlgBtn defaultButton = mbAbort);
// Error box with "Operation aborted" appended, then the silent abort.
[[noreturn]] void ShowErrorAndAbort(const QString& msg);

bool InputQueryDlg(const QString& caption, const QString& prompt, QString& value);

// The report at the end of a run over several ESCs (what was flashed,
// written or verified): information when all went well, else an error. It
// is never dropped to the log: while a deferred notice waits it follows it.
int ShowRunReport(const QString& msg, bool ok);

// An error that must not interrupt the operation that ran into it, such as a
// device that vanished mid-transfer: a box opened there would sit under the
// progress panel, in the middle of the operation's failure path. It is shown
// once control is back in the event loop with no operation holding errors
// back and no progress panel open; the same text posted again meanwhile is
// shown once. From the post until its box is closed, boxes that only tell
// (a single OK) wait too: errors, the failures it caused, go to the log;
// warnings and information are shown after it, in order. Questions are
// asked at once.
void ShowErrorDeferred(const QString& msg);
// An error posted with ShowErrorDeferred waits or is on screen.
bool DeferredErrorActive();
// A point where waiting errors may be shown (the progress panel closed).
void DeferredErrorsMayShow();
// Drops waiting errors unseen (a fresh start, as between tests).
void DiscardDeferredErrors();
// Drops the waiting notices only (what they told is over, e.g. the port is
// back); the boxes that were to follow them still show.
void DiscardDeferredNotices();

// Keeps the text of the first box that tells of a failure (an error or a
// warning with OK only) while it lives, also one that the log took in its
// place: an operation that failed says the same in the status line.
// Nested captures each keep their own first text.
class TFailureTextCapture {
public:
    TFailureTextCapture();
    ~TFailureTextCapture();
    TFailureTextCapture(const TFailureTextCapture&) = delete;
    TFailureTextCapture& operator=(const TFailureTextCapture&) = delete;
    QString Text() const { return FText; }

private:
    friend int MsgDlg(const QString&, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn);
    QString FText;
};

// While it lives, boxes that only tell of a failure (an error or a warning
// with OK only) go to the log instead of the screen: for a step that would
// tell again what the user was just told. Questions are still asked.
// Nested scopes allowed.
class TFailureBoxesToLog {
public:
    TFailureBoxesToLog();
    ~TFailureBoxesToLog();
    TFailureBoxesToLog(const TFailureBoxesToLog&) = delete;
    TFailureBoxesToLog& operator=(const TFailureBoxesToLog&) = delete;
};

// Holds deferred errors back while an operation runs; the outermost hold
// lets them show when it ends. Nested holds allowed.
class TDeferredErrorHold {
public:
    TDeferredErrorHold();
    ~TDeferredErrorHold();
    TDeferredErrorHold(const TDeferredErrorHold&) = delete;
    TDeferredErrorHold& operator=(const TDeferredErrorHold&) = delete;
};
