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
