#pragma once
// The one window class that hosts every dialog page of the program (flash
// confirmation, test dialogs, About box, progress panel, the own message
// dialog). A page is a plain widget ("frame"); the window takes the frame's
// size (set it with resize() before showing) and its object name as caption.

#include <QDialog>
#include <QPointer>
#include <functional>

// The frame's close query: set canClose to false to keep the window open.
using TOnCloseProc = std::function<void(bool& canClose)>;
// Called once when the window is first shown, with the window as sender.
using TOnShowProc = std::function<void(QWidget* sender)>;
// May change whether a key press is a dialog key (Return and Escape then act
// on the window's default button and close it; otherwise the focused
// control gets them).
using TOnKeyPreviewProc = std::function<void(int key, QChar keyChar, Qt::KeyboardModifiers shift, bool& isDialog)>;

class TfrmModalDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModalDlg(QWidget* owner = nullptr);
    ~TfrmModalDlg() override;

    // Hosts the frame: caption from its name ("_" becomes " "), client size
    // from its size, centred on the main window.
    void InsertFrame(QWidget* frame);
    // Closes without asking the frame's close query.
    void CloseDialog();

    QWidget* Frame() const { return FFrame; }
    void SetOnShowProc(TOnShowProc proc) { FOnShowProc = std::move(proc); }
    void SetOnCloseProc(TOnCloseProc proc) { FOnCloseProc = std::move(proc); }
    void SetOnKeyPreview(TOnKeyPreviewProc proc);
    // Bounds (client area) applied when the window is first shown.
    QRect InitBounds() const { return QRect(InitLeft, InitTop, FInitWidth, FInitHeight); }

    // Sets the modal result: ends a modal run (subject to the close query);
    // a window shown without waiting only keeps the value.
    void SetModalResult(int result);
    int ModalResult() const { return result(); }
    bool RunningModal() const { return FRunningModal; }

    int ExecModal();

    // Every close (button result, Escape, close control) asks the close query.
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FirstActivation();

    QPointer<QWidget> FFrame;
    TOnCloseProc FOnCloseProc;
    TOnShowProc FOnShowProc;
    TOnKeyPreviewProc FOnKeyPreview;
    bool FFirstActivated = false;
    bool FRunningModal = false;
    bool FKeyForControlOnly = false;
    int InitLeft = 0;
    int InitTop = 0;
    int FInitWidth = 0;
    int FInitHeight = 0;
};

// The main window: dialogs centre on it, and it comes back to the front when
// the non-modal dialog ends. Without one, dialogs centre on the screen.
void SetDialogMainWindow(QWidget* mainWindow);
QWidget* DialogMainWindow();
// The outer bounds of the main window (the screen's when there is none).
QRect MainWindowBounds();

// Shows frame in a new window and waits; returns the modal result set by the
// frame's buttons (mrCancel when the window was closed otherwise). The window
// is freed later on the GUI thread, so the caller can still read the frame;
// the caller frees the frame (or leaves it to the window).
int ShowModalDlg(QWidget* owner, QWidget* frame, TOnShowProc onShow = {}, TOnCloseProc onClose = {},
                 TOnKeyPreviewProc onKeyPreview = {}, bool resizable = false);
// For frames that are not hosted in a window: nothing to close.
bool EndModalDlg();

// Shows frame in a stay-on-top window without waiting; closes a previous one
// first. caption overrides the caption from the frame's name when not empty.
bool ShowNonModalDlg(QWidget* owner, QWidget* frame, const QString& caption, TOnShowProc onShow = {},
                     TOnCloseProc onClose = {}, TOnKeyPreviewProc onKeyPreview = {});
// Closes and frees the window of ShowNonModalDlg (with its frame), without
// asking the frame; false when there was none. Brings the main window to the
// front and draws the windows it covered (see DrawWindowsNow).
bool EndNonModalDlg();
// The window of ShowNonModalDlg; nullptr when none is open.
TfrmModalDlg* NonModalDlg();

// Runs dlg modally; once it has closed, the windows it covered are drawn
// before the caller goes on (see DrawWindowsNow). Every modal dialog of the
// program returns through here.
int ExecDialog(QDialog& dlg);
// Draws the visible top-level windows now, as they are (controls disabled,
// the busy cursor): what follows a closed box often blocks the event loop,
// and until it runs again an X server without a compositor would keep
// showing the box's pixels where it was. Where a window manager frames the
// windows, the frame of the closed box goes when the manager acts: the
// expose that follows is awaited, 100 ms at most, the user's input held
// back meanwhile (the devices' data only where the event dispatcher holds
// back socket notifiers, not with glib's); not under a compositing manager,
// which keeps the windows' pictures and sends none. Nothing on platforms
// without a screen.
void DrawWindowsNow(QWidget* closed = nullptr);

// What a frame's ModalResult setter does: sets the result of the window that
// hosts the frame, or EndModalDlg when there is none.
void SetHostModalResult(QWidget* frame, int result);
