#pragma once
// The info API: opens, updates, polls and closes the one progress panel that
// can exist at a time. Long operations open a panel, update it at each step,
// poll InfoAborted and close it; a TInfoGuard closes it on every exit path.
// The panel itself is shown by the UI service, so all of this runs headless.

#include "UiService.h"

#include <QString>

class QObject;
class QWidget;

// Opens a counting panel (0..max) when show is true and no panel is open;
// false (and nothing happens) otherwise. canAbort adds Cancel and the
// screenshot button; onAbort runs when the user cancels.
bool ShowInfoProgress(int max, bool show, bool canAbort, TInfoAbortEvent onAbort = {});
// Opens a waiting panel (animated bar) with text when no panel is open.
bool ShowInfoWaiting(const QString& text, bool canAbort, TInfoAbortEvent onAbort = {});

// These act on the open panel and do nothing when none is open.
void SetInfoProgress(int value);
void AddInfoProgress(int delta);
void SetInfoText(const QString& text);
void AddInfoText(const QString& text);

// The open panel's progress; 0 when none is open.
int GetInfoProgress();
// True once the user cancelled the open panel. False when no panel is open,
// so a loop that polls without a panel of its own never sees a phantom cancel.
bool InfoAborted();
bool InfoPanelOpen();

// Closes the open panel when doClose. A counting panel closed before its
// maximum leaves "Progress n of max" in the log.
void CloseInfo(bool doClose = true);

// The caption of panels opened from now on (empty: "Info").
void SetInfoTitle(const QString& title);
QString InfoTitle();

// Records the main window's status-bar controls; the routines above always
// work on the panel and do not use them.
void SetInfoStatusBar(QWidget* progressBar, QObject* animation, QWidget* statusLabel, QObject* connectAction);

// Closes the panel this scope opened on every exit path, the silent abort
// included:  TInfoGuard info(ShowInfoProgress(n, true, true));
// A guard whose open request was refused (another panel was already up)
// leaves that other panel alone.
class TInfoGuard {
public:
    explicit TInfoGuard(bool opened);
    ~TInfoGuard();
    TInfoGuard(const TInfoGuard&) = delete;
    TInfoGuard& operator=(const TInfoGuard&) = delete;

    bool Opened() const { return FGeneration != 0; }
    // Closes the panel now (once).
    void Close();

private:
    unsigned FGeneration;
};
