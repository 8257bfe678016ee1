#include "FrameInfo.h"

#include "Abort.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace {

// The state of the one panel. It lives here rather than in the widget so
// that the scripted service sees exactly what the widget would show.
struct TInfoState {
    bool Open = false;
    unsigned Generation = 0;   // tells a stale Cancel from one of the open panel
    TInfoMode Mode = _progress;
    int MaxValue = 100;
    int Progress = 0;
    QString Text;
    bool IsAborted = false;
    TInfoAbortEvent OnAbort;
};

TInfoState gInfo;
unsigned gLastGeneration = 0;
QString gInfoTitle;

struct TStatusBarControls {
    QPointer<QWidget> ProgressBar;
    QPointer<QObject> Animation;
    QPointer<QWidget> StatusLabel;
    QPointer<QObject> ConnectAction;
} gStatusBar;

bool OpenPanel(int max, TInfoMode mode, const QString& text, bool canAbort, TInfoAbortEvent onAbort)
{
    const unsigned generation = ++gLastGeneration;
    TInfoState next;
    next.Open = true;
    next.Generation = generation;
    next.Mode = mode;
    next.MaxValue = std::max(0, max);
    next.Text = text;
    next.OnAbort = std::move(onAbort);
    gInfo = std::move(next);

    TInfoPanelRequest request;
    request.Caption = gInfoTitle;
    request.Mode = mode;
    request.MaxValue = gInfo.MaxValue;
    request.Text = text;
    request.CanAbort = canAbort;
    request.OnCancel = [generation](QObject* sender) {
        if (!gInfo.Open || gInfo.Generation != generation)
            return;
        // Cancel comes from a button click: the event must not unwind into Qt.
        if (gInfo.OnAbort)
            CatchAbort([&] { gInfo.OnAbort(sender); });
        gInfo.IsAborted = true;
    };
    if (!Ui().ShowInfoPanel(request)) {
        gInfo = TInfoState();
        return false;
    }
    return true;
}

} // namespace

bool ShowInfoProgress(int max, bool show, bool canAbort, TInfoAbortEvent onAbort)
{
    if (!show || gInfo.Open)
        return false;
    return OpenPanel(max, _progress, QString(), canAbort, std::move(onAbort));
}

bool ShowInfoWaiting(const QString& text, bool canAbort, TInfoAbortEvent onAbort)
{
    if (gInfo.Open)
        return false;
    return OpenPanel(100, _waiting, text, canAbort, std::move(onAbort));
}

void SetInfoProgress(int value)
{
    if (!gInfo.Open)
        return;
    // The bar keeps its value inside 0..max, as the closing check relies on.
    gInfo.Progress = std::clamp(value, 0, gInfo.MaxValue);
    Ui().SetInfoPanelProgress(gInfo.Progress);
}

void AddInfoProgress(int delta)
{
    if (gInfo.Open)
        SetInfoProgress(gInfo.Progress + delta);
}

void SetInfoText(const QString& text)
{
    if (!gInfo.Open)
        return;
    gInfo.Text = text;
    Ui().SetInfoPanelText(text);
}

void AddInfoText(const QString& text)
{
    if (gInfo.Open)
        SetInfoText(gInfo.Text + text);
}

int GetInfoProgress()
{
    return gInfo.Open ? gInfo.Progress : 0;
}

bool InfoAborted()
{
    if (!gInfo.Open)
        return false;
    const unsigned generation = gInfo.Generation;
    Ui().InfoPanelPolled();
    return gInfo.Open && gInfo.Generation == generation && gInfo.IsAborted;
}

bool InfoPanelOpen()
{
    return gInfo.Open;
}

void CloseInfo(bool doClose)
{
    if (!doClose || !gInfo.Open)
        return;
    if (LogEnabled() && gInfo.Mode == _progress && gInfo.Progress != gInfo.MaxValue)
        LogWriteLnBlack(Format(QStringLiteral("Progress %d of %d"), gInfo.Progress, gInfo.MaxValue));
    // Cleared first: the events that closing lets run may already open the next panel.
    gInfo = TInfoState();
    Ui().CloseInfoPanel();
    // An error that waited for the panel to go can be told now.
    DeferredErrorsMayShow();
}

void SetInfoTitle(const QString& title)
{
    gInfoTitle = title;
}

QString InfoTitle()
{
    return gInfoTitle;
}

void SetInfoStatusBar(QWidget* progressBar, QObject* animation, QWidget* statusLabel, QObject* connectAction)
{
    gStatusBar = {progressBar, animation, statusLabel, connectAction};
}

TInfoGuard::TInfoGuard(bool opened)
    : FGeneration(opened && gInfo.Open ? gInfo.Generation : 0)
{
}

TInfoGuard::~TInfoGuard()
{
    try {
        Close();
    } catch (...) {
        // Never let a failed close escape a destructor while unwinding.
    }
}

void TInfoGuard::Close()
{
    const unsigned generation = FGeneration;
    FGeneration = 0;
    if (generation != 0 && gInfo.Open && gInfo.Generation == generation)
        CloseInfo(true);
}
