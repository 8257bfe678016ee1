#include "MsgDialogs.h"

#include "Abort.h"
#include "FrameInfo.h"
#include "MsgLog.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>
#include <QStringList>

namespace {

struct TDeferredBox {
    QString Msg;
    TMsgDlgType Type;
    bool Notice = false; // posted by ShowErrorDeferred
    bool operator==(const TDeferredBox&) const = default;
};

QList<TDeferredBox> gDeferred; // waiting, in the order posted
int gHoldDepth = 0;
bool gShowPosted = false;   // a look from the event loop is on its way
bool gShowingDeferred = false;
QList<TFailureTextCapture*> gCaptures;
int gFailuresToLogDepth = 0;

void ShowWaitingErrors()
{
    gShowPosted = false;
    if (gDeferred.isEmpty() || gShowingDeferred || gHoldDepth > 0 || InfoPanelOpen())
        return;
    gShowingDeferred = true;
    // Boxes held back meanwhile may join while one is up: they follow in turn.
    while (!gDeferred.isEmpty()) {
        const TDeferredBox box = gDeferred.takeFirst();
        CatchAbort([&] { Ui().MessageDlg(box.Msg, box.Type, {mbOK}, mbOK); });
    }
    gShowingDeferred = false;
}

bool OnlyTells(TMsgDlgButtons buttons)
{
    return buttons.IsEmpty() || buttons == TMsgDlgButtons{mbOK};
}

// Joins the boxes that follow the waiting notice, once each.
void Follow(const QString& msg, TMsgDlgType type)
{
    const TDeferredBox box{msg, type};
    if (!gDeferred.contains(box))
        gDeferred << box;
}

} // namespace

int MsgDlg(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    const bool tellsFailure = OnlyTells(buttons) && (dlgType == mtError || dlgType == mtWarning);
    if (tellsFailure)
        for (TFailureTextCapture* capture : std::as_const(gCaptures))
            if (capture->FText.isEmpty())
                capture->FText = msg;
    if (tellsFailure && gFailuresToLogDepth > 0) {
        LogWriteLnMaroon(msg);
        return mrOk;
    }
    if (DeferredErrorActive() && OnlyTells(buttons)) {
        if (dlgType == mtError) {
            // The failure of what the waiting error ended: the log keeps it.
            LogWriteLnMaroon(msg);
        } else {
            // Warnings and information still matter (motors left running, an
            // ESC to power-cycle): they follow the waiting error.
            Follow(msg, dlgType);
        }
        return mrOk;
    }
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

int ShowRunReport(const QString& msg, bool ok)
{
    const TMsgDlgType type = ok ? mtInformation : mtError;
    if (DeferredErrorActive()) {
        // What was done before the port went is news to the user.
        Follow(msg, type);
        return mrOk;
    }
    return Ui().MessageDlg(msg, type, {mbOK}, mbOK);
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

TFailureTextCapture::TFailureTextCapture()
{
    gCaptures << this;
}

TFailureTextCapture::~TFailureTextCapture()
{
    gCaptures.removeOne(this);
}

TFailureBoxesToLog::TFailureBoxesToLog()
{
    ++gFailuresToLogDepth;
}

TFailureBoxesToLog::~TFailureBoxesToLog()
{
    --gFailuresToLogDepth;
}

// -- errors told after the operation ------------------------------------------------

void ShowErrorDeferred(const QString& msg)
{
    const TDeferredBox box{msg, mtError, true};
    if (!gDeferred.contains(box))
        gDeferred << box;
    DeferredErrorsMayShow();
}

bool DeferredErrorActive()
{
    return gShowingDeferred
           || std::any_of(gDeferred.cbegin(), gDeferred.cend(), [](const TDeferredBox& b) { return b.Notice; });
}

void DeferredErrorsMayShow()
{
    if (gDeferred.isEmpty() || gShowPosted || gHoldDepth > 0)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        ShowWaitingErrors();
        return;
    }
    // From the event loop: whatever called us finishes first.
    gShowPosted = true;
    QMetaObject::invokeMethod(app, [] { ShowWaitingErrors(); }, Qt::QueuedConnection);
}

void DiscardDeferredErrors()
{
    gDeferred.clear();
}

void DiscardDeferredNotices()
{
    gDeferred.removeIf([](const TDeferredBox& b) { return b.Notice; });
}

TDeferredErrorHold::TDeferredErrorHold()
{
    ++gHoldDepth;
}

TDeferredErrorHold::~TDeferredErrorHold()
{
    if (--gHoldDepth == 0)
        DeferredErrorsMayShow();
}
