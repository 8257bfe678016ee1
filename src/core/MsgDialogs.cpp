#include "MsgDialogs.h"

#include "Abort.h"

int MsgDlg(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    return Ui().MessageDlg(msg, dlgType, buttons, defaultButton);
}

int ShowError(const QString& msg)
{
    return MsgDlg(msg, mtError, {mbOK}, mbOK);
}

int ShowWarning(const QString& msg)
{
    return MsgDlg(msg, mtWarning, {mbOK}, mbOK);
}

int ShowInfo(const QString& msg)
{
    return MsgDlg(msg, mtInformation, {mbOK}, mbOK);
}

bool ConfirmOkCancel(const QString& msg)
{
    return MsgDlg(msg, mtConfirmation, {mbOK, mbCancel}, mbOK) == mrOk;
}

bool ConfirmYesNo(const QString& msg, TMsgDlgBtn defaultButton)
{
    return MsgDlg(msg, mtConfirmation, {mbYes, mbNo}, defaultButton) == mrYes;
}

bool WarningYesNo(const QString& msg, TMsgDlgBtn defaultButton)
{
    return MsgDlg(msg, mtWarning, {mbYes, mbNo}, defaultButton) == mrYes;
}

bool WarningAbortIgnore(const QString& msg, TMsgDlgBtn defaultButton)
{
    return MsgDlg(msg, mtWarning, {mbAbort, mbIgnore}, defaultButton) == mrAbort;
}

void ShowErrorAndAbort(const QString& msg)
{
    const QString text = msg + QLatin1String("\n\n") + QStringLiteral("Operation aborted");
    ShowError(text);
    Abort(text);
}

bool InputQueryDlg(const QString& caption, const QString& prompt, QString& value)
{
    return Ui().InputQuery(caption, prompt, value);
}
